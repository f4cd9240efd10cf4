// One validation of an instance in each of the validator's modes — a tree
// walk, the SAX plug on a parser of the test's own, stream validation and
// the pull reader — with the validity reports of the run, so that tables
// of cases can demand the same codes and texts in every mode.
#ifndef OSTREL2_TESTS_SCHEMAS_XSD_MODES_H
#define OSTREL2_TESTS_SCHEMAS_XSD_MODES_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/parser.h>
#include <ostrel2/schemas.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlreader.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_test_support.h"
#include "support/test_support.h"

namespace xsdtest {

enum class Mode { Tree, Plug, Stream, Reader };

inline const char *modeName(Mode m) {
    return m == Mode::Tree     ? "tree"
           : m == Mode::Plug   ? "plug"
           : m == Mode::Stream ? "stream"
                               : "reader";
}

inline std::string trimmed(std::string m) {
    while (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
}

inline OwnedSchema compile(const std::string &text) {
    xmlSchemaParserCtxtPtr p = xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
    xmlSchemaPtr s = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    return OwnedSchema(s);
}

struct Outcome {
    int result = 0;
    std::vector<std::string> reports;  // "code|message", or "code|level|message"
    std::vector<int> lines;
};

struct RunSettings {
    // Parser options of the tree and plug modes (stream validation and the
    // reader parse with their own).
    int parseOptions = 0;
    // Reports carry their level between code and message.
    bool withLevel = false;
    // Under the plug, the validator is given the parser's line as locator.
    bool locate = false;
};

// The caller's locator under a plug: the line of the parser it drives.
inline int parserLine(void *ctx, const char **file, unsigned long *line) {
    auto *p = static_cast<xmlParserCtxtPtr>(ctx);
    if (file != nullptr) *file = nullptr;
    if (line != nullptr)
        *line = p->input != nullptr ? static_cast<unsigned long>(p->input->line) : 0;
    return 0;
}

// One validation of doc with context v in the given mode: the run's result
// (under the plug and the reader, 0 for a valid document, else the
// context's error or 1) and its validity reports.
inline Outcome runOn(xmlSchemaValidCtxtPtr v, const std::string &doc, Mode mode,
                     const RunSettings &settings = {}) {
    Outcome out;
    testsupport::ErrorCapture cap;
    if (mode == Mode::Tree) {
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "inst.xml", nullptr,
                                    settings.parseOptions);
        EXPECT_NE(d, nullptr);
        cap.clear();
        out.result = xmlSchemaValidateDoc(v, d);
        xmlFreeDoc(d);
    } else if (mode == Mode::Plug) {
        xmlParserCtxtPtr p = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
        EXPECT_NE(p, nullptr);
        if (settings.parseOptions != 0) xmlCtxtUseOptions(p, settings.parseOptions);
        p->linenumbers = 1;
        if (settings.locate) xmlSchemaValidateSetLocator(v, parserLine, p);
        xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
        EXPECT_NE(plug, nullptr);
        xmlParseDocument(p);
        // The verdict is there before unplugging.
        out.result = xmlSchemaIsValid(v) == 1 ? 0 : v->err;
        EXPECT_EQ(xmlSchemaSAXUnplug(plug), 0);
        if (p->myDoc != nullptr) xmlFreeDoc(p->myDoc);
        xmlFreeParserCtxt(p);
        if (settings.locate) xmlSchemaValidateSetLocator(v, nullptr, nullptr);
    } else if (mode == Mode::Stream) {
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
            doc.data(), static_cast<int>(doc.size()), XML_CHAR_ENCODING_NONE);
        out.result = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    } else {
        // The pull reader drives the validator through the plug.
        xmlTextReaderPtr reader =
            xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "inst.xml", nullptr, 0);
        EXPECT_NE(reader, nullptr);
        EXPECT_EQ(xmlTextReaderSchemaValidateCtxt(reader, v, 0), 0);
        int r;
        while ((r = xmlTextReaderRead(reader)) == 1) {
        }
        out.result = r < 0 ? -1 : xmlTextReaderIsValid(reader) == 1 ? 0 : 1;
        xmlFreeTextReader(reader);
    }
    for (const auto &r : cap.reports) {
        if (r.domain != XML_FROM_SCHEMASV) continue;
        std::string level = settings.withLevel ? std::to_string(r.level) + "|" : std::string();
        out.reports.push_back(std::to_string(r.code) + "|" + level + trimmed(r.message));
        out.lines.push_back(r.line);
    }
    return out;
}

// The same with a fresh context on schema, validation options set first.
inline Outcome runMode(xmlSchemaPtr schema, const std::string &doc, Mode mode,
                       const RunSettings &settings = {}, int validOptions = 0) {
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(xmlSchemaSetValidOptions(v, validOptions), 0);
    Outcome out = runOn(v, doc, mode, settings);
    xmlSchemaFreeValidCtxt(v);
    return out;
}

}  // namespace xsdtest

#endif  // OSTREL2_TESTS_SCHEMAS_XSD_MODES_H
