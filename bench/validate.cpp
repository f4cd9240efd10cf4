// DTD validation of a generated document: elements validated per second,
// by whole-document validation and by push validation, at two sizes to
// show that the cost grows linearly with the document.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "tests/support/content_model.h"

#include <cstring>
#include <string>
#include <vector>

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

}  // namespace
