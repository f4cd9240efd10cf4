// Helpers of the HTML parser tests: a compact dump of a parsed tree, the
// reports of one parse as "code:message" lines, and a push parse of a
// document in chunks of one size. Events are recorded by the shared
// recorder (support/sax_recorder.h) in its Html style.
#ifndef OSTREL2_TESTS_HTML_HTML_PARSE_TEST_UTIL_H
#define OSTREL2_TESTS_HTML_HTML_PARSE_TEST_UTIL_H

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax.h>
#include <ostrel2/tree.h>

#include "support/sax_recorder.h"
#include "support/test_support.h"

namespace htmlparsetest {

inline std::string str(const xmlChar *s) { return s ? reinterpret_cast<const char *>(s) : "-"; }

// One node and its subtree: name[attr=value ...](children), "text",
// C"cdata", #comment, ?target data, !DOCTYPE name|public|system.
inline void dumpNode(const xmlNode *node, std::string &out) {
    switch (node->type) {
    case XML_ELEMENT_NODE: {
        out += str(node->name);
        if (node->properties != nullptr) {
            out += '[';
            for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
                if (a != node->properties) out += ' ';
                out += str(a->name);
                xmlChar *v = xmlNodeGetContent(reinterpret_cast<const xmlNode *>(a));
                out += '=';
                out += str(v);
                xmlFree(v);
            }
            out += ']';
        }
        if (node->children != nullptr) {
            out += '(';
            for (const xmlNode *c = node->children; c != nullptr; c = c->next) {
                if (c != node->children) out += ',';
                dumpNode(c, out);
            }
            out += ')';
        }
        break;
    }
    case XML_TEXT_NODE: out += "\"" + str(node->content) + "\""; break;
    case XML_CDATA_SECTION_NODE: out += "C\"" + str(node->content) + "\""; break;
    case XML_COMMENT_NODE: out += "#" + str(node->content); break;
    case XML_PI_NODE: out += "?" + str(node->name) + " " + str(node->content); break;
    case XML_DTD_NODE: {
        auto *dtd = reinterpret_cast<const xmlDtd *>(node);
        out += "!DOCTYPE " + str(dtd->name) + "|" + str(dtd->ExternalID) + "|" +
               str(dtd->SystemID);
        break;
    }
    default: out += "?kind" + std::to_string(node->type); break;
    }
}

inline std::string dumpDoc(const xmlDoc *doc) {
    if (doc == nullptr) return "(no document)";
    std::string out;
    for (const xmlNode *c = doc->children; c != nullptr; c = c->next) {
        if (c != doc->children) out += ' ';
        dumpNode(c, out);
    }
    return out;
}

// The reports of the HTML and parser domains as "code:message" lines.
inline std::vector<std::string> reportLines(const testsupport::ErrorCapture &errors) {
    std::vector<std::string> out;
    for (const auto &r : errors.reports)
        if (r.domain == XML_FROM_HTML || r.domain == XML_FROM_PARSER)
            out.push_back(std::to_string(r.code) + ":" + r.message);
    return out;
}

// Parses the document through the push parser in chunks of `chunk` bytes
// (the last one with the terminate flag) and returns the document.
inline xmlDoc *pushParse(const std::string &input, size_t chunk, int options, int *err = nullptr) {
    xmlParserCtxt *ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr,
                                                   XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) return nullptr;
    htmlCtxtUseOptions(ctxt, options);
    int ret = 0;
    size_t pos = 0;
    do {
        size_t n = input.size() - pos < chunk ? input.size() - pos : chunk;
        bool last = pos + n >= input.size();
        ret = htmlParseChunk(ctxt, input.data() + pos, static_cast<int>(n), last ? 1 : 0);
        pos += n;
    } while (pos < input.size());
    if (input.empty()) ret = htmlParseChunk(ctxt, nullptr, 0, 1);
    if (err != nullptr) *err = ret;
    xmlDoc *doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace htmlparsetest

#endif  // OSTREL2_TESTS_HTML_HTML_PARSE_TEST_UTIL_H
