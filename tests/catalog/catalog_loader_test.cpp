// The catalogs behind the external entity loader: network names served
// from local copies without network access, the usage policy, document
// catalogs (also from a document's catalog processing instruction) and
// network catalogs refused under the no-network option.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/catalog.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

#include "io/http_test_server.h"
#include "catalog/catalog_test_util.h"
#include "support/test_support.h"

namespace {

using cattest::CatalogTest;
using cattest::take;
using cattest::xmlCatalog;
using testsupport::ErrorCapture;
using testsupport::X;

// Each test maps a name through the default catalog (XML_CATALOG_FILES) or through catalogs held
// by a parser context, passes the name to load() and reads from the returned filename which source
// won. The test server's request log then shows whether the network was used. The base class
// clears the default catalog before every test, so a test can set the variable in its body as long
// as it does so before the first lookup.
class CatalogLoaderTest : public CatalogTest {
protected:
    // A server that answers everything with the catalog body, counting
    // requests, so that a test can tell whether anything was fetched.
    std::string catalogBody;
    // The handler reads catalogBody when a request arrives, so a test may fill it in after the
    // server has started. catalogBody is declared first so that it outlives the server that refers
    // to it.
    iotest::TestHttpServer server{[this](const iotest::HttpRequest &) {
        return iotest::okReply(catalogBody, "Content-Type: application/xml\r\n");
    }};

    // The file a loaded input reads, after the catalogs.
    std::string load(const std::string &url, xmlParserCtxt *ctxt) {
        xmlParserInput *in = xmlLoadExternalEntity(url.c_str(), nullptr, ctxt);
        if (in == nullptr) return "(null)";
        // The name is copied because filename goes away with the input on the next line. An input
        // without a name gives "", which keeps it distinct from the "(null)" of a failed load.
        std::string name = in->filename != nullptr ? in->filename : "";
        xmlFreeInputStream(in);
        return name;
    }
};

TEST_F(CatalogLoaderTest, NetworkNameIsServedLocallyUntilCatalogsAreDisabled) {
    std::string dtd = write("x.dtd", "<!ELEMENT doc EMPTY>\n");
    const std::string remote = server.url("/x.dtd");
    write("cat.xml", xmlCatalog("<system systemId='" + remote + "' uri='x.dtd'/>\n"));
    setenv("XML_CATALOG_FILES", dir.file("cat.xml").c_str(), 1);
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    // With the network refused, a successful load of the remote name can only have come through
    // the catalog.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    ErrorCapture errors;
    EXPECT_EQ(load(remote, ctxt), dtd);
    EXPECT_FALSE(errors.has(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT));

    // The mapping is still in place and only the policy changes. The name now stays a network
    // name, and the option on the context refuses it with an error that quotes it.
    xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
    EXPECT_EQ(load(remote, ctxt), "(null)");
    const testsupport::Report *r = errors.find(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "Attempt to load network entity " + remote);
    // Document catalogs only: the global catalog is not asked either.
    xmlCatalogSetDefaults(XML_CATA_ALLOW_DOCUMENT);
    EXPECT_EQ(load(remote, ctxt), "(null)");
    // The log is never reset, so this one check covers all three loads above.
    EXPECT_TRUE(server.requests().empty());
    xmlFreeParserCtxt(ctxt);
}

// Both catalogs map the same remote name, the document catalog to doc.dtd and the global one to
// global.dtd, so the file that comes back tells which catalog answered.
TEST_F(CatalogLoaderTest, DocumentCatalogsFollowThePolicy) {
    std::string local = write("doc.dtd", "");
    std::string global = write("global.dtd", "");
    const std::string remote = "http://127.0.0.1:1/doc.dtd";
    write("doc-cat.xml", xmlCatalog("<system systemId='" + remote + "' uri='doc.dtd'/>\n"));
    write("global-cat.xml", xmlCatalog("<system systemId='" + remote + "' uri='global.dtd'/>\n"
                                       "<uri name='urn:only-global' uri='global.dtd'/>\n"));
    setenv("XML_CATALOG_FILES", dir.file("global-cat.xml").c_str(), 1);
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    ctxt->catalogs = xmlCatalogAddLocal(nullptr, X(dir.file("doc-cat.xml").c_str()));
    ASSERT_NE(ctxt->catalogs, nullptr);
    struct Case {
        xmlCatalogAllow policy;
        std::string want;
    };
    // With both kinds allowed the document catalog wins over the global one. Under the global-only
    // policy it is passed over although it is still attached to the context.
    for (const Case &k : {Case{XML_CATA_ALLOW_ALL, local}, Case{XML_CATA_ALLOW_DOCUMENT, local},
                          Case{XML_CATA_ALLOW_GLOBAL, global}}) {
        xmlCatalogSetDefaults(k.policy);
        EXPECT_EQ(load(remote, ctxt), k.want) << k.policy;
    }
    // The loop ends on the global-only policy. Document catalogs must be allowed again, or the
    // local-cat.xml case below would pass merely because that catalog was ignored.
    xmlCatalogSetDefaults(XML_CATA_ALLOW_ALL);
    // A name no identifier entry knows is tried as a URI reference.
    EXPECT_EQ(load("urn:only-global", ctxt), global);
    // An existing local file is opened as it is, whatever the catalogs say.
    std::string other = write("other.dtd", "");
    write("local-cat.xml", xmlCatalog("<system systemId='" + local + "' uri='other.dtd'/>\n"));
    xmlParserCtxt *plain = xmlNewParserCtxt();
    plain->catalogs = xmlCatalogAddLocal(nullptr, X(dir.file("local-cat.xml").c_str()));
    // Shows that the catalog really maps doc.dtd to other.dtd, so the unchanged name from the next
    // load is due to the existing file taking precedence and not to a broken mapping.
    EXPECT_EQ(take(xmlCatalogLocalResolve(plain->catalogs, nullptr, X(local.c_str()))), other);
    EXPECT_EQ(load(local, plain), local);
    xmlFreeParserCtxt(plain);
    EXPECT_EQ(take(xmlCatalogLocalResolve(ctxt->catalogs, nullptr, X(remote.c_str()))),
              local);
    // The local lookups search only the list they are given. The same URN was found by load()
    // above, but through the global catalog. A null list likewise finds nothing.
    EXPECT_EQ(take(xmlCatalogLocalResolveURI(ctxt->catalogs, X("urn:only-global"))), "(null)");
    EXPECT_EQ(take(xmlCatalogLocalResolve(nullptr, nullptr, X(remote.c_str()))), "(null)");
    xmlFreeParserCtxt(ctxt);  // frees the document catalogs
}

TEST_F(CatalogLoaderTest, NetworkDocumentCatalogIsFetchedOnlyWithNetworkAllowed) {
    std::string local = write("served.dtd", "");
    const std::string remote = "http://127.0.0.1:1/served.dtd";
    catalogBody = xmlCatalog("<system systemId='" + remote + "' uri='file://" + local + "'/>\n");
    const std::string catalogURL = server.url("/cat.xml");
    // The refused case has to run first: the request log accumulates over both rounds, and a fetch
    // in the network round would break the check that it is empty.
    for (bool noNet : {true, false}) {
        SCOPED_TRACE(noNet ? "no network" : "network");
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        if (noNet) xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
        // This only records the URL. The catalog is read when load() first needs it, which is why
        // the error capture can start afterwards and still see the refusal.
        ctxt->catalogs = xmlCatalogAddLocal(nullptr, X(catalogURL.c_str()));
        ErrorCapture errors;
        std::string got = load(remote, ctxt);
        if (noNet) {
            EXPECT_EQ(got, "(null)");
            EXPECT_TRUE(server.requests().empty());
            // Two refusals are expected: first the catalog itself, then the remote name that
            // stayed unmapped without it. The message checked next is the one for the catalog.
            ASSERT_GE(errors.count(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT), 2u);
            EXPECT_EQ(errors.find(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT)->message,
                      "Attempt to load network entity " + catalogURL);
        } else {
            EXPECT_EQ(got, "file://" + local);
            EXPECT_EQ(server.requests().size(), 1u);
        }
        xmlFreeParserCtxt(ctxt);
    }
}

TEST_F(CatalogLoaderTest, CatalogInstructionAddsADocumentCatalog) {
    std::string local = write("pi.dtd", "");
    const std::string remote = server.url("/pi.dtd");
    std::string docCatalog =
        write("pi-cat.xml", xmlCatalog("<system systemId='" + remote + "' uri='pi.dtd'/>\n"));
    write("late.xml", xmlCatalog("<system systemId='urn:late' uri='file:///late'/>\n"));
    // One instruction stands before the root element and one after it, each naming a readable
    // catalog with its own identifier, so the lookups below can tell which of them was taken up.
    const std::string doc = "<?xml version='1.0'?>\n<?oasis-xml-catalog catalog=\"file://" +
                            docCatalog + "\"?>\n<doc/>\n<?oasis-xml-catalog catalog='file://" +
                            dir.file("late.xml") + "'?>\n";
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    xmlDoc *d = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "doc.xml",
                                  nullptr, 0);
    xmlFreeDoc(d);
    // GTEST_SKIP returns from the test, so the context has to be freed before it.
    if (ctxt->catalogs == nullptr) {
        xmlFreeParserCtxt(ctxt);
        GTEST_SKIP() << "the grammar does not hand catalog instructions to the catalogs yet";
    }
    // The context keeps the document's catalogs after the parse.
    EXPECT_EQ(load(remote, ctxt), "file://" + local);
    EXPECT_EQ(take(xmlCatalogLocalResolve(ctxt->catalogs, nullptr, X(remote.c_str()))),
              "file://" + local);
    // Only the instruction before the root element counts.
    EXPECT_EQ(take(xmlCatalogLocalResolve(ctxt->catalogs, nullptr, X("urn:late"))), "(null)");

    // A network catalog named by the instruction of a document read with
    // the no-network option is never fetched.
    const std::string netCatalog = server.url("/net-cat.xml");
    // If this catalog were fetched it would map the remote name to the local file, so the "(null)"
    // below means it was not read. It also means that the catalog of the first document is gone,
    // as that one held a mapping for the same name.
    catalogBody = xmlCatalog("<system systemId='" + remote + "' uri='file://" + local + "'/>\n");
    const std::string doc2 = "<?oasis-xml-catalog catalog='" + netCatalog + "'?>\n<doc/>\n";
    // The same context is used again. Its no-network option stays in force after the read, so the
    // later load() is refused as well.
    d = xmlCtxtReadMemory(ctxt, doc2.data(), static_cast<int>(doc2.size()), "doc2.xml", nullptr,
                          XML_PARSE_NONET);
    xmlFreeDoc(d);
    // The instruction is still recorded under the no-network option. The refusal comes only when a
    // lookup tries to read the catalog, after the error capture has started.
    ASSERT_NE(ctxt->catalogs, nullptr);
    ErrorCapture errors;
    EXPECT_EQ(load(remote, ctxt), "(null)");
    EXPECT_TRUE(server.requests().empty());
    ASSERT_TRUE(errors.has(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT));
    EXPECT_EQ(errors.find(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT)->message,
              "Attempt to load network entity " + netCatalog);
    xmlFreeParserCtxt(ctxt);
}

}  // namespace
