// DTD validation of a generated document: elements validated per second,
// by whole-document validation and by push validation, at two sizes to
// show that the cost grows linearly with the document.
//
// BM_ValidatingParse: a validating parse of about 10 MB of generated text
// with an internal DTD, beside Xerces-C's validating SAX2 reader on the
// same bytes, interleaved, each contender paying its own allocator work
// (bench/contender.h). Our validity checks run in the tree-building SAX2
// handlers, so our side builds (and frees) the tree; Xerces-C builds none.
// A caller's own SAX handler that builds nothing gets no validation at all
// (the checks need the tree the builder makes), so the comparison that
// builds no whole tree is the pull reader: it validates by pushing each
// element, text and end as it passes them and frees the nodes behind it
// (ours_reader), with the whole document still in memory as its input.
//
// BM_ValidatingParseDocBook45: the same on a generated 10 MB DocBook 4.5
// article against Debian's DTD (docbook-xml), found through the system
// catalog by us and through an entity resolver by Xerces-C.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"
#include "tests/support/content_model.h"

#include <cstring>
#include <string>
#include <vector>

#ifdef OSTREL2_HAVE_XERCES
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#endif

namespace {

using testsupport::X;

void declare(xmlDtdPtr dtd, const char *name, const char *text) {
    xmlElementContentPtr c = testsupport::ModelParser(text).parse();
    xmlAddElementDecl(nullptr, dtd, X(name),
                      std::strstr(text, "#PCDATA") != nullptr ? XML_ELEMENT_TYPE_MIXED
                                                              : XML_ELEMENT_TYPE_ELEMENT,
                      c);
    xmlFreeElementContent(c);
}

xmlEnumerationPtr values(std::initializer_list<const char *> names) {
    xmlEnumerationPtr head = nullptr, last = nullptr;
    for (const char *n : names) {
        xmlEnumerationPtr e = xmlCreateEnumeration(X(n));
        if (last == nullptr) head = e;
        else last->next = e;
        last = e;
    }
    return head;
}

// A report-like document of about `elements` elements: sections with a
// title and a run of paragraphs (mixed content) and lists (sequences of
// items), IDs on sections and references back to them.
struct Document {
    explicit Document(int elements) {
        doc = xmlNewDoc(X("1.0"));
        xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("report"), nullptr, nullptr);
        declare(dtd, "report", "(head , section+)");
        declare(dtd, "head", "(title , author*)");
        declare(dtd, "section", "(title , (para | list | note)* , seealso?)");
        declare(dtd, "para", "(#PCDATA | em | code | link)*");
        declare(dtd, "list", "(item+)");
        declare(dtd, "item", "(#PCDATA | em)*");
        declare(dtd, "note", "((para | list)+ , author?)");
        for (const char *n : {"title", "author", "em", "code", "link", "seealso"})
            declare(dtd, n, "(#PCDATA)");
        xmlAddAttributeDecl(nullptr, dtd, X("section"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                            XML_ATTRIBUTE_REQUIRED, nullptr, nullptr);
        xmlAddAttributeDecl(nullptr, dtd, X("para"), X("class"), nullptr,
                            XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, X("body"),
                            values({"body", "lead", "aside"}));
        xmlAddAttributeDecl(nullptr, dtd, X("link"), X("to"), nullptr, XML_ATTRIBUTE_IDREF,
                            XML_ATTRIBUTE_REQUIRED, nullptr, nullptr);
        xmlAddAttributeDecl(nullptr, dtd, X("seealso"), X("refs"), nullptr,
                            XML_ATTRIBUTE_IDREFS, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);

        xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("report"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNodePtr head = xmlNewChild(root, nullptr, X("head"), nullptr);
        xmlNewChild(head, nullptr, X("title"), X("Quarterly figures"));
        xmlNewChild(head, nullptr, X("author"), X("A. Writer"));
        count = 5;
        for (int s = 0; count < elements; s++) {
            xmlNodePtr sec = xmlNewChild(root, nullptr, X("section"), nullptr);
            std::string id = "s" + std::to_string(s);
            xmlNewProp(sec, X("id"), X(id));
            xmlNewChild(sec, nullptr, X("title"), X("Section " + std::to_string(s)));
            count += 2;
            for (int k = 0; k < 6 && count < elements; k++) {
                if (k % 3 == 2) {
                    xmlNodePtr list = xmlNewChild(sec, nullptr, X("list"), nullptr);
                    for (int i = 0; i < 4; i++) {
                        xmlNodePtr item = xmlNewChild(list, nullptr, X("item"), X("entry "));
                        xmlNewChild(item, nullptr, X("em"), X("key"));
                    }
                    count += 9;
                } else {
                    xmlNodePtr para = xmlNewChild(sec, nullptr, X("para"), nullptr);
                    if (k == 0) xmlNewProp(para, X("class"), X("lead"));
                    xmlAddChild(para, xmlNewDocText(doc, X("Some text with ")));
                    xmlNewChild(para, nullptr, X("em"), X("stress"));
                    xmlAddChild(para, xmlNewDocText(doc, X(" and ")));
                    xmlNewChild(para, nullptr, X("code"), X("x = 1"));
                    xmlNodePtr link = xmlNewChild(para, nullptr, X("link"), X("see"));
                    xmlNewProp(link, X("to"), X("s" + std::to_string(s / 2)));
                    count += 4;
                }
            }
            if (s > 1) {
                xmlNodePtr see = xmlNewChild(sec, nullptr, X("seealso"), X("also"));
                xmlNewProp(see, X("refs"),
                           X("s0 s" + std::to_string(s - 1) + " s" + std::to_string(s - 2)));
                count++;
            }
        }
    }
    ~Document() { xmlFreeDoc(doc); }
    xmlDocPtr doc;
    int count = 0;
};

void quiet(void *, const char *, ...) {}

void BM_ValidateDocument(benchmark::State &state) {
    Document d(static_cast<int>(state.range(0)));
    xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
    ctxt->error = quiet;
    int valid = 0;
    for (auto _ : state) valid = xmlValidateDocument(ctxt, d.doc);
    if (valid != 1) state.SkipWithError("the generated document is not valid");
    xmlFreeValidCtxt(ctxt);
    state.SetItemsProcessed(state.iterations() * d.count);
    state.counters["elements"] = d.count;
}
BENCHMARK(BM_ValidateDocument)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

// The streaming road: every element start, text run and end pushed, as the
// reader does, with the attribute checks of each element.
int pushTree(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root) {
    int ok = 1;
    xmlNodePtr cur = root;
    while (cur != nullptr) {
        if (cur->type == XML_ELEMENT_NODE) {
            ok &= xmlValidatePushElement(ctxt, doc, cur, cur->name);
            ok &= xmlValidateOneElement(ctxt, doc, cur);
            if (cur->children != nullptr) {
                cur = cur->children;
                continue;
            }
            ok &= xmlValidatePopElement(ctxt, doc, cur, cur->name);
        } else if (cur->type == XML_TEXT_NODE) {
            ok &= xmlValidatePushCData(ctxt, cur->content,
                                       static_cast<int>(std::strlen(
                                           reinterpret_cast<const char *>(cur->content))));
        }
        while (cur != root && cur->next == nullptr) {
            cur = cur->parent;
            ok &= xmlValidatePopElement(ctxt, doc, cur, cur->name);
        }
        if (cur == root) break;
        cur = cur->next;
    }
    return ok;
}

void BM_PushValidation(benchmark::State &state) {
    Document d(static_cast<int>(state.range(0)));
    xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
    ctxt->error = quiet;
    xmlNodePtr root = xmlDocGetRootElement(d.doc);
    int valid = 0;
    for (auto _ : state) valid = pushTree(ctxt, d.doc, root);
    if (valid != 1) state.SkipWithError("the generated document is not valid");
    xmlFreeValidCtxt(ctxt);
    state.SetItemsProcessed(state.iterations() * d.count);
}
BENCHMARK(BM_PushValidation)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

// A catalogue of about `bytes` bytes whose internal subset declares IDs,
// IDREF and IDREFS, NMTOKEN and NMTOKENS, enumerations, a fixed and
// required attributes, and sequence, choice and mixed content models.
// Deterministic: the same bytes on every run.
std::string catalogueText(size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    out += "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE catalog [\n"
           "<!ELEMENT catalog (meta, (product | bundle)+)>\n"
           "<!ELEMENT meta (title, owner?)>\n"
           "<!ELEMENT title (#PCDATA)>\n"
           "<!ELEMENT owner (#PCDATA)>\n"
           "<!ELEMENT product (name, (price | quote), tags?, desc)>\n"
           "<!ELEMENT bundle (name, part+, desc?)>\n"
           "<!ELEMENT part EMPTY>\n"
           "<!ELEMENT name (#PCDATA)>\n"
           "<!ELEMENT price (#PCDATA)>\n"
           "<!ELEMENT quote (#PCDATA)>\n"
           "<!ELEMENT tags (#PCDATA)>\n"
           "<!ELEMENT desc (#PCDATA | em | ref)*>\n"
           "<!ELEMENT em (#PCDATA)>\n"
           "<!ELEMENT ref EMPTY>\n"
           "<!ATTLIST catalog version CDATA #FIXED \"2\">\n"
           "<!ATTLIST product id ID #REQUIRED\n"
           "                  kind (tool | spare | kit) \"spare\"\n"
           "                  codes NMTOKENS #IMPLIED\n"
           "                  related IDREFS #IMPLIED>\n"
           "<!ATTLIST price currency (EUR | USD | GBP) #REQUIRED>\n"
           "<!ATTLIST bundle id ID #REQUIRED>\n"
           "<!ATTLIST part item IDREF #REQUIRED\n"
           "               qty NMTOKEN \"1\">\n"
           "<!ATTLIST ref to IDREF #REQUIRED>\n"
           "]>\n"
           "<catalog version=\"2\">\n"
           "<meta><title>Parts catalogue</title><owner>Stores</owner></meta>\n";
    static const char *const kinds[] = {"tool", "spare", "kit"};
    static const char *const currencies[] = {"EUR", "USD", "GBP"};
    for (int n = 0; out.size() < bytes; n++) {
        const std::string id = "p" + std::to_string(n);
        if (n % 10 == 9) {
            out += "<bundle id=\"" + id + "\"><name>Bundle " +
                   std::to_string(n) + "</name>";
            for (int k = 1; k <= 4; k++)
                out += "<part item=\"p" + std::to_string(n - k) + "\" qty=\"" +
                       std::to_string(k) + "\"/>";
            if (n % 20 == 19) out += "<desc>Four parts, <em>boxed</em>.</desc>";
            out += "</bundle>\n";
            continue;
        }
        out += "<product id=\"" + id + "\"";
        if (n % 4 != 0) {
            out += " kind=\"";
            out += kinds[n % 3];
            out += "\"";
        }
        out += " codes=\"c" + std::to_string(n % 97) + " x-" + std::to_string(n % 13) +
               " lot." + std::to_string(n % 7) + "\"";
        if (n >= 3)
            out += " related=\"p" + std::to_string(n - 1) + " p" + std::to_string(n - 3) +
                   "\"";
        out += "><name>Item number " + std::to_string(n) + "</name>";
        if (n % 5 == 0) {
            out += "<quote>on request</quote>";
        } else {
            out += "<price currency=\"";
            out += currencies[n % 3];
            out += "\">" + std::to_string(10 + n % 990) + ".50</price>";
        }
        if (n % 2 == 0) out += "<tags>steel, small, boxed</tags>";
        out += "<desc>A sturdy <em>everyday</em> item";
        if (n > 0) out += ", used with <ref to=\"p" + std::to_string(n / 2) + "\"/>";
        out += "; ships within a week &amp; keeps its finish.</desc></product>\n";
    }
    out += "</catalog>\n";
    return out;
}

const std::string &catalogue() {
    static const std::string text = catalogueText(10u << 20);
    return text;
}

// One validating parse with our library, the tree freed: 1 when the
// document is well-formed and valid.
// Without validate, the same tree-building parse with no validity checks
// (for the share of the checks in our figure). extra: more parser options.
bool validOurs(const std::string &text, bool validate = true, int extra = 0) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return false;
    const int options = (validate ? XML_PARSE_DTDVALID : 0) | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | extra;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "bench",
                                      nullptr, options);
    const bool ok = doc != nullptr && ctxt->wellFormed && (!validate || ctxt->valid);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return ok;
}

void quietReader(void *, const char *, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// The same validating parse through the pull reader, read to the end: the
// nodes it passes are freed behind it, so no whole tree is ever built.
bool validReader(const std::string &text, int extra = 0) {
    const int options = XML_PARSE_DTDVALID | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extra;
    xmlTextReaderPtr reader =
        xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "bench", nullptr, options);
    if (reader == nullptr) return false;
    xmlTextReaderSetErrorHandler(reader, quietReader, nullptr);
    int ret;
    while ((ret = xmlTextReaderRead(reader)) == 1) {
    }
    const bool ok = ret == 0 && xmlTextReaderIsValid(reader) == 1;
    xmlFreeTextReader(reader);
    return ok;
}

#ifdef OSTREL2_HAVE_XERCES
// Counts every warning, error and fatal error; no content callbacks.
class XercesCounter : public xercesc::DefaultHandler {
public:
    void warning(const xercesc::SAXParseException &) override { problems++; }
    void error(const xercesc::SAXParseException &) override { problems++; }
    void fatalError(const xercesc::SAXParseException &) override { problems++; }
    long problems = 0;
};

// With a resolver, the external DTD is loaded through it.
bool validXerces(const std::string &text, xercesc::EntityResolver *resolver = nullptr) {
    using namespace xercesc;
    SAX2XMLReader *reader = XMLReaderFactory::createXMLReader();
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesDynamic, false);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, resolver != nullptr);
    XercesCounter handler;
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    if (resolver != nullptr) reader->setEntityResolver(resolver);
    bool ok = true;
    try {
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(),
                                 "bench", false);
        reader->parse(source);
    } catch (...) {
        ok = false;
    }
    ok = ok && handler.problems == 0 && reader->getErrorCount() == 0;
    delete reader;
    return ok;
}
#endif

using Breakage = std::pair<const char *, const char *>;

// Our validating parse, the same through the pull reader (and, when given,
// our parse without validation) beside Xerces-C's on text, interleaved;
// first every validating side must refuse text with each breakage applied
// (the first occurrence of one string replaced).
template <class Ours, class Reader, class Theirs>
void compareValidatingParses(benchmark::State &state, const std::string &text,
                             std::initializer_list<Breakage> breakages, Ours ours,
                             Reader reader, Theirs theirs, bool withoutValidation) {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, quiet);
#ifdef OSTREL2_HAVE_XERCES
    xercesc::XMLPlatformUtils::Initialize();
#endif
    for (const auto &[from, to] : breakages) {
        std::string broken = text;
        broken.replace(broken.find(from), std::strlen(from), to);
        if (ours(broken, true)) state.SkipWithError("ours: a broken document passed");
        if (reader(broken)) state.SkipWithError("ours_reader: a broken document passed");
#ifdef OSTREL2_HAVE_XERCES
        if (theirs(broken)) state.SkipWithError("xerces: a broken document passed");
#endif
    }
    benchrun::Contender mine, mineReader, mineTree, xerces;
    for (auto _ : state) {
        mine.start();
        const bool a = ours(text, true);
        mine.stop();
        if (!a) state.SkipWithError("ours: the generated document is not valid");
        mineReader.start();
        const bool r = reader(text);
        mineReader.stop();
        if (!r) state.SkipWithError("ours_reader: the generated document is not valid");
        if (withoutValidation) {
            mineTree.start();
            const bool t = ours(text, false);
            mineTree.stop();
            if (!t) state.SkipWithError("ours: the generated document is not well-formed");
        }
#ifdef OSTREL2_HAVE_XERCES
        xerces.start();
        const bool b = theirs(text);
        xerces.stop();
        if (!b) state.SkipWithError("xerces: the generated document is not valid");
#endif
    }
    (void)theirs;
    const double bytes = static_cast<double>(text.size());
    state.counters["doc_MB"] = bytes / (1024.0 * 1024.0);
    mine.report(state, "ours", bytes);
    mineReader.report(state, "ours_reader", bytes);
    if (withoutValidation) mineTree.report(state, "ours_novalid", bytes);
#ifdef OSTREL2_HAVE_XERCES
    xerces.report(state, "xerces", bytes);
    state.counters["ratio_ours/xerces"] = mine.seconds() > 0 ? xerces.seconds() / mine.seconds() : 0;
    state.counters["ratio_reader/xerces"] =
        mineReader.seconds() > 0 ? xerces.seconds() / mineReader.seconds() : 0;
    benchrun::reportCountRatios(state, mine, xerces);
    xercesc::XMLPlatformUtils::Terminate();
#endif
}

void BM_ValidatingParse(benchmark::State &state) {
    // An undeclared enumeration value, a dangling reference and a missing
    // required attribute.
    compareValidatingParses(
        state, catalogue(),
        {{"currency=\"USD\"", "currency=\"NOK\""},
         {"<ref to=\"p1\"/>", "<ref to=\"q1\"/>"},
         {"<price currency=\"GBP\">", "<price>"}},
        [](const std::string &t, bool validate) { return validOurs(t, validate); },
        [](const std::string &t) { return validReader(t); },
#ifdef OSTREL2_HAVE_XERCES
        [](const std::string &t) { return validXerces(t); },
#else
        [](const std::string &) { return false; },
#endif
        true);
}
BENCHMARK(BM_ValidatingParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- DocBook 4.5 ---------------------------------------------------------

// Debian's DocBook 4.5 DTD, reached by its public identifier through the
// system catalog on our side.
const char *const kDocBook45Dtd = "/usr/share/xml/docbook/schema/dtd/4.5/docbookx.dtd";

bool haveDocBook45() { return access(kDocBook45Dtd, R_OK) == 0; }

// An article of about `bytes` bytes: sections with titles, paragraphs with
// inline markup and cross references to earlier sections, lists, program
// listings and tables, as authors write them. Deterministic.
std::string docbookText(size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    out += "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE article PUBLIC \"-//OASIS//DTD DocBook XML V4.5//EN\"\n"
           "  \"http://www.oasis-open.org/docbook/xml/4.5/docbookx.dtd\">\n"
           "<article id=\"top\" lang=\"en\">\n"
           "<articleinfo><title>Maintenance handbook</title>"
           "<author><firstname>Ann</firstname><surname>Smith</surname></author>"
           "<pubdate>2026</pubdate></articleinfo>\n";
    for (int n = 0; out.size() < bytes; n++) {
        const std::string id = "s" + std::to_string(n);
        out += "<section id=\"" + id + "\"><title>Procedure " + std::to_string(n) +
               "</title>\n<para>Before you start, read <xref linkend=\"" +
               (n > 0 ? "s" + std::to_string(n / 2) : std::string("top")) +
               "\"/> and keep the <emphasis>torque wrench</emphasis> at hand; the part "
               "number is <literal>PN-" + std::to_string(1000 + n % 9000) +
               "</literal>. See <ulink url=\"http://example.org/parts/" + std::to_string(n) +
               "\">the parts list</ulink>.</para>\n"
               "<itemizedlist><listitem><para>Check the seals.</para></listitem>"
               "<listitem><para>Replace worn <emphasis role=\"bold\">bolts</emphasis>."
               "</para></listitem></itemizedlist>\n";
        if (n % 3 == 0)
            out += "<programlisting>set torque " + std::to_string(20 + n % 40) +
                   "\nverify &amp; log</programlisting>\n";
        if (n % 5 == 0)
            out += "<informaltable><tgroup cols=\"2\"><tbody>"
                   "<row><entry>Bolt</entry><entry>M8</entry></row>"
                   "<row><entry>Torque</entry><entry>25 Nm</entry></row>"
                   "</tbody></tgroup></informaltable>\n";
        out += "</section>\n";
    }
    out += "</article>\n";
    return out;
}

const std::string &docbook45() {
    static const std::string text = docbookText(10u << 20);
    return text;
}

#ifdef OSTREL2_HAVE_XERCES
// Xerces-C reads no catalogs: the DTD's system identifier is mapped to
// Debian's copy, whose own modules it then finds beside it.
class DocBookResolver : public xercesc::EntityResolver {
public:
    xercesc::InputSource *resolveEntity(const XMLCh *const, const XMLCh *const systemId) override {
        char *sys = xercesc::XMLString::transcode(systemId);
        const bool dtd = sys != nullptr && std::strstr(sys, "docbookx.dtd") != nullptr &&
                         std::strstr(sys, "http://") == sys;
        xercesc::XMLString::release(&sys);
        if (!dtd) return nullptr;
        XMLCh *path = xercesc::XMLString::transcode(kDocBook45Dtd);
        auto *source = new xercesc::LocalFileInputSource(path);
        xercesc::XMLString::release(&path);
        return source;
    }
};

#endif

// The same comparison on a DocBook 4.5 article: the DTD and its modules are
// read and compiled in each timed run, on both sides.
void BM_ValidatingParseDocBook45(benchmark::State &state) {
    if (!haveDocBook45()) {
        state.SkipWithError("Debian's docbook-xml (DocBook 4.5) is not installed");
        for (auto _ : state) {
        }
        return;
    }
    // A dangling cross reference and an element out of place.
    compareValidatingParses(
        state, docbook45(),
        {{"linkend=\"s1\"", "linkend=\"nowhere\""},
         {"<para>Check the seals.</para>", "<title>Check the seals.</title>"}},
        [](const std::string &t, bool validate) {
            return validOurs(t, validate, XML_PARSE_NONET);
        },
        [](const std::string &t) { return validReader(t, XML_PARSE_NONET); },
#ifdef OSTREL2_HAVE_XERCES
        [](const std::string &t) {
            DocBookResolver resolver;
            return validXerces(t, &resolver);
        },
#else
        [](const std::string &) { return false; },
#endif
        false);
}
BENCHMARK(BM_ValidatingParseDocBook45)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
