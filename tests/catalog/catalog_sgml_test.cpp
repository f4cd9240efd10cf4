// SGML catalogs: the keyword format with its literals and comments, base
// changes, first-wins keys, nested and super catalogs with the bound on
// inclusion, format detection, dumps, additions, removals and conversion.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/catalog.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>

#include "catalog/catalog_test_util.h"
#include "support/test_support.h"

namespace {

using cattest::CatalogTest;
using cattest::take;
using testsupport::ErrorCapture;
using testsupport::X;

using SgmlCatalogTest = CatalogTest;

// Loads one text that mixes both quote styles, unquoted names, comments and many keywords, then
// looks names up in the resulting catalog. Runs of white space in a public identifier count as one
// space and those at its ends are dropped, in the file as in the query: "DTD   Spaced\n Out" is
// found by "DTD Spaced Out" and by "DTD Spaced\tOut" with a leading space.
TEST_F(SgmlCatalogTest, EntriesAreNormalisedResolvedAndFirstWins) {
    std::string path = write("cat.sgml",
        "-- a comment -- PUBLIC \"-//EX//DTD   Spaced\n Out//EN\" \"dtd/spaced.dtd\"\n"
        "SYSTEM 'http://ex.org/a.dtd' a.dtd\n"
        "PUBLIC \"-//EX//Twice//EN\" \"first.dtd\"\n"
        "PUBLIC \"-//EX//Twice//EN\" \"second.dtd\"\n"
        "ENTITY %pe \"pe.ent\"\nENTITY ent 'e.ent'\nDOCTYPE doc \"doc.dtd\"\n"
        "OVERRIDE YES\nSGMLDECL \"x.decl\"\nDELEGATE \"-//D//\" \"d.cat\"\n"
        "BASE \"file:///elsewhere/\"\n"
        "SYSTEM \"urn:after-base\" \"b.dtd\"\n"
        "UNKNOWN SYSTEM \"urn:single\"");
    xmlCatalog *c = xmlLoadACatalog(path.c_str());
    ASSERT_NE(c, nullptr);
    const std::string base = dir.path() + "/";
    struct Case {
        const char *pub, *sys;
        std::string want;
    };
    // A null member means that the identifier is not given. An unmatched public identifier falls
    // back to the system one, and the name of an ENTITY entry does not answer a system lookup.
    const Case cases[] = {
        {"-//EX//DTD Spaced Out//EN", nullptr, base + "dtd/spaced.dtd"},
        {" -//EX//DTD Spaced\tOut//EN", nullptr, base + "dtd/spaced.dtd"},
        {nullptr, "http://ex.org/a.dtd", base + "a.dtd"},
        {"-//EX//Twice//EN", nullptr, base + "first.dtd"},
        {nullptr, "urn:after-base", "file:///elsewhere/b.dtd"},
        // One literal at the end of the text stores nothing.
        {nullptr, "urn:single", "(null)"},
        // Public lookups come first.
        {"-//EX//Twice//EN", "http://ex.org/a.dtd", base + "first.dtd"},
        {"-//none//EN", "http://ex.org/a.dtd", base + "a.dtd"},
        {nullptr, "ent", "(null)"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(take(xmlACatalogResolve(c, X(k.pub), X(k.sys))), k.want)
            << (k.pub ? k.pub : "-") << " " << (k.sys ? k.sys : "-");
    // The text has no entry kind for URIs; a URI lookup is answered from the SYSTEM entries.
    EXPECT_EQ(take(xmlACatalogResolveURI(c, X("http://ex.org/a.dtd"))), base + "a.dtd");
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, X("-//EX//Twice//EN"))), base + "first.dtd");
    xmlFreeCatalog(c);
}

// The format is told from the content, as the file names carry no extension. Leading blanks before
// the root element are accepted, while "<catalog>" inside an SGML comment does not make the file
// XML.
TEST_F(SgmlCatalogTest, FormatDetectionAndSyntaxErrors) {
    struct Case {
        const char *name;
        std::string content;
        bool loads;
        // Looked at only when the case loads.
        int type;  // 0 SGML, 1 XML
    };
    const Case cases[] = {
        {"blank-then-xml",
         std::string("\n\n  <catalog xmlns='") + cattest::kNs +
             "'><system systemId='urn:x' uri='file:///x'/></catalog>\n",
         true, 1},
        {"comment-first", "-- <catalog> -- SYSTEM \"a\" \"b\"\n", true, 0},
        {"keyword-first", "SYSTEM \"a\" \"b\"\n", true, 0},
        {"empty", "", true, 0},
        {"unterminated-comment", "SYSTEM \"a\" \"b\" -- never ends", false, 0},
        {"unterminated-literal", "SYSTEM \"a\" \"b", false, 0},
        {"bad-literal-char", "SYSTEM \"a<\" \"b\"\n", false, 0},
        {"name-too-long", std::string(100, 'N') + " x\n", false, 0},
        {"not-a-name", "\"quoted\" x\n", false, 0},
        {"name-at-end", "SYSTEM", true, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = write(k.name, k.content);
        xmlCatalog *c = xmlLoadACatalog(path.c_str());
        // A syntax error discards the whole catalog, even when a complete entry came before it, as
        // in the unterminated comment case. An empty file and a lone keyword at the end are not
        // errors and give a catalog.
        EXPECT_EQ(c != nullptr, k.loads);
        if (c == nullptr) continue;
        // A new XML catalog read lazily is empty until looked up; an SGML
        // one is read at once.
        std::string dump = cattest::captureFile([c](FILE *f) { xmlACatalogDump(c, f); });
        // Only an XML dump has a root element. The comment-first case also relies on comments not
        // being kept, since its comment contains the searched text.
        EXPECT_EQ(dump.find("<catalog") != std::string::npos, k.type == 1) << dump;
        if (k.type == 1) {
            EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("urn:x"))), "file:///x");
        }
        xmlFreeCatalog(c);
    }
    // A file that cannot be found gives null, unlike an empty file, which loads.
    EXPECT_EQ(xmlLoadACatalog(dir.file("missing").c_str()), nullptr);
}

// The same outer file is loaded in two ways. The normal load follows the CATALOG line, merges the
// inner entries and keeps no trace of the line itself.
TEST_F(SgmlCatalogTest, NestedCatalogsAndSuperCatalogs) {
    write("inner.cat", "PUBLIC \"-//IN//EN\" \"inner.dtd\"\n");
    std::string outer = write("outer.cat", "CATALOG \"inner.cat\"\nSYSTEM \"urn:o\" \"o.dtd\"\n");
    xmlCatalog *normal = xmlLoadACatalog(outer.c_str());
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(take(xmlACatalogResolvePublic(normal, X("-//IN//EN"))), dir.path() + "/inner.dtd");
    EXPECT_EQ(cattest::captureFile([normal](FILE *f) { xmlACatalogDump(normal, f); }).find("CATALOG"),
              std::string::npos);
    xmlFreeCatalog(normal);

    // The super catalog load keeps the CATALOG line as an entry and does not read the file it
    // names, so the inner identifier stays unknown and the dump repeats the name as it was
    // written, without the folder.
    xmlCatalog *super = xmlLoadSGMLSuperCatalog(outer.c_str());
    ASSERT_NE(super, nullptr);
    EXPECT_EQ(take(xmlACatalogResolvePublic(super, X("-//IN//EN"))), "(null)");
    std::string dump = cattest::captureFile([super](FILE *f) { xmlACatalogDump(super, f); });
    EXPECT_NE(dump.find("CATALOG \"inner.cat\"\n"), std::string::npos) << dump;
    xmlFreeCatalog(super);
}

TEST_F(SgmlCatalogTest, SelfInclusionFailsThatLineAndNestingIsBounded) {
    // a includes b, b includes a again: the second inclusion fails, the
    // entries of both files are there.
    write("a.cat", "SYSTEM \"urn:a\" \"a.dtd\"\nCATALOG \"b.cat\"\nSYSTEM \"urn:a2\" \"a2.dtd\"\n");
    write("b.cat", "CATALOG \"a.cat\"\nCATALOG \"b.cat\"\nSYSTEM \"urn:b\" \"b.dtd\"\n");
    ErrorCapture errors;
    xmlCatalog *c = xmlLoadACatalog(dir.file("a.cat").c_str());
    ASSERT_NE(c, nullptr);
    // Both reports come from b.cat: one for including a.cat, which is still being read, and one
    // for including itself. Each costs only its own line, so urn:b and urn:a2, which follow the
    // inclusions, are still stored.
    EXPECT_EQ(errors.count(XML_FROM_CATALOG, XML_CATALOG_RECURSION), 2u);
    for (const char *id : {"urn:a", "urn:a2", "urn:b"})
        EXPECT_NE(take(xmlACatalogResolveSystem(c, X(id))), "(null)") << id;
    xmlFreeCatalog(c);

    // A chain of 60 distinct files stops at the bound.
    for (int i = 0; i < 60; i++)
        write("n" + std::to_string(i) + ".cat",
              "SYSTEM \"urn:n" + std::to_string(i) + "\" \"x.dtd\"\nCATALOG \"n" +
                  std::to_string(i + 1) + ".cat\"\n");
    // Drops the two reports from above so that the next count covers the chain alone.
    errors.clear();
    c = xmlLoadACatalog(dir.file("n0.cat").c_str());
    ASSERT_NE(c, nullptr);
    // Files n0 to n49 are read, 50 in all. The CATALOG line in n49.cat is refused with a single
    // report, so urn:n49 is known and urn:n50 is not, and the missing n60.cat is never reached.
    EXPECT_EQ(errors.count(XML_FROM_CATALOG, XML_CATALOG_RECURSION), 1u);
    EXPECT_NE(take(xmlACatalogResolveSystem(c, X("urn:n49"))), "(null)");
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("urn:n50"))), "(null)");
    xmlFreeCatalog(c);
}

TEST_F(SgmlCatalogTest, DumpAddRemoveAndConvert) {
    // A nonzero argument makes an SGML catalog; the zero used further down makes an XML one.
    xmlCatalog *c = xmlNewCatalog(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(xmlACatalogAdd(c, X("SYSTEM"), X("urn:s"), X("file:///s.dtd")), 0);
    // A second entry for the same key is refused and the first value stays, as the lookup below
    // confirms.
    EXPECT_EQ(xmlACatalogAdd(c, X("SYSTEM"), X("urn:s"), X("file:///other.dtd")), -1);
    // Keywords are matched with case, so the lower-case form is refused.
    EXPECT_EQ(xmlACatalogAdd(c, X("system"), X("urn:t"), X("file:///t.dtd")), -1);
    EXPECT_EQ(xmlACatalogAdd(c, X("DOCTYPE"), X("doc"), X("doc.dtd")), 0);
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("urn:s"))), "file:///s.dtd");
    std::string dump = cattest::captureFile([c](FILE *f) { xmlACatalogDump(c, f); });
    EXPECT_NE(dump.find("SYSTEM \"urn:s\" \"file:///s.dtd\"\n"), std::string::npos) << dump;
    // A DOCTYPE name is dumped without quotes, unlike the identifier of a SYSTEM entry.
    EXPECT_NE(dump.find("DOCTYPE doc \"doc.dtd\"\n"), std::string::npos) << dump;
    // The result is the number of entries removed, or -1 when nothing matched.
    EXPECT_EQ(xmlACatalogRemove(c, X("urn:s")), 1);
    EXPECT_EQ(xmlACatalogRemove(c, X("urn:s")), -1);
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("urn:s"))), "(null)");
    // The DOCTYPE entry is still there, so the catalog does not count as empty.
    EXPECT_EQ(xmlCatalogIsEmpty(c), 0);
    // Without an XML top entry there is nothing to convert into.
    EXPECT_EQ(xmlConvertSGMLCatalog(c), 0);
    EXPECT_EQ(xmlCatalogIsEmpty(c), 0);
    xmlFreeCatalog(c);
    xmlCatalog *x = xmlNewCatalog(0);
    // An XML catalog is not a valid source for the conversion and gives -1, whereas an SGML one
    // with nothing to convert gives 0.
    EXPECT_EQ(xmlConvertSGMLCatalog(x), -1);
    xmlFreeCatalog(x);
}

TEST_F(SgmlCatalogTest, DefaultCatalogCanBeSgml) {
    std::string path = write("def.cat", "PUBLIC \"-//DEF//EN\" \"def.dtd\"\n");
    ASSERT_EQ(xmlLoadCatalog(path.c_str()), 0);
    // Takes up generic error output for the rest of the test.
    testsupport::GenericCapture quiet;
    EXPECT_EQ(take(xmlCatalogResolvePublic(X("-//DEF//EN"))), dir.path() + "/def.dtd");
    // This result is not passed to take(), because the caller must not free it, unlike the string
    // from the lookup above.
    EXPECT_EQ(testsupport::S(xmlCatalogGetPublic(X("-//DEF//EN"))), dir.path() + "/def.dtd");
    EXPECT_EQ(xmlCatalogConvert(), 0);
    // Appending to an SGML default reads the file at once.
    write("more.cat", "SYSTEM \"urn:more\" \"more.dtd\"\n");
    EXPECT_EQ(xmlLoadCatalog(dir.file("more.cat").c_str()), 0);
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:more"))), dir.path() + "/more.dtd");
    // With an SGML default a missing file is noticed by the call itself, because appending reads
    // the file at once.
    EXPECT_EQ(xmlLoadCatalog(dir.file("absent.cat").c_str()), -1);
}

}  // namespace
