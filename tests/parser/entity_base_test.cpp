// The system identifier of an entity declaration is resolved against the
// external entity that the declaration's '<' is read from: the file of an
// external parameter entity or subset, and for text of an internal entity
// the external entity that referenced it — never the folder above the
// document. Each file of a case says in its content which folder it is in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <ostrel2/entities.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using Doc = testsupport::OwnedDoc;

struct File {
    const char *path;
    const char *text;
};

struct BaseCase {
    const char *name;
    const char *doc;       // d/doc.xml
    File extra[2];         // more files of the case (path NULL: none)
    const char *expected;  // the root's text: which x.ent was read
    const char *uri;       // the entity's URI, relative to the scratch folder
};

const BaseCase kCases[] = {
    {"InternalEntityFromAnExternalOne",
     "<!DOCTYPE doc [<!ENTITY % pe SYSTEM 'sub1/pe.ent'>%pe;%int;]><doc>&ent;</doc>",
     {{"d/sub1/pe.ent", "<!ENTITY % ext SYSTEM '../sub2/ext.ent'><!ENTITY % int '%ext;'>"},
      {"d/sub2/ext.ent", "<!ENTITY ent SYSTEM 'x.ent'>"}},
     "in d",
     "d/x.ent"},
    {"DeclarationInAnExternalParameterEntity",
     "<!DOCTYPE doc [<!ENTITY % ext SYSTEM 'sub2/ext.ent'>%ext;]><doc>&ent;</doc>",
     {{"d/sub2/ext.ent", "<!ENTITY ent SYSTEM 'x.ent'>"}, {nullptr, nullptr}},
     "in d/sub2",
     "d/sub2/x.ent"},
    {"InternalEntityReferencedInAnExternalOne",
     "<!DOCTYPE doc [<!ENTITY % pe SYSTEM 'sub1/pe.ent'>%pe;]><doc>&ent;</doc>",
     {{"d/sub1/pe.ent", "<!ENTITY % i \"&#60;!ENTITY ent SYSTEM 'x.ent'>\">%i;"},
      {nullptr, nullptr}},
     "in d/sub1",
     "d/sub1/x.ent"},
    {"InternalEntityInTheDocument",
     "<!DOCTYPE doc [<!ENTITY % i \"&#60;!ENTITY ent SYSTEM 'x.ent'>\">%i;]><doc>&ent;</doc>",
     {{nullptr, nullptr}, {nullptr, nullptr}},
     "in d",
     "d/x.ent"},
    {"InternalEntityInsideAnInternalOne",
     "<!DOCTYPE doc [<!ENTITY % b \"&#60;!ENTITY ent SYSTEM 'x.ent'>\">"
     "<!ENTITY % a '&#37;b;'>%a;]><doc>&ent;</doc>",
     {{nullptr, nullptr}, {nullptr, nullptr}},
     "in d",
     "d/x.ent"},
    {"ExternalSubsetInAFolderBelow", "<!DOCTYPE doc SYSTEM 'sub1/doc.dtd'><doc>&ent;</doc>",
     {{"d/sub1/doc.dtd", "<!ENTITY ent SYSTEM 'x.ent'>"}, {nullptr, nullptr}},
     "in d/sub1",
     "d/sub1/x.ent"},
    {"InternalEntityOfTheExternalSubset",
     "<!DOCTYPE doc SYSTEM 'sub1/doc.dtd'><doc>&ent;</doc>",
     {{"d/sub1/doc.dtd",
       "<!ENTITY % ext SYSTEM '../sub2/ext.ent'><!ENTITY % int '%ext;'>%int;"},
      {"d/sub2/ext.ent", "<!ENTITY ent SYSTEM 'x.ent'>"}},
     "in d/sub1",
     "d/sub1/x.ent"},
};

void PrintTo(const BaseCase &c, std::ostream *os) { *os << c.name; }

class EntityBase : public testsupport::TempFolder,
                   public ::testing::WithParamInterface<BaseCase> {
protected:
    EntityBase() : TempFolder("ostrel2-base") {}
};

TEST_P(EntityBase, SystemIdentifierResolvedWhereTheDeclarationIsRead) {
    const BaseCase &c = GetParam();
    for (const char *folder : {"d", "d/sub1", "d/sub2"})
        ASSERT_TRUE(std::filesystem::create_directories(dir_ + "/" + folder));
    // A candidate in every folder, the one above the document's included.
    write("x.ent", "in the folder above");
    write("d/x.ent", "in d");
    write("d/sub1/x.ent", "in d/sub1");
    write("d/sub2/x.ent", "in d/sub2");
    for (const File &f : c.extra)
        if (f.path != nullptr) write(f.path, f.text);
    const std::string doc = write("d/doc.xml", c.doc);

    ErrorCapture errors;
    Doc parsed(xmlReadFile(doc.c_str(), nullptr, XML_PARSE_NOENT | XML_PARSE_DTDLOAD));
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front().message;
    xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(parsed.get()));
    EXPECT_EQ(S(text), c.expected);
    xmlFree(text);
    xmlEntity *ent = xmlGetDocEntity(parsed.get(), X("ent"));
    ASSERT_NE(ent, nullptr);
    EXPECT_EQ(S(ent->URI), dir_ + "/" + c.uri);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntityBase, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
