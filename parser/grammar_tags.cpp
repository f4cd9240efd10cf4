// Start tags and end tags: the namespace-aware forms with the namespace
// stack, duplicate detection, xml:lang and xml:space, and the older forms
// for version 1 handlers.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/name_index_internal.h"
#include "core/prelude_internal.h"
#include "parser/grammar_internal.h"
#include "valid/validate_internal.h"

using namespace ostrel2::grammar;
using ostrel2::kNameIndexLinearLimit;
using ostrel2::NameIndex;

namespace {

// Reads start and end tags at the cursor and turns them into SAX element callbacks, keeping stacks
// of namespace bindings, space modes and open element names. parseStartTagNs gathers attributes in
// five-word groups, pushes namespace declarations, adds declared defaults, resolves prefixes,
// looks for duplicates and then calls the handler. parseEndTagNs checks the name and unwinds the
// space mode and bindings using the tag's record. Names and namespace names are interned and
// mostly compared by pointer, so setupSAX2Mode has to run first. xmlParseStartTag and
// xmlParseEndTag serve the older handlers with plain name and value pairs.
const char kXmlnsName[] = "http://www.w3.org/2000/xmlns/";
// Length without the terminator; it has to change together with the string above, since
// isXmlnsName compares exactly this many bytes.
constexpr int kXmlnsNameLen = 29;

using ostrel2::asXml;

bool isXmlnsName(const xmlChar *s, int len) {
    // The length test comes first so that memcmp does not read beyond a shorter name.
    return len == kXmlnsNameLen && std::memcmp(s, kXmlnsName, kXmlnsNameLen) == 0;
}

// The namespace name a defaulted declaration binds, interned. Unless
// entities were substituted when the declaration was read, its default
// holds the references as written, and a namespace name is the decoded
// value: they are expanded here, under the amplification guard.
const xmlChar *defaultedNamespaceName(xmlParserCtxt *ctxt, const xmlChar *value,
                                      const xmlChar *valueEnd) {
    const int len = static_cast<int>(valueEnd - value);
    // Without a '&' there is nothing to expand, and with replaceEntities set the stored default is
    // already decoded, so the slice can be interned as it stands.
    if (ctxt->replaceEntities || std::memchr(value, '&', static_cast<size_t>(len)) == nullptr)
        return xmlDictLookup(ctxt->dict, value, len);
    // The decoder reads references on a terminated copy of the value.
    xmlChar *copy = xmlStrndup(value, len);
    if (copy == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    // The nesting level is raised around the decoder call and has to be lowered again on the way
    // out, including when decoding fails, so the decrement precedes the null test.
    ctxt->depth++;
    xmlChar *decoded = ostrel2::grammar::decodeEntitiesWorker(ctxt, copy, len, XML_SUBSTITUTE_REF,
                                                              0, 0, 0, 1);
    ctxt->depth--;
    xmlFree(copy);
    if (decoded == nullptr) return nullptr;
    // The decoded text is terminated, so -1 lets the dictionary measure it. The dictionary keeps
    // its own copy, which is why the buffer can be freed before name is returned.
    const xmlChar *name = xmlDictLookup(ctxt->dict, decoded, -1);
    xmlFree(decoded);
    return name;
}

// The value of an xml:space attribute; a warning for anything else.
void applySpaceValue(xmlParserCtxt *ctxt, const xmlChar *value) {
    // The result goes into the top slot of the space stack, so a mode must have been pushed before
    // the tag is parsed. A value that is neither word leaves the slot as it was.
    if (xmlStrEqual(value, asXml("default")))
        *ctxt->space = 0;
    else if (xmlStrEqual(value, asXml("preserve")))
        *ctxt->space = 1;
    else
        ostrel2::parser::reportWarning(
            ctxt, XML_WAR_SPACE_VALUE,
            "Invalid value \"%s\" for xml:space : \"default\" or \"preserve\" expected\n", value);
}

// Leading spaces dropped, and runs of spaces collapsed when there are any,
// in a value that was built in its own buffer.
xmlChar *normalizeAllocated(xmlChar *value, int *len) {
    // Needs a terminated, heap-allocated value with *len equal to its length. Ownership passes in
    // and out: the caller must go on with the returned pointer, as the old buffer may have been
    // freed.
    const xmlChar *src = value;
    while (*src == 0x20) src++;
    // Stops at the first space that is followed by another space or by the end. Single spaces
    // between words are passed over, so "a b" runs to the terminator and needs no copy, while "a
    // b" and "a " stop early.
    const xmlChar *p = src;
    while (*p != 0 && !(*p == 0x20 && (p[1] == 0x20 || p[1] == 0))) p++;
    if (*p != 0) {
        xmlChar *copy = xmlStrdup(src);
        // If the copy cannot be allocated, the original buffer and length go back unchanged, so
        // the caller still owns exactly one buffer.
        if (copy == nullptr) return value;
        ostrel2::collapseAttrSpaces(copy);
        *len = xmlStrlen(copy);
        xmlFree(value);
        return copy;
    }
    if (src != value) {
        // Only leading spaces are left to drop, which is done in place. For "  ab" with *len 4,
        // remove is 2 and 4 - 2 + 1 = 3 bytes move, terminator included, leaving *len at 2. A
        // value of three spaces becomes empty with *len 0.
        int remove = static_cast<int>(src - value);
        std::memmove(value, src, static_cast<size_t>(*len - remove) + 1);
        *len -= remove;
    }
    return value;
}

// The end tag's name compared with prefix ':' name at the cursor.
const xmlChar *scanQNameAndCompare(xmlParserCtxt *ctxt, const xmlChar *name,
                                   const xmlChar *prefix) {
    grow(ctxt);
    xmlParserInput *input = ctxt->input;
    const xmlChar *in = input->cur;
    const xmlChar *cmp = prefix;
    // Fast path: the raw bytes are compared with the expected prefix and name without building a
    // string. input->cur is not moved until the whole name has matched, so a failure anywhere
    // leaves the slow path below to start from the same place.
    while (*in != 0 && *in == *cmp) {
        in++;
        cmp++;
    }
    if (*cmp == 0 && *in == ':') {
        in++;
        cmp = name;
        while (*in != 0 && *in == *cmp) {
            in++;
            cmp++;
        }
        // The name must also end here. With "a:b" open, the input "a:bc" matches up to the 'b' but
        // is followed by 'c', so it is not accepted.
        if (*cmp == 0 && (*in == '>' || isBlankByte(*in))) {
            advanceCol(input, in - input->cur);
            input->cur = in;
            return reinterpret_cast<const xmlChar *>(1);
        }
    }
    // Slow path: the name is scanned properly, so that a mismatch can be reported with what was
    // read. Both parts are interned, so pointer comparison is enough. The value 1 is a marker for
    // a match and must not be dereferenced.
    const xmlChar *prefix2 = nullptr;
    const xmlChar *ret = ostrel2::grammar::scanQName(ctxt, &prefix2);
    if (ret == name && prefix2 == prefix) return reinterpret_cast<const xmlChar *>(1);
    return ret;
}

// The '=' after an attribute's name and the blanks after it, stepped over;
// false after reporting that the attribute has no value.
bool valueFollows(xmlParserCtxt *ctxt, const xmlChar *name) {
    // Callers have already skipped the blanks between the name and the '='. On failure the cursor
    // stays where it is, and the caller decides whether the tag goes on.
    if (cur(ctxt) != '=') {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_ATTRIBUTE_WITHOUT_VALUE,
                                        "Specification mandates value for attribute %s\n", name);
        return false;
    }
    xmlNextChar(ctxt);
    skipBlanks(ctxt);
    return true;
}

// Whether the attribute list of a start tag ends at the cursor: at the
// tag's end, at a byte that cannot start an attribute, or in a halted parse.
bool atAttributesEnd(xmlParserCtxt *ctxt) {
    xmlChar c = cur(ctxt);
    // A '/' ends the list only together with '>'. A lone '/' goes on to the name scan, which
    // reports it.
    if (c == '>' || (c == '/' && nxt(ctxt, 1) == '>')) return true;
    // The zero byte at the end of the input is among the bytes refused here, so a truncated tag
    // leaves the loop as well.
    if (!(c == 0x09 || c == 0x0A || c == 0x0D || c >= 0x20)) return true;
    return ctxt->instate == XML_PARSER_EOF;
}

// After an attribute: false at the tag's end, in a halted parse, or when no
// blank separates the next attribute (reported); true past the blanks.
bool nextAttribute(xmlParserCtxt *ctxt) {
    // The look-ahead for "/>" needs two bytes, so the window is refilled before testing.
    grow(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return false;
    if (cur(ctxt) == '>' || (cur(ctxt) == '/' && nxt(ctxt, 1) == '>')) return false;
    // Input such as a="1"b="2" is reported here after the first attribute, and the caller's loop
    // ends.
    if (skipBlanks(ctxt) == 0) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "attributes construct error\n");
        return false;
    }
    return true;
}

// The rest of an end tag after its name: blanks, the '>', and the report
// of a name that does not match the open element's (scan gave 1 for a
// match, else the name read or NULL).
void finishEndTag(xmlParserCtxt *ctxt, const xmlChar *scan, int line) {
    skipBlanks(ctxt);
    // When the '>' is missing the cursor is not advanced, so the byte found there is left for
    // whatever parses next.
    if (cur(ctxt) != '>')
        ostrel2::parser::reportFatal(ctxt, XML_ERR_GT_REQUIRED, nullptr);
    else
        skipBytes(ctxt, 1);
    // The mismatch is reported after the '>' has been consumed and does not stop the caller from
    // closing the element. ctxt->name must still be the open element at this point, so the name
    // stack is popped later.
    if (scan != reinterpret_cast<const xmlChar *>(1)) {
        if (scan == nullptr) scan = asXml("unparsable");
        ostrel2::parser::reportFatalStrIntStr(
            ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s line %d and %s\n",
            ctxt->name, line, scan);
    }
}

// Hash scan callback that drops attributes declared as CDATA. parseStartTagNs takes the mere
// presence of an entry as a request to normalise the value, so a CDATA entry left in the table
// would have its spaces collapsed.
void pruneCdata(void *payload, void *data, const xmlChar *fullname, const xmlChar *fullattr,
                const xmlChar * /*unused*/) {
    auto *ctxt = static_cast<xmlParserCtxt *>(data);
    if (ostrel2::parser::specialType(payload) == XML_ATTRIBUTE_CDATA)
        xmlHashRemoveEntry2(ctxt->attsSpecial, fullname, fullattr, nullptr);
}

// Pushes (prefix, URL) on the namespace stack; the new word count, or -1
// after reporting a failed allocation.
int pushBinding(xmlParserCtxt *ctxt, const xmlChar *prefix, const xmlChar *URL) {
    // nsNr and nsMax count words, two per binding. The capacity starts at 10 and doubles, so it
    // stays even and testing for one free word also covers the second.
    if (ctxt->nsTab == nullptr || ctxt->nsNr >= ctxt->nsMax) {
        int newMax = ctxt->nsTab == nullptr || ctxt->nsMax == 0 ? 10 : ctxt->nsMax;
        if (ctxt->nsTab != nullptr && ctxt->nsMax > 0) {
            // Tested before doubling, because newMax * 2 would overflow an int above this limit.
            if (newMax > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return -1;
            }
            newMax *= 2;
        }
        auto *tmp = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nsTab, static_cast<size_t>(newMax) * sizeof(ctxt->nsTab[0])));
        if (tmp == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        // The block may have moved, so code holding on to a binding across a push must keep its
        // word index and not a pointer into nsTab.
        ctxt->nsTab = tmp;
        ctxt->nsMax = newMax;
    }
    // The prefix goes in the even word and its namespace name in the next one. Lookups rely on
    // this layout when they return nsTab[i + 1]. The index is told only after both words are in
    // place.
    ctxt->nsTab[ctxt->nsNr++] = prefix;
    ctxt->nsTab[ctxt->nsNr++] = URL;
    nsIndexPushed(ctxt);
    return ctxt->nsNr;
}

// The namespace bindings seen by one start tag: those it declares itself
// (the innermost) and those of the enclosing elements. Prefixes are
// interned, so they compare by pointer. A few bindings are found by
// scanning the namespace stack; past kNameIndexLinearLimit lookups use
// tables of word indexes (the stack may move as it grows), so that a tag
// declaring or using very many prefixes costs linear time.
class TagNamespaces {
public:
    // The stack height at construction is the border between enclosing bindings and the tag's own,
    // so the object has to be created before the tag pushes anything.
    explicit TagNamespaces(xmlParserCtxt *ctxt) : ctxt_(ctxt), outerNr_(ctxt->nsNr) {}

    int declared() const { return nbNs_; }

    // Whether this tag already declares prefix.
    bool declaresHere(const xmlChar *prefix) { return findOwn(prefix) >= 0; }

    // The namespace name bound to prefix where the tag stands, with the
    // rules of grammar::lookupNsPrefix (the xml prefix is always bound; an empty
    // default namespace is none).
    const xmlChar *lookup(const xmlChar *prefix) {
        if (prefix != nullptr && prefix == ctxt_->str_xml) return ctxt_->str_xml_ns;
        // The tag's own bindings are searched first because they hide the enclosing ones. An own
        // xmlns="" is found here and ends the search, so an outer default namespace does not show
        // through.
        int i = findOwn(prefix);
        if (i < 0) i = findOuter(prefix);
        if (i < 0) return nullptr;
        const xmlChar *URL = ctxt_->nsTab[i + 1];
        if (prefix == nullptr && *URL == 0) return nullptr;
        return URL;
    }

    // Pushes a binding declared by the tag, as grammar::pushNsBinding does; the
    // caller has checked that the tag does not declare prefix yet, so under
    // XML_PARSE_NSCLEAN only the enclosing bindings can make it redundant.
    // Returns 1 when pushed, 0 when dropped as redundant, -1 on failure.
    int push(const xmlChar *prefix, const xmlChar *URL) {
        if (ctxt_->options & XML_PARSE_NSCLEAN) {
            int i = findOuter(prefix);
            // Both names are interned, so equal pointers mean equal text. A dropped binding is
            // neither on the stack nor counted by declared(), and the handler is not told of it.
            if (i >= 0 && ctxt_->nsTab[i + 1] == URL) return 0;
        }
        if (pushBinding(ctxt_, prefix, URL) < 0) return -1;
        // Counted only after the push succeeded, because findOwn and the slice given to the
        // handler both rely on nbNs_ matching the stack.
        nbNs_++;
        if (nbNs_ > kNameIndexLinearLimit && own_.ok()) {
            // Catch up with the bindings pushed while the scan served.
            for (int k = ownIndexed_; k < nbNs_; k++) {
                // Turns the number of an own binding into its word index. With outerNr_ 4, the
                // binding with k = 3 sits at word 4 + 2 * 3 = 10.
                int w = outerNr_ + 2 * k;
                if (own_.addFirst(ctxt_->nsTab[w], nullptr, w) == -2) break;
            }
            ownIndexed_ = nbNs_;
        }
        return 1;
    }

private:
    // Word index of the tag's own binding of prefix, or -1.
    int findOwn(const xmlChar *prefix) {
        // Same condition as in push, which brings the table up to date before returning, so the
        // table holds the tag's bindings whenever it is consulted. If it is not usable, the scan
        // below gives the answer.
        if (nbNs_ > kNameIndexLinearLimit && own_.ok()) return own_.find(prefix, nullptr);
        // Stops at outerNr_, so a prefix bound by an enclosing element is not mistaken for a
        // redeclaration in this tag.
        for (int w = ctxt_->nsNr - 2; w >= outerNr_; w -= 2)
            if (ctxt_->nsTab[w] == prefix) return w;
        return -1;
    }

    // Word index of the innermost enclosing binding of prefix, or -1.
    int findOuter(const xmlChar *prefix) {
        int found = -1;
        // When the context's own index can answer, its answer is final, and found stays at -1
        // unless a binding was stored in it.
        if (nsIndexFind(ctxt_, prefix, outerNr_, &found)) return found;
        if (outerNr_ / 2 > kNameIndexLinearLimit && outer_.ok()) {
            // Filling the table takes a pass over the whole enclosing stack, so the first
            // kNameIndexLinearLimit lookups still scan. A tag with few prefixes under a deep stack
            // does not pay for a table.
            if (outerScans_ < kNameIndexLinearLimit) {
                outerScans_++;
            } else {
                if (outer_.empty()) {
                    // Innermost first: the first binding stored for a
                    // prefix is the one in force.
                    for (int w = outerNr_ - 2; w >= 0; w -= 2)
                        if (outer_.addFirst(ctxt_->nsTab[w], nullptr, w) == -2) break;
                }
                // Tested again because filling the table may have failed just above; the scan
                // below then still gives a correct result.
                if (outer_.ok()) return outer_.find(prefix, nullptr);
            }
        }
        // Runs from the top of the enclosing part downwards, so the first hit is the innermost
        // binding, the one in force.
        for (int w = outerNr_ - 2; w >= 0; w -= 2)
            if (ctxt_->nsTab[w] == prefix) return w;
        return -1;
    }

    xmlParserCtxt *ctxt_;
    const int outerNr_;  // words of the stack before the tag
    int nbNs_ = 0;
    NameIndex own_;
    // Number of the tag's own bindings already entered in own_, counted in bindings and not in
    // words.
    int ownIndexed_ = 0;
    NameIndex outer_;
    // Counts the lookups answered by scanning, which decides when outer_ is worth filling.
    int outerScans_ = 0;
};

// Which (local name, prefix) pairs the attributes of a namespace-aware start
// tag hold (five words each), for the defaults that must not replace them.
// Past a few attributes a table follows the array.
class SpecifiedAttrs {
public:
    // Names and prefixes are compared as interned pointers. Defaults appended to the array since
    // the last call count as well, because nbatts has grown, so a default listed twice is added
    // once.
    bool contains(const xmlChar **atts, int nbatts, const xmlChar *name, const xmlChar *prefix) {
        if (nbatts / 5 > kNameIndexLinearLimit && index_.ok()) {
            // Only the attributes added since the last call are entered, so repeated calls
            // together index the array once.
            for (; indexed_ < nbatts; indexed_ += 5)
                if (index_.addFirst(atts[indexed_], atts[indexed_ + 1], indexed_) == -2) break;
            if (index_.ok()) return index_.find(name, prefix) >= 0;
        }
        for (int j = 0; j < nbatts; j += 5)
            if (atts[j] == name && atts[j + 1] == prefix) return true;
        return false;
    }

private:
    NameIndex index_;
    int indexed_ = 0;
};

// Duplicate detection over the attributes of a namespace-aware start tag
// (five words each: local name, prefix, namespace name, value start, end).
// For each attribute the earliest one before it with the same local name
// and either the same prefix or the same namespace name decides: the same
// prefix is a redefinition, another prefix bound to the same namespace a
// namespace error.
class NsAttrDuplicates {
public:
    enum Kind { kNone, kSamePrefix, kSameNamespace };

    // Judges attribute i (a word index) against those before it, then
    // remembers it.
    Kind check(const xmlChar **atts, int i) {
        // i / 5 is the number of attributes before this one. While there are few, a scan is enough
        // and the tables stay empty.
        if (i / 5 < kNameIndexLinearLimit || !usable()) return linear(atts, i);
        // Catches up to i but leaves i itself out; otherwise the attribute would find itself and
        // be reported as its own duplicate.
        for (; indexed_ < i; indexed_ += 5) remember(atts, indexed_);
        if (!usable()) return linear(atts, i);
        int p = byPrefix_.find(atts[i], atts[i + 1]);
        // An attribute without a namespace name cannot clash through a namespace, so that table is
        // not asked.
        int q = atts[i + 2] != nullptr ? byNamespace_.find(atts[i], atts[i + 2]) : -1;
        if (p < 0 && q < 0) return kNone;
        // Both finds give the word index of the earliest match, and the smaller one decides. With
        // p = 10 and q = 5 the clash is one of namespaces. With p == q the earlier attribute
        // shares the prefix too, so it is a plain redefinition.
        if (p >= 0 && (q < 0 || p <= q)) return kSamePrefix;
        return kSameNamespace;
    }

private:
    bool usable() const { return byPrefix_.ok() && byNamespace_.ok(); }
    void remember(const xmlChar **atts, int j) {
        byPrefix_.addFirst(atts[j], atts[j + 1], j);
        if (atts[j + 2] != nullptr) byNamespace_.addFirst(atts[j], atts[j + 2], j);
    }
    // Must judge exactly as the tables do: the first earlier attribute that clashes decides, with
    // the prefix tested before the namespace.
    static Kind linear(const xmlChar **atts, int i) {
        for (int j = 0; j < i; j += 5) {
            if (atts[i] != atts[j]) continue;
            if (atts[i + 1] == atts[j + 1]) return kSamePrefix;
            if (atts[i + 2] != nullptr && atts[i + 2] == atts[j + 2]) return kSameNamespace;
        }
        return kNone;
    }
    NameIndex byPrefix_;
    NameIndex byNamespace_;
    int indexed_ = 0;
};

}  // namespace

// Chooses the namespace-aware mode when there is no handler, when a version 2 handler has a
// namespace-aware element callback, or when neither old element callback is set. The flag is only
// ever set here, not cleared.
void ostrel2::grammar::setupSAX2Mode(xmlParserCtxt *ctxt) {
    xmlSAXHandler *sax = ctxt->sax;
    if (sax == nullptr ||
        (sax->initialized == XML_SAX2_MAGIC &&
         (sax->startElementNs != nullptr || sax->endElementNs != nullptr)) ||
        (sax->startElement == nullptr && sax->endElement == nullptr))
        ctxt->sax2 = 1;
    // The tag code recognises xml and xmlns by comparing pointers with these three strings, so
    // they must come from the same dictionary as the parsed names.
    ctxt->str_xml = xmlDictLookup(ctxt->dict, asXml("xml"), 3);
    ctxt->str_xmlns = xmlDictLookup(ctxt->dict, asXml("xmlns"), 5);
    ctxt->str_xml_ns = xmlDictLookup(ctxt->dict, XML_XML_NAMESPACE, 36);
    if (ctxt->str_xml == nullptr || ctxt->str_xmlns == nullptr || ctxt->str_xml_ns == nullptr)
        xmlErrMemory(ctxt, nullptr);
}

const xmlChar *ostrel2::grammar::lookupNsPrefix(xmlParserCtxt *ctxt, const xmlChar *prefix) {
    if (prefix != nullptr && prefix == ctxt->str_xml) return ctxt->str_xml_ns;
    // The limit is the whole stack, so bindings of the element being read count too, unlike in
    // TagNamespaces, which keeps the two groups apart.
    int i = nsInnermost(ctxt, prefix, ctxt->nsNr);
    if (i < 0) return nullptr;
    if (prefix == nullptr && *ctxt->nsTab[i + 1] == 0) return nullptr;
    return ctxt->nsTab[i + 1];
}

// Returns the new word count, -1 on failure, or -2 when XML_PARSE_NSCLEAN makes the binding
// redundant. In the last two cases nothing was pushed, so the caller must not count it for
// popping.
int ostrel2::grammar::pushNsBinding(xmlParserCtxt *ctxt, const xmlChar *prefix,
                                    const xmlChar *URL) {
    if (ctxt->options & XML_PARSE_NSCLEAN) {
        int i = nsInnermost(ctxt, prefix, ctxt->nsNr);
        if (i >= 0 && ctxt->nsTab[i + 1] == URL) return -2;
    }
    return pushBinding(ctxt, prefix, URL);
}

// nr counts words, not bindings: an element that declared two prefixes is undone with nr = 4. An
// odd number would split a pair.
int ostrel2::grammar::popNsBindings(xmlParserCtxt *ctxt, int nr) {
    if (ctxt->nsTab == nullptr || nr <= 0) return 0;
    if (ctxt->nsNr < nr) {
        xmlGenericError(xmlGenericErrorContext, "Pbm popping %d NS\n", nr);
        // Popping more than is there is reported and cut down to the stack height, so nsNr cannot
        // become negative.
        nr = ctxt->nsNr;
    }
    // The index is told while the words are still in place, before the loop clears them.
    nsIndexPopping(ctxt, nr);
    for (int i = 0; i < nr; i++) ctxt->nsTab[--ctxt->nsNr] = nullptr;
    return nr;
}

// Returns the slot used, or -1 on failure. Each successful push needs one popSpaceMode at the end
// of the element.
int ostrel2::grammar::pushSpaceMode(xmlParserCtxt *ctxt, int val) {
    if (ctxt->spaceTab == nullptr || ctxt->spaceNr >= ctxt->spaceMax) {
        int newMax = ctxt->spaceMax > 0 ? ctxt->spaceMax : 5;
        if (ctxt->spaceTab != nullptr) {
            if (newMax > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return -1;
            }
            newMax *= 2;
        }
        auto *tmp = static_cast<int *>(
            xmlRealloc(ctxt->spaceTab, static_cast<size_t>(newMax) * sizeof(int)));
        if (tmp == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        ctxt->spaceTab = tmp;
        ctxt->spaceMax = newMax;
    }
    ctxt->spaceTab[ctxt->spaceNr] = val;
    // Set again on each push because growing may have moved the array, which would leave the old
    // pointer dangling.
    ctxt->space = &ctxt->spaceTab[ctxt->spaceNr];
    return ctxt->spaceNr++;
}

int ostrel2::grammar::popSpaceMode(xmlParserCtxt *ctxt) {
    if (ctxt->spaceNr <= 0) return 0;
    ctxt->spaceNr--;
    int ret = ctxt->spaceTab[ctxt->spaceNr];
    // An empty stack leaves the pointer on slot 0, so ctxt->space still refers to allocated memory
    // after the outermost element has closed.
    ctxt->space = ctxt->spaceNr > 0 ? &ctxt->spaceTab[ctxt->spaceNr - 1] : &ctxt->spaceTab[0];
    return ret;
}

// Opens an element: nameTab and pushTab are parallel arrays in which slot nameNr holds the name
// and its record. nsNr is the number of namespace words that parseEndTagNs pops when the element
// closes.
xmlStartTag *ostrel2::grammar::pushStartTagRecord(
    xmlParserCtxt *ctxt, const xmlChar *value, const xmlChar *prefix, const xmlChar *URI, int line,
    int nsNr) {
    if (ctxt->nameTab == nullptr || ctxt->nameNr >= ctxt->nameMax) {
        int newMax = ctxt->nameMax > 0 ? ctxt->nameMax : 5;
        if (ctxt->nameTab != nullptr) {
            if (newMax > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return nullptr;
            }
            newMax *= 2;
        }
        auto *names = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nameTab, static_cast<size_t>(newMax) * sizeof(ctxt->nameTab[0])));
        if (names == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        ctxt->nameTab = names;
        ctxt->nameMax = newMax;
        auto *tags = static_cast<xmlStartTag *>(
            xmlRealloc(ctxt->pushTab, static_cast<size_t>(newMax) * sizeof(xmlStartTag)));
        if (tags == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        ctxt->pushTab = tags;
    } else if (ctxt->pushTab == nullptr || ctxt->nameNr == 0) {
        // The name stack may have grown through namePush alone: the records
        // are sized again to its capacity whenever an outermost element
        // starts.
        auto *tags = static_cast<xmlStartTag *>(
            xmlRealloc(ctxt->pushTab, static_cast<size_t>(ctxt->nameMax) * sizeof(xmlStartTag)));
        if (tags == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        ctxt->pushTab = tags;
    }
    // The record lies inside pushTab, so the pointer returned holds only until a later push
    // reallocates that array.
    xmlStartTag *tag = &ctxt->pushTab[ctxt->nameNr];
    tag->prefix = prefix;
    tag->URI = URI;
    tag->line = line;
    tag->nsNr = nsNr;
    ctxt->nameTab[ctxt->nameNr] = value;
    ctxt->name = value;
    ctxt->nameNr++;
    return tag;
}

// nr is the number of slots in use and has to be carried over. Returns the new capacity in slots,
// or -1 with the old arrays still in place. Callers must read ctxt->atts again afterwards.
int ostrel2::grammar::growAttrArrays(xmlParserCtxt *ctxt, int nr) {
    int newMax;
    if (ctxt->maxatts == 0) {
        newMax = 55;
    } else {
        if (nr > (INT_MAX / 2) - 10) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        // Growing at nr = 55 gives 2 * (55 + 10) = 130 slots, and 130 / 5 + 1 = 27 flags, one flag
        // per five-slot attribute.
        newMax = 2 * (nr + 10);
    }
    // Two new blocks are allocated before the old ones are touched. If either fails, the context
    // keeps a matching pair, and the values already read can still be freed by the caller.
    auto *atts = static_cast<const xmlChar **>(
        xmlMalloc(static_cast<size_t>(newMax) * sizeof(ctxt->atts[0])));
    auto *allocs = static_cast<int *>(xmlMalloc(static_cast<size_t>(newMax / 5 + 1) * sizeof(int)));
    if (atts == nullptr || allocs == nullptr) {
        xmlFree(atts);
        xmlFree(allocs);
        xmlErrMemory(ctxt, nullptr);
        return -1;
    }
    if (ctxt->atts != nullptr && nr > 0)
        std::memcpy(atts, ctxt->atts, static_cast<size_t>(nr) * sizeof(ctxt->atts[0]));
    if (ctxt->attallocs != nullptr && nr > 0)
        std::memcpy(allocs, ctxt->attallocs, static_cast<size_t>(nr / 5) * sizeof(int));
    xmlFree(ctxt->atts);
    xmlFree(ctxt->attallocs);
    ctxt->atts = atts;
    ctxt->attallocs = allocs;
    ctxt->maxatts = newMax;
    return newMax;
}

void ostrel2::grammar::pruneSpecialAttrs(xmlParserCtxt *ctxt) {
    if (ctxt->attsSpecial == nullptr) return;
    xmlHashScanFull(ctxt->attsSpecial, pruneCdata, ctxt);
    // An empty table is dropped, so that parseStartTagNs can skip its lookup for each attribute
    // with one null test.
    if (xmlHashSize(ctxt->attsSpecial) == 0) {
        xmlHashFree(ctxt->attsSpecial, nullptr);
        ctxt->attsSpecial = nullptr;
    }
}

// The cursor is on the '<' of a start tag.
const xmlChar *ostrel2::grammar::parseStartTagNs(xmlParserCtxt *ctxt, const xmlChar **pref,
                                                 const xmlChar **URI,
                                                 int *tlen) {
    if (cur(ctxt) != '<') return nullptr;
    *pref = nullptr;
    *URI = nullptr;
    *tlen = 0;
    // A tag must end in the input it started in; this is compared after the attributes, since
    // values are later rebased against ctxt->input->base.
    const int inputid = ctxt->input->id;
    int nbatts = 0;  // slots used, five per attribute
    int nbdef = 0;
    TagNamespaces scope(ctxt);
    NsAttrDuplicates duplicates;
    SpecifiedAttrs specified;
    skipBytes(ctxt, 1);

    // Kept as an offset and not a pointer, because reading the name may refill and move the
    // buffer.
    const ptrdiff_t nameStart = ctxt->input->cur - ctxt->input->base;
    const xmlChar *prefix = nullptr;
    const xmlChar *localname = scanQName(ctxt, &prefix);
    if (localname == nullptr) {
        parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, "StartTag: invalid element name\n");
        return nullptr;
    }
    *tlen = static_cast<int>(ctxt->input->cur - ctxt->input->base - nameStart);
    skipBlanks(ctxt);
    grow(ctxt);

    const xmlChar *nsname = nullptr;
    while (!atAttributesEnd(ctxt)) {
        grow(ctxt);
        const xmlChar *aprefix = nullptr;
        const xmlChar *attname = scanQName(ctxt, &aprefix);
        if (attname == nullptr) {
            parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, "error parsing attribute name\n");
            parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                                "xmlParseStartTag: problem parsing attributes\n");
            // Leaving the loop does not drop the tag: unless the parse has halted, the attributes
            // read so far are still completed with defaults and delivered.
            break;
        }
        // The key is the element's prefix and local name followed by the attribute's, the same
        // four parts as the names written in the declaration.
        const void *special =
            ctxt->attsSpecial != nullptr
                ? xmlHashQLookup2(ctxt->attsSpecial, prefix, localname, aprefix, attname)
                : nullptr;
        bool normalize = special != nullptr;
        // A standalone document may not rely on external markup to
        // normalise a value: read it as written, then normalise and compare.
        const bool standaloneCheck = normalize && ctxt->validate && ctxt->standalone == 1 &&
                                     ostrel2::parser::specialExternal(special);
        skipBlanks(ctxt);
        xmlChar *attvalue = nullptr;
        int len = -1;
        int alloc = 0;
        // attvalue is still null here, so the cleanup at next_attr has nothing to free, and the
        // tag goes on with the next attribute.
        if (!valueFollows(ctxt, attname)) goto next_attr;
        {
            // A namespace name is the attribute's normalised value: its
            // references are expanded whatever the substitution option, with
            // the limits and errors of substituted attribute values.
            const bool nsDecl = (attname == ctxt->str_xmlns && aprefix == nullptr) ||
                                aprefix == ctxt->str_xmlns;
            // The option is changed for this one value only and put back straight after the call,
            // before any error exit is taken.
            const int savedReplace = ctxt->replaceEntities;
            if (nsDecl) ctxt->replaceEntities = 1;
            // With alloc 0 the value is a slice of the input buffer, without a terminator and
            // valid only relative to the current base. With alloc 1 it is a separate buffer that
            // must be freed or handed to the array.
            attvalue = parseAttValueWorker(ctxt, &len, &alloc,
                                           normalize && !standaloneCheck ? 1 : 0);
            ctxt->replaceEntities = savedReplace;
        }
        if (standaloneCheck && attvalue != nullptr) {
            if (len < 0) len = xmlStrlen(attvalue);
            // A slice of the input must not be edited, and normalizeAllocated needs a heap buffer
            // with a terminator, so the value is copied first.
            if (!alloc) {
                attvalue = xmlStrndup(attvalue, len);
                alloc = 1;
                if (attvalue == nullptr) {
                    xmlErrMemory(ctxt, nullptr);
                    // A null localname makes the function fail, and going through done frees the
                    // values already stored in the array.
                    localname = nullptr;
                    goto done;
                }
            }
            const int written = len;
            attvalue = normalizeAllocated(attvalue, &len);
            // Normalising only removes spaces, so a changed length is a reliable sign that the
            // value changed. Clearing normalize then keeps the general step below from doing the
            // work twice.
            if (len != written)
                ostrel2::parser::reportStandaloneNormalization(ctxt, attname, localname);
            normalize = false;
        }
        if (attvalue == nullptr) {
            if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
            parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                                "xmlParseStartTag: problem parsing attributes\n");
            break;
        }
        if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
        if (normalize && alloc && len > 0) attvalue = normalizeAllocated(attvalue, &len);
        if (len < 0) len = xmlStrlen(attvalue);

        if (aprefix == ctxt->str_xml) {
            bool isLang = xmlStrEqual(attname, asXml("lang"));
            bool isSpace = xmlStrEqual(attname, asXml("space"));
            // The language is checked only in pedantic mode, but xml:space is always applied
            // because it changes the parser's space mode. The value is copied since both checks
            // need a terminated string and it may be a slice of the input.
            if ((isLang && ctxt->pedantic) || isSpace) {
                xmlChar *copy = xmlStrndup(attvalue, len);
                if (copy == nullptr) {
                    xmlErrMemory(ctxt, nullptr);
                    if (alloc) xmlFree(attvalue);
                    localname = nullptr;
                    goto done;
                }
                if (isLang) {
                    if (!xmlCheckLanguageID(copy))
                        parser::reportWarning(ctxt, XML_WAR_LANG_VALUE,
                                              "Malformed value for xml:lang : %s\n", copy);
                } else {
                    applySpaceValue(ctxt, copy);
                }
                xmlFree(copy);
            }
        }

        if (attname == ctxt->str_xmlns && aprefix == nullptr) {
            // The binding keeps the interned copy, so the attribute's own buffer can be released
            // at next_attr.
            const xmlChar *URL = xmlDictLookup(ctxt->dict, attvalue, len);
            if (URL == nullptr) {
                xmlErrMemory(ctxt, "dictionary allocation failure");
                if (alloc) xmlFree(attvalue);
                localname = nullptr;
                goto done;
            }
            // An empty value is allowed for the default namespace and removes it, so the URI
            // checks are skipped and the empty string is pushed like any other binding.
            if (*URL != 0) {
                xmlURI *uri = xmlParseURI(reinterpret_cast<const char *>(URL));
                // An invalid or relative URI is only reported; the binding is still made. The
                // reserved names below are different: they skip the push.
                if (uri == nullptr) {
                    parser::reportNsError(ctxt, XML_WAR_NS_URI, "xmlns: '%s' is not a valid URI\n",
                                          URL,
                                          nullptr, nullptr);
                } else {
                    if (uri->scheme == nullptr)
                        parser::reportNsWarning(ctxt, "xmlns: URI %s is not absolute\n", URL,
                                                nullptr);
                    xmlFreeURI(uri);
                }
                if (URL == ctxt->str_xml_ns) {
                    parser::reportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                          "xml namespace URI cannot be the default namespace\n",
                                          nullptr, nullptr, nullptr);
                    goto next_attr;
                }
                if (isXmlnsName(URL, len)) {
                    parser::reportNsError(
                        ctxt, XML_NS_ERR_XML_NAMESPACE,
                        "reuse of the xmlns namespace name is forbidden\n", nullptr, nullptr,
                        nullptr);
                    goto next_attr;
                }
            }
            if (scope.declaresHere(nullptr)) {
                parser::reportAttributeRedefined(ctxt, nullptr, attname);
                goto next_attr;
            }
            scope.push(nullptr, URL);
            goto next_attr;
        }

        if (aprefix == ctxt->str_xmlns) {
            const xmlChar *URL = xmlDictLookup(ctxt->dict, attvalue, len);
            if (URL == nullptr) {
                xmlErrMemory(ctxt, "dictionary allocation failure");
                if (alloc) xmlFree(attvalue);
                localname = nullptr;
                goto done;
            }
            // The xml prefix is built in, so declaring it is at most checked and not pushed,
            // whether its URI is right or wrong.
            if (attname == ctxt->str_xml) {
                ostrel2::parser::validateXmlPrefixDecl(ctxt, prefix, localname);
                if (URL != ctxt->str_xml_ns)
                    parser::reportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                          "xml namespace prefix mapped to wrong URI\n", nullptr,
                                          nullptr, nullptr);
                goto next_attr;
            }
            if (URL == ctxt->str_xml_ns) {
                parser::reportNsError(
                    ctxt, XML_NS_ERR_XML_NAMESPACE, "xml namespace URI mapped to wrong prefix\n",
                    nullptr, nullptr, nullptr);
                goto next_attr;
            }
            if (attname == ctxt->str_xmlns) {
                parser::reportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                      "redefinition of the xmlns prefix is forbidden\n", nullptr,
                                      nullptr, nullptr);
                goto next_attr;
            }
            if (isXmlnsName(URL, len)) {
                parser::reportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                      "reuse of the xmlns namespace name is forbidden\n", nullptr,
                                      nullptr, nullptr);
                goto next_attr;
            }
            // Unlike the default namespace, a prefix cannot be undeclared with an empty value
            // here, so it is reported and no binding is made.
            if (*URL == 0) {
                parser::reportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                      "xmlns:%s: Empty XML namespace is not allowed\n", attname,
                                      nullptr, nullptr);
                goto next_attr;
            }
            {
                xmlURI *uri = xmlParseURI(reinterpret_cast<const char *>(URL));
                if (uri == nullptr) {
                    parser::reportNsError(ctxt, XML_WAR_NS_URI,
                                          "xmlns:%s: '%s' is not a valid URI\n",
                                          attname, URL, nullptr);
                } else {
                    // For a prefixed declaration a relative URI is mentioned only in pedantic
                    // mode, while the default declaration above reports it in any mode.
                    if (ctxt->pedantic && uri->scheme == nullptr)
                        parser::reportNsWarning(ctxt, "xmlns:%s: URI %s is not absolute\n", attname,
                                                URL);
                    xmlFreeURI(uri);
                }
            }
            // Asks only about this tag, since hiding a prefix of an enclosing element is legal.
            if (scope.declaresHere(attname)) {
                parser::reportAttributeRedefined(ctxt, aprefix, attname);
                goto next_attr;
            }
            scope.push(attname, URL);
            goto next_attr;
        }

        // An ordinary attribute: kept with its allocation flag.
        if (ctxt->atts == nullptr || ctxt->attallocs == nullptr || nbatts + 5 > ctxt->maxatts) {
            if (growAttrArrays(ctxt, nbatts) < 0) {
                if (alloc) xmlFree(attvalue);
                localname = nullptr;
                goto done;
            }
        }
        ctxt->attallocs[nbatts / 5] = alloc;
        ctxt->atts[nbatts++] = attname;
        ctxt->atts[nbatts++] = aprefix;
        // Until the loop ends, the namespace slot holds the buffer base that was current when the
        // value was read, which the rebasing below needs. An allocated value does not move with
        // the buffer and gets null.
        ctxt->atts[nbatts++] = alloc ? nullptr : ctxt->input->base;
        ctxt->atts[nbatts++] = attvalue;
        ctxt->atts[nbatts++] = attvalue + len;
        attvalue = nullptr;  // owned by the array now

    // Namespace declarations and skipped attributes arrive here still owning their value, while an
    // ordinary attribute has handed it to the array and left attvalue null.
    next_attr:
        if (attvalue != nullptr && alloc) xmlFree(attvalue);
        if (!nextAttribute(ctxt)) break;
        grow(ctxt);
    }

    // A halted parse delivers nothing more, and its input is gone.
    if (ctxt->instate == XML_PARSER_EOF) {
        localname = nullptr;
        goto done;
    }
    if (ctxt->input->id != inputid) {
        parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR, "Unexpected change of input\n");
        localname = nullptr;
        goto done;
    }

    // Values in the input are rebased: the buffer may have moved.
    for (int i = 0; i < nbatts; i += 5) {
        if (ctxt->attallocs[i / 5] == 0) {
            const xmlChar *oldBase = ctxt->atts[i + 2];
            // If the base was at 1000 when the value was read at 1040, and is now at 5000, delta
            // is 4000 and the value is found at 5040.
            ptrdiff_t delta = ctxt->input->base - oldBase;
            ctxt->atts[i + 3] += delta;
            ctxt->atts[i + 4] += delta;
        }
        // The saved base must not stay in the namespace slot: unprefixed attributes are not given
        // a namespace later, and two equal bases would look like the same namespace to the
        // duplicate check.
        ctxt->atts[i + 2] = nullptr;
    }

    // Defaults declared for the element.
    if (ctxt->attsDefault != nullptr) {
        auto *defaults =
            static_cast<xmlDefAttrs *>(xmlHashLookup2(ctxt->attsDefault, localname, prefix));
        if (defaults != nullptr) {
            for (int i = 0; i < defaults->nbAttrs; i++) {
                // Five words per default: local name, prefix, value start, value end, and a last
                // word that is not null when the default comes from external markup.
                const xmlChar **entry = &defaults->values[5 * i];
                const xmlChar *attname = entry[0];
                const xmlChar *aprefix = entry[1];
                if (attname == ctxt->str_xmlns && aprefix == nullptr) {
                    const xmlChar *URL = defaultedNamespaceName(ctxt, entry[2], entry[3]);
                    // A declaration written in the tag wins over the default, and a default equal
                    // to the binding already in force adds nothing, so it is not pushed.
                    if (URL != nullptr && !scope.declaresHere(nullptr) &&
                        URL != scope.lookup(nullptr))
                        scope.push(nullptr, URL);
                } else if (aprefix == ctxt->str_xmlns) {
                    const xmlChar *URL = defaultedNamespaceName(ctxt, entry[2], entry[3]);
                    if (URL != nullptr && !scope.declaresHere(attname) &&
                        URL != scope.lookup(attname))
                        scope.push(attname, URL);
                } else {
                    // An attribute written in the tag takes precedence over its declared default.
                    if (specified.contains(ctxt->atts, nbatts, attname, aprefix)) continue;
                    if ((ctxt->atts == nullptr || ctxt->attallocs == nullptr ||
                         nbatts + 5 > ctxt->maxatts) &&
                        growAttrArrays(ctxt, nbatts) < 0) {
                        localname = nullptr;
                        goto done;
                    }
                    // The value belongs to the table of defaults, so the flag stays 0 and the loop
                    // at done does not free it. Defaults are added after the rebasing because that
                    // loop would otherwise shift these pointers too.
                    ctxt->attallocs[nbatts / 5] = 0;
                    ctxt->atts[nbatts++] = attname;
                    ctxt->atts[nbatts++] = aprefix;
                    ctxt->atts[nbatts++] =
                        aprefix == nullptr ? nullptr : scope.lookup(aprefix);
                    ctxt->atts[nbatts++] = entry[2];
                    ctxt->atts[nbatts++] = entry[3];
                    nbdef++;
                    if (ctxt->standalone == 1 && entry[4] != nullptr)
                        parser::reportValidity(
                            ctxt, XML_DTD_STANDALONE_DEFINED,
                            "standalone: attribute %s on %s defaulted from external " "subset\n",
                            attname, localname);
                }
            }
        }
    }

    // Attribute namespaces and duplicates.
    for (int i = 0; i < nbatts; i += 5) {
        const xmlChar *aprefix = ctxt->atts[i + 1];
        if (aprefix != nullptr) {
            // Looked up only now that the whole tag and its defaults have been read, because a
            // prefix may be used before the attribute that declares it, as in a:x="1" xmlns:a="u".
            const xmlChar *ns = scope.lookup(aprefix);
            if (ns == nullptr)
                parser::reportNsError(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                                      "Namespace prefix %s for %s on %s is not defined\n", aprefix,
                                      ctxt->atts[i], localname);
            // Has to be stored before the duplicate check, which reads it. An undefined prefix
            // leaves null here, and the attribute is still delivered.
            ctxt->atts[i + 2] = ns;
        }
        // Duplicates are reported but stay in the array, so the slot count does not change.
        switch (duplicates.check(ctxt->atts, i)) {
        case NsAttrDuplicates::kSamePrefix:
            parser::reportAttributeRedefined(ctxt, aprefix, ctxt->atts[i]);
            break;
        case NsAttrDuplicates::kSameNamespace:
            parser::reportNsError(ctxt, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                                  "Namespaced Attribute %s in '%s' redefined\n", ctxt->atts[i],
                                  ctxt->atts[i + 2], nullptr);
            break;
        case NsAttrDuplicates::kNone:
            break;
        }
    }

    // The element's own prefix follows the same rule and is resolved after the declarations in its
    // tag.
    nsname = scope.lookup(prefix);
    if (prefix != nullptr && nsname == nullptr)
        parser::reportNsError(
            ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix %s on %s is not defined\n",
            prefix, localname, nullptr);
    *pref = prefix;
    *URI = nsname;

    if (ctxt->sax != nullptr && ctxt->sax->startElementNs != nullptr && !ctxt->disableSAX) {
        const int nbNs = scope.declared();
        // The tag's bindings are the top pairs of the stack: with nsNr 10 and two declared, the
        // handler gets the words from 10 - 4 = 6 on. Attributes are counted with nbdef of them
        // defaulted, and those stand last.
        ctxt->sax->startElementNs(ctxt->userData, localname, prefix, nsname, nbNs,
                                  nbNs > 0 ? &ctxt->nsTab[ctxt->nsNr - 2 * nbNs] : nullptr,
                                  nbatts / 5, nbdef, nbatts > 0 ? ctxt->atts : nullptr);
    }

done:
    // Reached on success and failure alike. Allocated values are freed after the callback, so a
    // handler must copy what it wants to keep. Bindings pushed by the tag stay on the stack in
    // both cases and are for the caller to pop.
    for (int i = 0; i < nbatts; i += 5) {
        if (ctxt->attallocs[i / 5] != 0) xmlFree(const_cast<xmlChar *>(ctxt->atts[i + 3]));
    }
    return localname;
}

// The cursor is on the "</" of the end tag of the innermost element.
void ostrel2::grammar::parseEndTagNs(xmlParserCtxt *ctxt, const xmlStartTag *tag) {
    grow(ctxt);
    if (cur(ctxt) != '<' || nxt(ctxt, 1) != '/') {
        parser::reportFatal(ctxt, XML_ERR_LTSLASH_REQUIRED, nullptr);
        // Nothing is popped on this path, nor when the parse has halted below, so the element's
        // state is left as it was.
        return;
    }
    skipBytes(ctxt, 2);
    const xmlChar *name;
    if (tag->prefix == nullptr)
        name = scanNameAndCompare(ctxt, ctxt->name);
    else
        name = scanQNameAndCompare(ctxt, ctxt->name, tag->prefix);
    grow(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return;
    finishEndTag(ctxt, name, tag->line);
    // The handler runs before the bindings are popped, so the element's namespaces are still in
    // scope during the call. ctxt->name is left on the name stack, unlike in xmlParseEndTag.
    if (ctxt->sax != nullptr && ctxt->sax->endElementNs != nullptr && !ctxt->disableSAX)
        ctxt->sax->endElementNs(ctxt->userData, ctxt->name, tag->prefix, tag->URI);
    popSpaceMode(ctxt);
    if (tag->nsNr != 0) popNsBindings(ctxt, tag->nsNr);
}

extern "C" {

// Reads one attribute under its full name, with no namespace handling. The value set is owned by
// the caller. NULL means no name could be read, while a name with *value NULL means that only the
// value failed.
OSTREL2_API const xmlChar *xmlParseAttribute(xmlParserCtxt *ctxt, xmlChar **value) {
    if (value == nullptr) return nullptr;
    *value = nullptr;
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    grow(ctxt);
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "error parsing attribute name\n");
        return nullptr;
    }
    skipBlanks(ctxt);
    if (!valueFollows(ctxt, name)) return name;
    xmlChar *val = ostrel2::grammar::parseAttValueWorker(ctxt, nullptr, nullptr, 0);
    if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
    if (val != nullptr) {
        // The name is not split at the colon here, so the prefix is part of the string compared.
        if (ctxt->pedantic && xmlStrEqual(name, asXml("xml:lang")) && !xmlCheckLanguageID(val))
            ostrel2::parser::reportWarning(ctxt, XML_WAR_LANG_VALUE,
                                           "Malformed value for xml:lang : %s\n", val);
        // Takes effect at once on the current space mode, before the caller has looked for
        // duplicates.
        if (xmlStrEqual(name, asXml("xml:space"))) applySpaceValue(ctxt, val);
    }
    *value = val;
    return name;
}

// The cursor is on the '<' of a start tag.
OSTREL2_API const xmlChar *xmlParseStartTag(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || cur(ctxt) != '<') return nullptr;
    skipBytes(ctxt, 1);
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "xmlParseStartTag: invalid element name\n");
        return nullptr;
    }
    // The (name, value) pairs share the attribute scratch of the
    // namespace-aware form, which then rebuilds its flags array.
    if (ctxt->attallocs != nullptr) {
        // This form reallocates atts alone, after which the flags array might not match its size.
        // A null attallocs makes parseStartTagNs allocate both afresh.
        xmlFree(ctxt->attallocs);
        ctxt->attallocs = nullptr;
    }
    int nbatts = 0;
    ostrel2::PairNameSet seen;
    skipBlanks(ctxt);
    while (!atAttributesEnd(ctxt)) {
        xmlChar *attvalue = nullptr;
        const xmlChar *attname = xmlParseAttribute(ctxt, &attvalue);
        if (attname == nullptr) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INTERNAL_ERROR,
                                            "xmlParseStartTag: problem parsing attributes\n");
            break;
        }
        // An attribute without a usable value is left out, and the tag goes on.
        if (attvalue != nullptr) {
            if (seen.contains(ctxt->atts, nbatts, attname)) {
                ostrel2::parser::reportAttributeRedefined(ctxt, nullptr, attname);
                // The first occurrence stands; the repeated value is not stored, so it is freed
                // here.
                xmlFree(attvalue);
            } else {
                // Four slots must be free: the new pair and the two null terminators after it.
                // With nbatts 20 and maxatts 22, 24 does not fit, so the array doubles to 44.
                if (ctxt->atts == nullptr || ctxt->maxatts < 22 || nbatts + 4 > ctxt->maxatts) {
                    int newMax = ctxt->atts == nullptr || ctxt->maxatts < 22 ? 22 : ctxt->maxatts;
                    while (nbatts + 4 > newMax) newMax *= 2;
                    auto *tmp = static_cast<const xmlChar **>(xmlRealloc(
                        ctxt->atts, static_cast<size_t>(newMax) * sizeof(ctxt->atts[0])));
                    if (tmp == nullptr) {
                        xmlErrMemory(ctxt, nullptr);
                        xmlFree(attvalue);
                        goto failed;
                    }
                    ctxt->atts = tmp;
                    ctxt->maxatts = newMax;
                }
                ctxt->atts[nbatts++] = attname;
                ctxt->atts[nbatts++] = attvalue;
                // The terminators are not counted in nbatts, so the next pair overwrites them, and
                // the handler finds the end of the list by the null name.
                ctxt->atts[nbatts] = nullptr;
                ctxt->atts[nbatts + 1] = nullptr;
            }
        }
    failed:
        if (!nextAttribute(ctxt)) break;
        keepWindow(ctxt);
    }
    if (ctxt->sax != nullptr && ctxt->sax->startElement != nullptr && !ctxt->disableSAX)
        ctxt->sax->startElement(ctxt->userData, name, nbatts > 0 ? ctxt->atts : nullptr);
    // The values are in the odd slots and are freed once the callback has returned; the names in
    // the even slots are not owned here.
    for (int i = 1; i < nbatts; i += 2) xmlFree(const_cast<xmlChar *>(ctxt->atts[i]));
    return name;
}

// The cursor is on "</".
OSTREL2_API void xmlParseEndTag(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    grow(ctxt);
    if (cur(ctxt) != '<' || nxt(ctxt, 1) != '/') {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_LTSLASH_REQUIRED,
                                        "xmlParseEndTag: '</' not found\n");
        return;
    }
    skipBytes(ctxt, 2);
    const xmlChar *name = ostrel2::grammar::scanNameAndCompare(ctxt, ctxt->name);
    grow(ctxt);
    finishEndTag(ctxt, name, 0);
    if (ctxt->sax != nullptr && ctxt->sax->endElement != nullptr && !ctxt->disableSAX)
        ctxt->sax->endElement(ctxt->userData, ctxt->name);
    // Popped only now, because both the mismatch report and the handler read ctxt->name, which
    // namePop changes.
    namePop(ctxt);
    ostrel2::grammar::popSpaceMode(ctxt);
}

}  // extern "C"
