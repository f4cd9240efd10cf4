// XML catalogs: entries read from catalog files, resolution of system and
// public identifiers and URIs, the recursion guard, file-format errors,
// the default catalog from the environment, additions, removals and dumps,
// and lookups from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <ostrel2/catalog.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>

#include "catalog/catalog_test_util.h"
#include "support/test_support.h"

namespace {

using cattest::CatalogTest;
using cattest::take;
using cattest::xmlCatalog;
using testsupport::ErrorCapture;
using testsupport::GenericCapture;
using testsupport::X;

using XmlCatalogTest = CatalogTest;

TEST_F(XmlCatalogTest, IdentifiersResolveByTheOrderOfTheRules) {
    std::string cat = write("cat.xml", xmlCatalog(
        "<system systemId='http://ex.org/a.dtd' uri='local/a.dtd'/>\n"
        "<public publicId='-//EX//DTD A//EN' uri='pub-a.dtd'/>\n"
        "<public publicId='  -//EX//DTD\t  Spaced\n//EN ' uri='spaced.dtd'/>\n"
        "<rewriteSystem systemIdStartString='file:///a/' rewritePrefix='file:///short/'/>\n"
        "<rewriteSystem systemIdStartString='file:///a/b/' rewritePrefix='file:///long/'/>\n"
        "<group xml:base='file:///based/'><system systemId='urn:x:g' uri='g.dtd'/></group>\n"
        "<uri name='http://ex.org/u' uri='u.xml'/>\n"
        "<rewriteURI uriStartString='http://ex.org/r/' rewritePrefix='file:///r/'/>\n"
        "<public publicId='-//EX//DTD Sample V1//EN' uri='sample.dtd'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(cat.c_str());
    ASSERT_NE(c, nullptr);
    const std::string base = dir.path() + "/";  // the file was named by its path
    struct Case {
        const char *pub, *sys, *want;
    };
    const Case cases[] = {
        {nullptr, "http://ex.org/a.dtd", "local/a.dtd"},
        // The system entry wins over a matching public one.
        {"-//EX//DTD A//EN", "http://ex.org/a.dtd", "local/a.dtd"},
        {"-//EX//DTD A//EN", "http://ex.org/other.dtd", "pub-a.dtd"},
        // Both the entry and the query are normalised.
        {"-//EX//DTD Spaced //EN", nullptr, "spaced.dtd"},
        {" -//EX//DTD  Spaced //EN\n", nullptr, "spaced.dtd"},
        // The longest rewrite prefix wins and keeps the rest.
        {nullptr, "file:///a/b/c.dtd", "file:///long/c.dtd"},
        {nullptr, "file:///a/x.dtd", "file:///short/x.dtd"},
        {nullptr, "urn:x:g", "file:///based/g.dtd"},
        // urn:publicid: is a public identifier, wherever it is passed.
        {"urn:publicid:-:EX:DTD+Sample+V1:EN", nullptr, "sample.dtd"},
        {nullptr, "urn:publicid:-:EX:DTD+Sample+V1:EN", "sample.dtd"},
        {nullptr, "http://ex.org/unknown.dtd", nullptr},
    };
    for (const Case &k : cases) {
        // A null expectation is spelled "(null)", the text that take gives for a lookup without an
        // answer. Values beginning with file: are compared as they stand, and the rest get the
        // base in front, so the table can hold short relative names.
        std::string want = k.want == nullptr ? "(null)"
                           : std::string(k.want).find("file:") == 0 ? k.want
                                                                    : base + k.want;
        EXPECT_EQ(take(xmlACatalogResolve(c, X(k.pub), X(k.sys))), want)
            << (k.pub ? k.pub : "-") << " " << (k.sys ? k.sys : "-");
    }
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("http://ex.org/a.dtd"))), base + "local/a.dtd");
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, X("-//EX//DTD A//EN"))), base + "pub-a.dtd");
    EXPECT_EQ(take(xmlACatalogResolveURI(c, X("http://ex.org/u"))), base + "u.xml");
    EXPECT_EQ(take(xmlACatalogResolveURI(c, X("http://ex.org/r/x/y.xml"))), "file:///r/x/y.xml");
    // System entries do not answer URI lookups.
    EXPECT_EQ(take(xmlACatalogResolveURI(c, X("http://ex.org/a.dtd"))), "(null)");
    xmlFreeCatalog(c);
}

// Unwrapping turns '+' into a space, ':' into "//", ';' into "::" and the known escapes into their
// characters. In the first row a+b:c;d%2Be%3Af becomes a b//c::d+e:f, and the remaining escapes
// give / ; ' ? # and %, which together spell the first publicId.
TEST_F(XmlCatalogTest, PublicIdentifierURNsAreUnwrapped) {
    // The length equals the point where the unwrapped identifier is cut. The last row asks with
    // 3000 letters, 1997 of them remain, and they equal this publicId exactly; a cut one byte
    // earlier or later would match nothing.
    const std::string longID(1997, 'a');
    std::string cat = write("urn.xml", xmlCatalog(
        "<public publicId=\"a b//c::d+e:f/g;h'i?j#k%l\" uri='file:///all'/>\n"
        "<public publicId='x%2by' uri='file:///lower'/>\n"
        "<public publicId='p%q' uri='file:///percent'/>\n"
        "<public publicId='" + longID + "' uri='file:///long'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(cat.c_str());
    ASSERT_NE(c, nullptr);
    struct Case {
        std::string urn;
        const char *want;
    };
    // The urn texts are matched after unwrapping, so the two rows with a kept '%' need publicId
    // values that contain the same raw characters. If x%2by were decoded it would become x+y and
    // find no entry.
    const Case cases[] = {
        {"urn:publicid:a+b:c;d%2Be%3Af%2Fg%3Bh%27i%3Fj%23k%25l", "file:///all"},
        // Escapes are upper case only; any other '%' is kept.
        {"urn:publicid:x%2by", "file:///lower"},
        {"urn:publicid:p%q", "file:///percent"},
        // The prefix is compared with its case.
        {"URN:publicid:p%q", nullptr},
        // The unwrapped identifier is cut after 1997 bytes.
        {"urn:publicid:" + std::string(3000, 'a'), "file:///long"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(take(xmlACatalogResolvePublic(c, X(k.urn))), k.want ? k.want : "(null)")
            << k.urn.substr(0, 40);
        // The catalog has no uri entries at all, so an answer here shows that a URI lookup given a
        // public identifier URN is turned into a public lookup. The expectations are therefore the
        // same as for the call above, null row included.
        EXPECT_EQ(take(xmlACatalogResolveURI(c, X(k.urn))), k.want ? k.want : "(null)")
            << k.urn.substr(0, 40);
    }
    xmlFreeCatalog(c);
}

TEST_F(XmlCatalogTest, DelegatesCutTheSearchAndFollowPreference) {
    // The file has to exist as a well-formed catalog without entries. A null answer through it
    // then comes from a delegate that was read and knew nothing, and not from a file that could
    // not be opened.
    write("empty.xml", xmlCatalog(""));
    write("deleg.xml", xmlCatalog("<system systemId='http://d.org/x.dtd' uri='file:///dx.dtd'/>\n"
                                  "<public publicId='-//D//P//EN' uri='file:///dp.dtd'/>\n"));
    write("next.xml", xmlCatalog("<system systemId='http://e.org/y.dtd' uri='file:///ny.dtd'/>\n"
                                 "<public publicId='-//G//Q//EN' uri='file:///nq.dtd'/>\n"));
    // Relative catalog values are resolved against the directory of cat.xml, where the other files
    // were written. next.xml knows the identifiers of both delegates that point at empty.xml, so
    // its answers, or their absence, reveal whether the search went past the delegate.
    std::string cat = write("cat.xml", xmlCatalog(
        "<delegateSystem systemIdStartString='http://e.org/' catalog='empty.xml'/>\n"
        "<delegateSystem systemIdStartString='http://d.org/' catalog='deleg.xml'/>\n"
        "<delegatePublic publicIdStartString='-//D//' catalog='deleg.xml'/>\n"
        "<group prefer='system'>"
        "<delegatePublic publicIdStartString='-//G//' catalog='empty.xml'/></group>\n"
        "<nextCatalog catalog='next.xml'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(cat.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("http://d.org/x.dtd"))), "file:///dx.dtd");
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, X("-//D//P//EN"))), "file:///dp.dtd");
    // A matching delegate that maps nothing ends the search: the next
    // catalog, which knows the identifier, is not consulted.
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("http://e.org/y.dtd"))), "(null)");
    // A delegate in a group preferring system identifiers is not used for
    // public ones, so the next catalog answers.
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, X("-//G//Q//EN"))), "file:///nq.dtd");
    xmlFreeCatalog(c);
}

// Each rule that answers or passes a lookup on says so in the debug trace,
// in words of its own for system identifiers, public identifiers and URIs.
TEST_F(XmlCatalogTest, ResolutionDebugTraceNamesEachRule) {
    // This file and next.xml hold one entry for each kind of lookup, so the system, public and URI
    // paths can all be followed through a delegate and through a next catalog with the same two
    // files.
    write("deleg.xml", xmlCatalog("<system systemId='http://d.org/x.dtd' uri='file:///dx.dtd'/>\n"
                                  "<public publicId='-//D//P//EN' uri='file:///dp.dtd'/>\n"
                                  "<uri name='http://d.org/u' uri='file:///du'/>\n"));
    write("next.xml", xmlCatalog("<system systemId='http://n.org/y.dtd' uri='file:///ny.dtd'/>\n"
                                 "<public publicId='-//N//Q//EN' uri='file:///nq.dtd'/>\n"
                                 "<uri name='http://n.org/u' uri='file:///nu'/>\n"));
    // The host or owner part of each name picks the rule: s for a direct entry, r for a rewrite, d
    // for a delegate and n for the next catalog. No name matches two rules, so each trace below
    // shows one path and no leftovers from another.
    std::string cat = write("cat.xml", xmlCatalog(
        "<system systemId='http://s.org/a.dtd' uri='file:///sa.dtd'/>\n"
        "<public publicId='-//S//A//EN' uri='file:///pa.dtd'/>\n"
        "<uri name='http://s.org/u' uri='file:///su'/>\n"
        "<rewriteSystem systemIdStartString='http://r.org/' rewritePrefix='file:///rs/'/>\n"
        "<rewriteURI uriStartString='http://r.org/' rewritePrefix='file:///ru/'/>\n"
        "<delegateSystem systemIdStartString='http://d.org/' catalog='deleg.xml'/>\n"
        "<delegatePublic publicIdStartString='-//D//' catalog='deleg.xml'/>\n"
        "<delegateURI uriStartString='http://d.org/' catalog='deleg.xml'/>\n"
        "<nextCatalog catalog='next.xml'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(cat.c_str());
    ASSERT_NE(c, nullptr);
    // Each row sets exactly one of pub, sys and uri, and that choice selects the entry point. The
    // trace holds what follows the opening line, with DIR standing for the test directory, whose
    // path is known only at run time.
    struct Case {
        const char *pub, *sys, *uri, *want, *trace;
    };
    const Case cases[] = {
        {nullptr, "http://s.org/a.dtd", nullptr, "file:///sa.dtd",
         "Found system match http://s.org/a.dtd, using file:///sa.dtd\n"},
        {"-//S//A//EN", nullptr, nullptr, "file:///pa.dtd", "Found public match -//S//A//EN\n"},
        {nullptr, nullptr, "http://s.org/u", "file:///su", "Found URI match http://s.org/u\n"},
        {nullptr, "http://r.org/x.dtd", nullptr, "file:///rs/x.dtd",
         "Using rewriting rule http://r.org/\n"},
        {nullptr, nullptr, "http://r.org/x", "file:///ru/x",
         "Using rewriting rule http://r.org/\n"},
        {nullptr, "http://d.org/x.dtd", nullptr, "file:///dx.dtd",
         "Trying system delegate DIR/deleg.xml\n"
         "Found system match http://d.org/x.dtd, using file:///dx.dtd\n"},
        {"-//D//P//EN", nullptr, nullptr, "file:///dp.dtd",
         "Trying public delegate DIR/deleg.xml\nFound public match -//D//P//EN\n"},
        {nullptr, nullptr, "http://d.org/u", "file:///du",
         "Trying URI delegate DIR/deleg.xml\nFound URI match http://d.org/u\n"},
        {nullptr, "http://n.org/y.dtd", nullptr, "file:///ny.dtd",
         "Found system match http://n.org/y.dtd, using file:///ny.dtd\n"},
        {"-//N//Q//EN", nullptr, nullptr, "file:///nq.dtd", "Found public match -//N//Q//EN\n"},
        {nullptr, nullptr, "http://n.org/u", "file:///nu", "Found URI match http://n.org/u\n"},
        {"urn:publicid:-:S:A:EN", nullptr, nullptr, "file:///pa.dtd",
         "Public URN ID expanded to -//S//A//EN\nFound public match -//S//A//EN\n"},
        {nullptr, "urn:publicid:-:S:A:EN", nullptr, "file:///pa.dtd",
         "System URN ID expanded to -//S//A//EN\nFound public match -//S//A//EN\n"},
        {nullptr, nullptr, "urn:publicid:-:S:A:EN", "file:///pa.dtd",
         "URN ID expanded to -//S//A//EN\nFound public match -//S//A//EN\n"},
    };
    // A row with a uri goes to the URI lookup, and the others go to the combined one with
    // whichever identifier they carry. Both passes use this function, so the second repeats
    // exactly the lookups that filled the lists in the first.
    auto lookup = [&](const Case &k) {
        return take(k.uri != nullptr ? xmlACatalogResolveURI(c, X(k.uri))
                                     : xmlACatalogResolve(c, X(k.pub), X(k.sys)));
    };
    // A first pass reads the delegated and next catalogs; the second shows
    // the resolution alone.
    for (const Case &k : cases) lookup(k);
    GenericCapture generic;
    xmlCatalogSetDebug(1);
    for (const Case &k : cases) {
        const char *id = k.uri ? k.uri : k.sys ? k.sys : k.pub;
        EXPECT_EQ(lookup(k), k.want) << id;
        // The entry point names the lookup first.
        std::string want = std::string(k.uri   ? "Resolve URI "
                                       : k.pub ? "Resolve: pubID "
                                               : "Resolve: sysID ") +
                           id + "\n" + k.trace;
        // Every DIR is replaced, searching from the start of the text each time. The loop
        // therefore needs a directory path that does not itself contain those three capital
        // letters, or a replacement would be found again.
        for (size_t at; (at = want.find("DIR")) != std::string::npos;)
            want.replace(at, 3, dir.path());
        // Taking the text also empties the capture, so a row is compared with its own lines alone.
        // The comparison is for equality, which means that an additional debug line in any
        // resolution path makes the row fail.
        EXPECT_EQ(generic.take(), want) << id;
    }
    // The debug level takes no catalog argument and belongs to the library as a whole. It is put
    // back to 0 so that tests running later in the same process do not print traces.
    xmlCatalogSetDebug(0);
    xmlFreeCatalog(c);
}

// The catalog names itself as its next catalog, so a name it does not know would be looked up in
// it without end. Known names are found before the nextCatalog entry matters, which is why they
// resolve with no report.
TEST_F(XmlCatalogTest, SelfReferencingNextCatalogStopsAndLaterLookupsStillResolve) {
    std::string cat = write("self.xml", xmlCatalog(
        "<system systemId='http://ex.org/known.dtd' uri='file:///known.dtd'/>\n"
        "<uri name='http://ex.org/known' uri='file:///known.xml'/>\n"
        "<nextCatalog catalog='self.xml'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(cat.c_str());
    ASSERT_NE(c, nullptr);
    // The second round repeats everything on the same catalog. A depth counter left raised by the
    // first failed search would show up here, as a report on a known name or as a different number
    // of recursion errors.
    for (int round = 0; round < 2; round++) {
        ErrorCapture errors;
        EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("http://ex.org/other.dtd"))), "(null)");
        // The count must be exactly one: the level that detects the loop reports it, and the
        // levels above return without adding reports of their own. The URI lookup below brings the
        // count to two because it runs through the guard separately.
        ASSERT_EQ(errors.count(XML_FROM_CATALOG, XML_CATALOG_RECURSION), 1u) << round;
        EXPECT_EQ(errors.find(XML_FROM_CATALOG, XML_CATALOG_RECURSION)->message,
                  "Detected recursion in catalog " + cat + "\n");
        EXPECT_EQ(take(xmlACatalogResolveURI(c, X("http://ex.org/other"))), "(null)");
        EXPECT_EQ(errors.count(XML_FROM_CATALOG, XML_CATALOG_RECURSION), 2u);
        errors.clear();
        // Every return restored the depth: known names resolve at once.
        EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("http://ex.org/known.dtd"))),
                  "file:///known.dtd");
        EXPECT_EQ(take(xmlACatalogResolveURI(c, X("http://ex.org/known"))), "file:///known.xml");
        EXPECT_TRUE(errors.empty());
    }
    xmlFreeCatalog(c);
}

TEST_F(XmlCatalogTest, ChainOfDistinctCatalogsIsBoundedInTotal) {
    // c0 -> c1 -> ... -> c59, with the answer in the last one only.
    const int n = 60;
    // Files 0 to 58 hold nothing but a link to their successor, and file 59 holds the answer. None
    // of them refers back to an earlier one, so a guard that looked for repeated files would not
    // trigger; the total depth must be what is limited.
    for (int i = 0; i < n; i++) {
        std::string body = i + 1 < n ? "<nextCatalog catalog='c" + std::to_string(i + 1) + ".xml'/>\n"
                                     : "<system systemId='urn:deep' uri='file:///deep.dtd'/>\n";
        write("c" + std::to_string(i) + ".xml", xmlCatalog(body));
    }
    // From here the answer lies 21 files deep, short.xml and c40 to c59, against 60 files from c0.
    // The limit has to fall somewhere between these two depths for the test to hold; the test does
    // not pin its exact value.
    write("short.xml", xmlCatalog("<nextCatalog catalog='c40.xml'/>\n"));
    ErrorCapture errors;
    ::xmlCatalog *deep = xmlLoadACatalog(dir.file("c0.xml").c_str());
    // The answer exists in c59.xml, but the search gives up before it gets there. The caller sees
    // the same null as for an unknown name, and the recursion report is what tells the two apart.
    EXPECT_EQ(take(xmlACatalogResolveSystem(deep, X("urn:deep"))), "(null)");
    EXPECT_TRUE(errors.has(XML_FROM_CATALOG, XML_CATALOG_RECURSION));
    // The same lists reached through a shorter chain still answer.
    errors.clear();
    ::xmlCatalog *shallow = xmlLoadACatalog(dir.file("short.xml").c_str());
    EXPECT_EQ(take(xmlACatalogResolveSystem(shallow, X("urn:deep"))), "file:///deep.dtd");
    EXPECT_TRUE(errors.empty());
    xmlFreeCatalog(deep);
    xmlFreeCatalog(shallow);
}

TEST_F(XmlCatalogTest, FileFormatErrorsHaveTheirTexts) {
    struct Case {
        const char *name;
        std::string content;
        int code;
        std::string message;  // empty: the file's own name, filled below
        const char *sys, *want;
    };
    // A faulty entry is dropped by itself: in lacks.xml urn:ok stands after the entry without a
    // uri and still resolves. A wrong prefer value does not drop the group's contents, so urn:g
    // resolves too. A root element without the catalog namespace rejects the whole file, and urn:n
    // finds nothing.
    const Case cases[] = {
        {"lacks.xml",
         xmlCatalog("<system systemId='urn:a'/>\n<system uri='x'/>\n"
                    "<system systemId='urn:ok' uri='file:///ok'/>\n"),
         XML_CATALOG_MISSING_ATTR, "system entry lacks 'uri'\n", "urn:ok", "file:///ok"},
        {"nokey.xml", xmlCatalog("<uri uri='x'/>\n"), XML_CATALOG_MISSING_ATTR,
         "uri entry lacks 'name'\n", "urn:x", nullptr},
        {"prefer.xml",
         xmlCatalog("<group prefer='both'><system systemId='urn:g' uri='file:///g'/></group>\n",
                    " prefer='sideways'"),
         XML_CATALOG_PREFER_VALUE, "Invalid value for prefer: 'sideways'\n", "urn:g", "file:///g"},
        {"nons.xml", "<catalog><system systemId='urn:n' uri='file:///n'/></catalog>\n",
         XML_CATALOG_NOT_CATALOG, "", "urn:n", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = write(k.name, k.content);
        ::xmlCatalog *c = xmlLoadACatalog(path.c_str());
        ASSERT_NE(c, nullptr);
        // The capture starts after the load and still sees the report, because loading merely
        // notes the file name. Reading, and with it any complaint about the format, happens in the
        // first lookup.
        ErrorCapture errors;
        EXPECT_EQ(take(xmlACatalogResolveSystem(c, X(k.sys))), k.want ? k.want : "(null)");
        const testsupport::Report *r = errors.find(XML_FROM_CATALOG, k.code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->level, XML_ERR_ERROR);
        // The message for a file that is not a catalog contains its full path, which exists only
        // once the file is written. The row leaves its message empty and the text is built here.
        EXPECT_EQ(r->message,
                  k.message.empty() ? "File " + path + " is not an XML Catalog\n" : k.message);
        // A file is read once: a broken one stays broken, quietly.
        errors.clear();
        EXPECT_EQ(take(xmlACatalogResolveSystem(c, X(k.sys))), k.want ? k.want : "(null)");
        EXPECT_TRUE(errors.empty());
        xmlFreeCatalog(c);
    }
    // In prefer.xml both the root and the group carry a bad value, and the check there sees the
    // root's 'sideways'. The group's value therefore gets a file of its own, where it is the sole
    // thing to report.
    ErrorCapture both;
    write("both.xml", xmlCatalog("<group prefer='both'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(dir.file("both.xml").c_str());
    // The lookup is made for its side effect of reading the file; no entry could answer it. Its
    // result is passed straight to xmlFree, which accepts the null.
    xmlFree(xmlACatalogResolveSystem(c, X("urn:z")));
    ASSERT_TRUE(both.has(XML_FROM_CATALOG, XML_CATALOG_PREFER_VALUE));
    EXPECT_EQ(both.find(XML_FROM_CATALOG, XML_CATALOG_PREFER_VALUE)->message,
              "Invalid value for prefer: 'both'\n");
    xmlFreeCatalog(c);
}

TEST_F(XmlCatalogTest, CatalogsNamingOneFileShareOneParse) {
    std::string path = write("shared.xml", xmlCatalog("<system systemId='urn:s' uri='file:///one'/>\n"));
    ::xmlCatalog *a = xmlLoadACatalog(path.c_str());
    ::xmlCatalog *b = xmlLoadACatalog(path.c_str());
    EXPECT_EQ(take(xmlACatalogResolveSystem(a, X("urn:s"))), "file:///one");
    // Changed on disk after the first parse: the second catalog sees the
    // list that was read, so the file was not parsed again.
    write("shared.xml", xmlCatalog("<system systemId='urn:s' uri='file:///two'/>\n"));
    EXPECT_EQ(take(xmlACatalogResolveSystem(b, X("urn:s"))), "file:///one");
    // The parsed list does not belong to the catalog that caused it to be read. If freeing a took
    // the list along, the lookup through b on the next line would use released memory.
    xmlFreeCatalog(a);
    EXPECT_EQ(take(xmlACatalogResolveSystem(b, X("urn:s"))), "file:///one");
    xmlFreeCatalog(b);
}

TEST_F(XmlCatalogTest, DefaultCatalogComesFromTheEnvironmentLazily) {
    std::string first = dir.file("first.xml"), second = dir.file("second.xml");
    // The value starts with a space, separates the names with a tab and ends with a newline, so
    // blanks of several kinds must be skipped without producing empty file names. The replace flag
    // of 1 overrides a value set outside the test.
    setenv("XML_CATALOG_FILES", (" " + first + "\t" + second + "\n").c_str(), 1);
    // The default catalog is built without reading its files: they are
    // written afterwards, before the first lookup, which reads them.
    xmlInitializeCatalog();
    write("first.xml", xmlCatalog("<system systemId='urn:both' uri='file:///first'/>\n"));
    write("second.xml", xmlCatalog("<system systemId='urn:both' uri='file:///second'/>\n"
                                   "<system systemId='urn:two' uri='file:///only-second'/>\n"));
    // Both files define urn:both, and the one named first in the variable wins. urn:two is missing
    // from it, so that lookup moves on to the second file; an unknown public identifier given
    // alongside does not disturb the result.
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:both"))), "file:///first");
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:two"))), "file:///only-second");
    EXPECT_EQ(take(xmlCatalogResolve(X("-//none//EN"), X("urn:two"))), "file:///only-second");
}

// Without XML_CATALOG_FILES the default catalog is the platform's own
// catalog file (a build setting), read at the first lookup.
TEST_F(XmlCatalogTest, DefaultCatalogWithoutTheEnvironmentIsThePlatformsOwn) {
    unsetenv("XML_CATALOG_FILES");
    xmlInitializeCatalog();
    GenericCapture generic;
    xmlCatalogSetDebug(1);
    // The answer is thrown away, because what the machine's own catalog holds, or whether it
    // exists, is not under the test's control. What counts is the trace, which names the file the
    // lookup went to read.
    xmlFree(xmlCatalogResolveSystem(X("urn:x-ostrel2:nothing")));
    xmlCatalogSetDebug(0);
    // The macro must expand to a string literal, since it is joined to the following text at
    // compile time. The expected line appears when a file is not yet among the parsed ones, which
    // proves the lookup reached the default catalog.
    EXPECT_NE(generic.take().find(OSTREL2_TEST_DEFAULT_CATALOG " not found in file hash"),
              std::string::npos);
    EXPECT_EQ(std::string(OSTREL2_TEST_DEFAULT_CATALOG).find("/usr/etc/"), std::string::npos);
}

TEST_F(XmlCatalogTest, LoadedCatalogReplacesTheEnvironmentList) {
    write("env.xml", xmlCatalog("<system systemId='urn:e' uri='file:///env'/>\n"));
    write("own.xml", xmlCatalog("<system systemId='urn:o' uri='file:///own'/>\n"));
    write("more.xml", xmlCatalog("<system systemId='urn:m' uri='file:///more'/>\n"));
    setenv("XML_CATALOG_FILES", dir.file("env.xml").c_str(), 1);
    // This is the first use of the default catalog in the test, with the variable already set. The
    // explicit load must keep the environment list from being built, so urn:e, known to env.xml
    // alone, finds nothing below.
    ASSERT_EQ(xmlLoadCatalog(dir.file("own.xml").c_str()), 0);
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:o"))), "file:///own");
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:e"))), "(null)");
    EXPECT_EQ(xmlLoadCatalog(dir.file("missing.xml").c_str()), 0);  // appended, read later
    // The clean-up drops the default catalog with own.xml in it. Without this step urn:o would
    // already be known, and its lookup below would pass even if xmlLoadCatalogs had loaded
    // nothing.
    xmlCatalogCleanup();

    // Several at once: ';' and blanks separate, backslashes become slashes.
    std::string both = dir.file("own.xml") + ";" + dir.path() + "\\more.xml";
    xmlLoadCatalogs(both.c_str());
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:o"))), "file:///own");
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:m"))), "file:///more");
}

TEST_F(XmlCatalogTest, AddReplaceRemoveAndDump) {
    std::string top = url("new.xml");  // does not exist: additions make it
    // The "catalog" type creates the top entry that later additions hang under, so it has to come
    // first. On an XML catalog without a top entry an addition is refused with -1, as the
    // emptiness test shows.
    ASSERT_EQ(xmlCatalogAdd(X("catalog"), X(top.c_str()), nullptr), 0);
    EXPECT_EQ(xmlCatalogAdd(X("system"), X("http://ex.org/a.dtd"), X("file:///a1.dtd")), 0);
    EXPECT_EQ(xmlCatalogAdd(X("public"), X("-//EX//A//EN"), X("file:///pa.dtd")), 0);
    EXPECT_EQ(xmlCatalogAdd(X("rewriteURI"), X("http://ex.org/r/"), X("file:///r/")), 0);
    // An unknown type is refused and leaves no trace: the complete dump further down, compared
    // byte for byte, holds just the three accepted entries.
    EXPECT_EQ(xmlCatalogAdd(X("nosuchtype"), X("x"), X("y")), -1);
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://ex.org/a.dtd"))), "file:///a1.dtd");
    // The same type and name again replaces the target.
    EXPECT_EQ(xmlCatalogAdd(X("system"), X("http://ex.org/a.dtd"), X("file:///a2.dtd")), 0);
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://ex.org/a.dtd"))), "file:///a2.dtd");
    EXPECT_EQ(take(xmlCatalogResolveURI(X("http://ex.org/r/z"))), "file:///r/z");

    const std::string head =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE catalog PUBLIC \"-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN\" "
        "\"http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd\">\n"
        "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n";
    // Entries are written in the order they were added. The replaced system entry keeps its first
    // place and shows the new target a2.dtd, so replacing changes an entry where it stands and
    // does not append a second one.
    EXPECT_EQ(cattest::captureFile([](FILE *f) { xmlCatalogDump(f); }),
              head +
                  "  <system systemId=\"http://ex.org/a.dtd\" uri=\"file:///a2.dtd\"/>\n"
                  "  <public publicId=\"-//EX//A//EN\" uri=\"file:///pa.dtd\"/>\n"
                  "  <rewriteURI uriStartString=\"http://ex.org/r/\" rewritePrefix=\"file:///r/\"/>\n"
                  "</catalog>\n");

    // Removal by name or by target; removed entries neither answer nor dump.
    EXPECT_EQ(xmlCatalogRemove(X("http://ex.org/a.dtd")), 0);
    EXPECT_EQ(xmlCatalogRemove(X("file:///pa.dtd")), 0);
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://ex.org/a.dtd"))), "(null)");
    EXPECT_EQ(take(xmlCatalogResolvePublic(X("-//EX//A//EN"))), "(null)");
    EXPECT_EQ(cattest::captureFile([](FILE *f) { xmlCatalogDump(f); }),
              head +
                  "  <rewriteURI uriStartString=\"http://ex.org/r/\" rewritePrefix=\"file:///r/\"/>\n"
                  "</catalog>\n");
}

TEST_F(XmlCatalogTest, DumpOfALoadedFileWritesItsEntriesAndGroups) {
    std::string path = write("g.xml", xmlCatalog(
        "<nextCatalog catalog='other.xml'/>\n"
        "<group id='g1' prefer='system' xml:base='file:///b/'>"
        "<uri name='urn:u' uri='u.xml'/></group>\n"
        "<delegateSystem systemIdStartString='http://d/' catalog='file:///d.xml'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(path.c_str());
    ASSERT_NE(c, nullptr);
    // No lookup comes before the dump, so the dump itself has to cause the file to be read. Values
    // are written as they stood in the file: other.xml and u.xml stay relative and are not
    // replaced by their resolved addresses.
    std::string out = cattest::captureFile([c](FILE *f) { xmlACatalogDump(c, f); });
    EXPECT_NE(out.find("  <nextCatalog catalog=\"other.xml\"/>\n"
                       "  <group id=\"g1\" xml:base=\"file:///b/\" prefer=\"system\">\n"
                       "    <uri name=\"urn:u\" uri=\"u.xml\"/>\n"
                       "  </group>\n"
                       "  <delegateSystem systemIdStartString=\"http://d/\" catalog=\"file:///d.xml\"/>\n"
                       "</catalog>\n"),
              std::string::npos)
        << out;
    // The root is written with its namespace attribute first. The entry that stands for the loaded
    // file must not surface as an element of its own, which would appear as a catalog element with
    // a catalog attribute.
    EXPECT_EQ(out.find("<catalog catalog"), std::string::npos);
    xmlFreeCatalog(c);
}

TEST_F(XmlCatalogTest, CatalogsOutliveTheCleanUpWithoutSharingFrees) {
    // One catalog shows a file's list (the loaded-file table's), the other
    // a list of its own made by additions to a file that is no catalog.
    std::string good = write("good.xml", xmlCatalog("<system systemId='urn:g' uri='file:///g'/>\n"));
    std::string bad = write("bad.xml", "<not a catalog");
    ::xmlCatalog *shared = xmlLoadACatalog(good.c_str());
    ::xmlCatalog *own = xmlLoadACatalog(bad.c_str());
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(take(xmlACatalogResolveSystem(shared, X("urn:g"))), "file:///g");
    {
        // Adding to this catalog makes the library read the broken file first, which can raise
        // parse errors. They are absorbed here because they are expected; what matters is that the
        // addition itself returns 0.
        ErrorCapture quiet;
        EXPECT_EQ(xmlACatalogAdd(own, X("system"), X("urn:o"), X("file:///o")), 0);
    }
    EXPECT_EQ(xmlCatalogIsEmpty(own), 0);
    EXPECT_EQ(take(xmlACatalogResolveSystem(own, X("urn:o"))), "file:///o");
    // The clean-up frees the table's lists; each catalog then frees only
    // what is its own (the sanitizer run sees a double free or a leak).
    xmlFreeCatalog(own);
    // The first round freed the catalog before the clean-up. This one rebuilds it with an addition
    // so that it is still alive when the clean-up runs, which covers the other order of release.
    own = xmlLoadACatalog(bad.c_str());
    {
        ErrorCapture quiet;
        EXPECT_EQ(xmlACatalogAdd(own, X("uri"), X("urn:u"), X("file:///u")), 0);
    }
    xmlCatalogCleanup();
    xmlFreeCatalog(own);
    xmlFreeCatalog(shared);
}

TEST_F(XmlCatalogTest, AddReportsFailureWhenTheEntryCannotBeMade) {
    // The top entry is made while memory is available. The failure below then has to come from
    // making the new entry, not from the lack of a place to put it.
    ASSERT_EQ(xmlCatalogAdd(X("catalog"), X(url("mem.xml").c_str()), nullptr), 0);
    ErrorCapture errors;
    int res;
    {
        // Allocations are refused from the very first one on. The inner block ends this before the
        // checks, since the lookup that follows needs memory; the null it returns shows that no
        // half-made entry was left in the list.
        testsupport::FailingAllocator failing({.failFrom = 0});
        res = xmlCatalogAdd(X("system"), X("urn:m"), X("file:///m"));
    }
    EXPECT_EQ(res, -1);
    EXPECT_TRUE(errors.has(XML_FROM_CATALOG, XML_ERR_NO_MEMORY));
    EXPECT_EQ(take(xmlCatalogResolveSystem(X("urn:m"))), "(null)");
}

TEST_F(XmlCatalogTest, EmptinessOfCatalogs) {
    ::xmlCatalog *x = xmlNewCatalog(0), *s = xmlNewCatalog(1);
    EXPECT_EQ(xmlCatalogIsEmpty(nullptr), -1);
    EXPECT_EQ(xmlCatalogIsEmpty(x), 1);
    EXPECT_EQ(xmlCatalogIsEmpty(s), 1);
    EXPECT_EQ(xmlACatalogAdd(x, X("system"), X("urn:a"), X("file:///a")), -1);  // no top entry
    // The catalog created with 1 accepts the type name in capitals and needs no top entry, unlike
    // the XML one refused just above. Once the entry is in, the catalog no longer counts as empty.
    EXPECT_EQ(xmlACatalogAdd(s, X("SYSTEM"), X("urn:a"), X("file:///a")), 0);
    EXPECT_EQ(xmlCatalogIsEmpty(s), 0);
    xmlFreeCatalog(x);
    xmlFreeCatalog(s);
    std::string path = write("one.xml", xmlCatalog("<system systemId='urn:a' uri='file:///a'/>\n"));
    ::xmlCatalog *f = xmlLoadACatalog(path.c_str());
    EXPECT_EQ(xmlCatalogIsEmpty(f), 1);  // not read yet
    // The lookup is needed only to have the file read. Until then the catalog reports itself empty
    // although its file has an entry, so emptiness says what is in memory and not what is on disk.
    xmlFree(xmlACatalogResolveSystem(f, X("urn:a")));
    EXPECT_EQ(xmlCatalogIsEmpty(f), 0);
    xmlFreeCatalog(f);
}

TEST_F(XmlCatalogTest, DeprecatedGettersShareOneBuffer) {
    write("d.xml", xmlCatalog("<system systemId='urn:1' uri='file:///one'/>\n"
                              "<system systemId='urn:2' uri='file:///two'/>\n"
                              "<public publicId='-//P//EN' uri='file:///p'/>\n"));
    ASSERT_EQ(xmlLoadCatalog(dir.file("d.xml").c_str()), 0);
    GenericCapture generic;
    const xmlChar *a = xmlCatalogGetSystem(X("urn:1"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(testsupport::S(a), "file:///one");
    const xmlChar *b = xmlCatalogGetSystem(X("urn:2"));
    // Both calls return the same address, and the text seen through the first pointer has become
    // the second answer. A caller that needs a result beyond the next call has to copy it.
    EXPECT_EQ(a, b);
    EXPECT_EQ(testsupport::S(a), "file:///two");
    EXPECT_EQ(testsupport::S(xmlCatalogGetPublic(X("-//P//EN"))), "file:///p");
    EXPECT_EQ(xmlCatalogGetSystem(X("urn:none")), nullptr);
    // The warnings are printed once per process; this program may have
    // called the getters before, so only their form is checked.
    for (const char *w : {"Use of deprecated xmlCatalogGetSystem() call\n",
                          "Use of deprecated xmlCatalogGetPublic() call\n"}) {
        size_t first = generic.text.find(w);
        if (first != std::string::npos) {
            EXPECT_EQ(generic.text.find(w, first + 1), std::string::npos);
        }
    }
}

TEST_F(XmlCatalogTest, SettingsAndTheirDebugTexts) {
    GenericCapture generic;
    // The call returns the previous level. A negative level is stored as 0, which the next call
    // shows by returning 0 and not -3.
    EXPECT_EQ(xmlCatalogSetDebug(-3), 0);
    EXPECT_EQ(xmlCatalogSetDebug(1), 0);
    EXPECT_EQ(xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_SYSTEM), XML_CATA_PREFER_PUBLIC);
    // Both the NONE value and the out-of-range 7 leave the setting alone and just return it, as
    // the following call, which still reports SYSTEM, confirms. They print nothing either, so the
    // expected text has two preference lines for four calls.
    EXPECT_EQ(xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_NONE), XML_CATA_PREFER_SYSTEM);
    EXPECT_EQ(xmlCatalogSetDefaultPrefer(static_cast<xmlCatalogPrefer>(7)), XML_CATA_PREFER_SYSTEM);
    EXPECT_EQ(xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_PUBLIC), XML_CATA_PREFER_SYSTEM);
    xmlCatalogSetDefaults(XML_CATA_ALLOW_DOCUMENT);
    EXPECT_EQ(xmlCatalogGetDefaults(), XML_CATA_ALLOW_DOCUMENT);
    xmlCatalogSetDefaults(XML_CATA_ALLOW_ALL);
    EXPECT_EQ(generic.take(),
              "Setting catalog preference to SYSTEM\n"
              "Setting catalog preference to PUBLIC\n"
              "Allowing only catalogs from the document\n"
              "Allowing all catalogs\n");

    // Reading a file names the reading thread as the kernel numbers it.
    std::string path = write("t.xml", xmlCatalog("<system systemId='urn:t' uri='file:///t'/>\n"));
    ::xmlCatalog *c = xmlLoadACatalog(path.c_str());
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, X("urn:t"))), "file:///t");
    std::string text = generic.take();
    EXPECT_NE(text.find(std::to_string(gettid()) + " Parsing catalog " + path + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Found system match urn:t, using file:///t\n"), std::string::npos) << text;
    EXPECT_EQ(xmlCatalogSetDebug(0), 1);
    xmlFreeCatalog(c);
}

TEST_F(XmlCatalogTest, LookupsFromEightThreadsAtOnce) {
    std::string entries;
    for (int i = 0; i < 20; i++)
        entries += "<system systemId='urn:t" + std::to_string(i) + "' uri='file:///t" +
                   std::to_string(i) + "'/>\n";
    write("leaf.xml", xmlCatalog(entries));
    write("mid.xml", xmlCatalog("<nextCatalog catalog='leaf.xml'/>\n"));
    write("loop.xml", xmlCatalog("<nextCatalog catalog='loop.xml'/>\n"));
    // Unknown names run into the self-referencing catalog behind the one
    // that answers.
    setenv("XML_CATALOG_FILES", (dir.file("mid.xml") + " " + dir.file("loop.xml")).c_str(), 1);
    // Nothing has used the default catalog so far, so the threads below compete to build it and to
    // read mid.xml and leaf.xml for the first time. That start is where missing locking would most
    // likely show.
    ErrorCapture errors;  // the workers' reports go to their own handlers
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&wrong, t] {
            xmlSetStructuredErrorFunc(nullptr, [](void *, xmlError *) {});
            for (int i = 0; i < 40; i++) {
                // Thread t starts at name t, so the threads ask for different names at the same
                // moment. With 40 rounds over 20 names each thread covers the list twice; for t =
                // 7 and i = 15 the name is 22 % 20 = 2.
                int k = (i + t) % 20;
                std::string want = "file:///t" + std::to_string(k);
                xmlChar *got = xmlCatalogResolveSystem(X(("urn:t" + std::to_string(k)).c_str()));
                if (got == nullptr || want != reinterpret_cast<char *>(got)) wrong++;
                xmlFree(got);
                // An unknown name passes mid.xml and leaf.xml and then runs into loop.xml, which
                // leads back to itself. The recursion guard thus trips in all threads at once, and
                // one thread's depth must not spoil a known lookup in another.
                if (xmlChar *none = xmlCatalogResolveSystem(X("urn:unknown"))) {
                    wrong++;
                    xmlFree(none);
                }
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
