// The DOCTYPE, internal and external subsets, conditional sections,
// parameter-entity references and the NOTATION and ENTITY declarations,
// checked against the exact events and reports they produce.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "parser/dtd_recorder.h"
#include "parser/grammar_internal.h"
#include <ostrel2/tree.h>

using dtdtest::DtdRun;

namespace {

using Log = std::vector<std::string>;

// Feeds short pieces of DTD text to the parser and compares what it delivers with what is
// expected, mostly as lines of text. A test builds a DtdRun around its input, starts one parsing
// call on it, and then reads the recorder's log, where a declaration shows as a name with its
// arguments and a report as err(...), or the state left in the parser context. The log fills while
// parsing, so options and prepared entities have to be in place before that call and the checks
// come after it. Two tables share this case type, one for whole DOCTYPEs and one for the text of
// an external subset; the later tests examine default attributes, entity boundaries, file loading
// and recovery.
struct Case {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char *name;
    // A document starting at its DOCTYPE in the first table, but the bare text of an external
    // subset in the second.
    const char *doc;
    // The complete log in order: an extra, missing or swapped line fails the case.
    Log log;
    const char *rest;  // what follows the DOCTYPE ("" after a halt)
};

class DoctypeTable : public ::testing::TestWithParam<Case> {};

// Two checks together pin the outcome. The log shows what was delivered, and the rest shows how
// far the parser read, which tells an error that only silences later events from one that stops
// the parser.
TEST_P(DoctypeTable, EventsAndReports) {
    const Case &c = GetParam();
    DtdRun run(c.doc);
    // The later steps use the context, so a failed setup has to end the test here.
    ASSERT_NE(run.ctxt, nullptr);
    run.doctype();
    EXPECT_EQ(run.rec.log, c.log);
    EXPECT_EQ(run.rest(), c.rest);
}

// The second argument of entityDecl follows the kind of declaration: 1 for an internal general
// entity, 2 for an external one, 4 and 5 for internal and external parameter entities. After most
// err lines the following declarations leave no event although reading goes on to the "X"; with an
// undefined %nope; and no external subset, e is never declared. The colon reports and the warning
// for %nope; with an external subset let events continue. In values, character references are
// replaced and general ones kept: 'a&#x42;&#67;&amp;&other;' gives aBC&amp;&other;.
const Case kDoctypeCases[] = {
    {"NoSubset", "<!DOCTYPE doc><doc/>", {"internalSubset(doc,NULL,NULL)"}, "<doc/>"},
    {"SystemAndPublic",
     "<!DOCTYPE doc PUBLIC '-//A//B' \"d.dtd\" ><doc/>",
     {"internalSubset(doc,-//A//B,d.dtd)"},
     "<doc/>"},
    {"NotationsAndEntities",
     "<!DOCTYPE d [\n"
     "<!NOTATION gif PUBLIC 'image/gif'>\n"
     "<!NOTATION png SYSTEM 'png.exe'>\n"
     "<!NOTATION jpg PUBLIC 'image/jpeg' 'jpg.exe'>\n"
     "<!ENTITY e 'text'>\n"
     "<!ENTITY x SYSTEM 'x.xml'>\n"
     "<!ENTITY u SYSTEM 'u.gif' NDATA gif>\n"
     "<!ENTITY % p 'pe'>\n"
     "<!ENTITY % q PUBLIC 'pub' 'q.ent'>\n"
     "<!-- c --><?pi data?>\n"
     "]>X",
     {"internalSubset(d,NULL,NULL)", "notationDecl(gif,image/gif,NULL)",
      "notationDecl(png,NULL,png.exe)", "notationDecl(jpg,image/jpeg,jpg.exe)",
      "entityDecl(e,1,NULL,NULL,text)", "entityDecl(x,2,NULL,x.xml,NULL)",
      "unparsedEntityDecl(u,NULL,u.gif,gif)", "entityDecl(p,4,NULL,NULL,pe)",
      "entityDecl(q,5,pub,q.ent,NULL)", "comment( c )", "pi(pi,data)"},
     "X"},
    {"ParameterEntityBetweenDeclarations",
     "<!DOCTYPE d [<!ENTITY % decl '<!ENTITY inner \"v\">'> %decl; <!ENTITY after 'a'>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(decl,4,NULL,NULL,<!ENTITY inner \"v\">)",
      "entityDecl(inner,1,NULL,NULL,v)", "entityDecl(after,1,NULL,NULL,a)"},
     "X"},
    {"CharacterReferencesInEntityValues",
     "<!DOCTYPE d [<!ENTITY e 'a&#x42;&#67;&amp;&other;'>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(e,1,NULL,NULL,aBC&amp;&other;)"},
     "X"},
    {"UndefinedParameterEntityWithoutExternalSubset",
     "<!DOCTYPE d [%nope;<!ENTITY e 'v'>]>X",
     {"internalSubset(d,NULL,NULL)", "err(1,26,PEReference: %nope; not found)"},
     "X"},
    {"UndefinedParameterEntityWithExternalSubsetIsAWarning",
     "<!DOCTYPE d SYSTEM 'd.dtd' [%nope;<!ENTITY e 'v'>]>X",
     {"internalSubset(d,NULL,d.dtd)", "err(1,27,PEReference: %nope; not found)",
      "entityDecl(e,1,NULL,NULL,v)"},
     "X"},
    {"GeneralEntityNamedAsParameterEntity",
     "<!DOCTYPE d [<!ENTITY % p 'x'>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(p,4,NULL,NULL,x)"},
     "X"},
    {"ParameterReferenceInsideMarkupOfTheInternalSubset",
     "<!DOCTYPE d [<!ENTITY % m '(a)'><!ELEMENT d %m;>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(m,4,NULL,NULL,(a))",
      "err(1,21,PEReference: forbidden within markup decl in internal subset)",
      "err(1,1,xmlParseInternalSubset: error detected in Markup declaration)"},
     ""},
    {"ParameterReferenceInAnInternalEntityValue",
     "<!DOCTYPE d [<!ENTITY % m 'x'><!ENTITY e '%m;'>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(m,4,NULL,NULL,x)",
      "err(1,88,PEReferences forbidden in internal subset)"},
     "X"},
    {"PercentNotStartingAReference",
     "<!DOCTYPE d [<!ENTITY e '50% off'>]>X",
     {"internalSubset(d,NULL,NULL)",
      "err(1,87,EntityValue: '%' forbidden except for entities references)"},
     "X"},
    {"FragmentInParameterEntitySystemId",
     "<!DOCTYPE d [<!ENTITY % p SYSTEM 'p.ent#frag'>]>X",
     {"internalSubset(d,NULL,NULL)", "err(1,92,Fragment not allowed)"},
     "X"},
    {"ColonInNames",
     "<!DOCTYPE d [<!ENTITY a:b 'v'><!NOTATION n:o SYSTEM 's'>]>X",
     {"internalSubset(d,NULL,NULL)", "err(3,205,colons are forbidden from entities names 'a:b')",
      "entityDecl(a:b,1,NULL,NULL,v)",
      "err(3,205,colons are forbidden from notation names 'n:o')", "notationDecl(n:o,NULL,s)"},
     "X"},
    {"EntityWithoutClosingBracketHalts",
     "<!DOCTYPE d [<!ENTITY e 'v' junk><!ENTITY f 'w'>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(e,1,NULL,NULL,v)",
      "err(1,37,xmlParseEntityDecl: entity e not terminated)"},
     ""},
    {"UnknownConstructHalts",
     "<!DOCTYPE d [<!ENTITY e 'v'> junk <!ENTITY f 'w'>]>X",
     {"internalSubset(d,NULL,NULL)", "entityDecl(e,1,NULL,NULL,v)",
      "err(1,1,xmlParseInternalSubset: error detected in Markup declaration)"},
     ""},
    {"MissingSpaces",
     "<!DOCTYPE d [<!NOTATION n SYSTEM's'>]>X",
     {"internalSubset(d,NULL,NULL)", "err(1,65,Space required after 'SYSTEM')"},
     "X"},
    {"MissingSpaceAfterPercent",
     "<!DOCTYPE d [<!ENTITY %p 'x'>]>X",
     {"internalSubset(d,NULL,NULL)", "err(1,65,Space required after '%')"},
     "X"},
    {"MissingDoctypeName",
     "<!DOCTYPE >X",
     {"err(1,68,xmlParseDocTypeDecl : no DOCTYPE name !)"},
     "X"},
};

INSTANTIATE_TEST_SUITE_P(Dtd, DoctypeTable, ::testing::ValuesIn(kDoctypeCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A separate fixture type lets the same Case type run through a different entry point and a
// different reading of the rest field.
class ExternalSubsetTable : public ::testing::TestWithParam<Case> {};

// Conditional sections and parameter entities inside declarations are handled here, unlike in an
// internal subset. In the nested case a, e and f are declared, while b, c and d are dropped: the
// INCLUDE inside the IGNORE is only counted to find the matching end. In the value case p becomes
// "x&", so 'a%p;b' gives "ax&b" and '%p;%p;' gives "x&x&". An external entity that is not loaded
// makes the value NULL, yet the declaration after it is still delivered.
TEST_P(ExternalSubsetTable, EventsAndReports) {
    const Case &c = GetParam();
    DtdRun run(c.doc);
    ASSERT_NE(run.ctxt, nullptr);
    run.externalSubset();
    EXPECT_EQ(run.rec.log, c.log);
    // The field works as a flag here: any text other than "halted" means the parser must not have
    // stopped. The conversion to std::string makes this a comparison of characters, not of
    // pointers. An unfinished INCLUDE halts, whereas an unfinished IGNORE is only reported.
    EXPECT_EQ(run.halted(), std::string(c.rest) == "halted");
}

// The rest field reads "halted" where the subset must stop the parser.
const Case kExternalCases[] = {
    {"TextDeclarationAndDeclarations",
     "<?xml version='1.0' encoding='UTF-8'?>\n<!ENTITY e 'v'>\n<!NOTATION n SYSTEM 's'>\n",
     {"entityDecl(e,1,NULL,NULL,v)", "notationDecl(n,NULL,s)"},
     ""},
    {"IncludeAndIgnoreNested",
     "<![INCLUDE[ <!ENTITY a '1'> <![ IGNORE [ <!ENTITY b '2'> <![INCLUDE[ <!ENTITY c '3'> ]]> "
     "<!ENTITY d '4'> ]]> <![INCLUDE[<!ENTITY e '5'>]]> ]]>\n<!ENTITY f '6'>",
     {"entityDecl(a,1,NULL,NULL,1)", "entityDecl(e,1,NULL,NULL,5)",
      "entityDecl(f,1,NULL,NULL,6)"},
     ""},
    {"IgnoreSkipsMarkupThatWouldBeMalformed",
     "<![IGNORE[ <!ELEMENT broken (a, b | c)> <![ junk ]]> ]]><!ENTITY after 'x'>",
     {"entityDecl(after,1,NULL,NULL,x)"},
     ""},
    {"UnknownKeyword",
     "<![FOO[ <!ENTITY a '1'> ]]>",
     {"err(1,95,conditional section INCLUDE or IGNORE keyword expected)"},
     "halted"},
    {"MissingBracket",
     "<![INCLUDE <!ENTITY a '1'> ]]>",
     {"err(1,83,XML conditional section '[' expected)"},
     "halted"},
    {"UnfinishedIgnore",
     "<![IGNORE[ <!ENTITY a '1'>",
     {"err(1,59,XML conditional section not closed)"},
     ""},
    {"UnfinishedInclude",
     "<![INCLUDE[ <!ENTITY a '1'>",
     {"entityDecl(a,1,NULL,NULL,1)", "err(1,60,Content error in the external subset)"},
     "halted"},
    {"StrayText",
     "<!ENTITY a '1'> text",
     {"entityDecl(a,1,NULL,NULL,1)", "err(1,60,Content error in the external subset)"},
     "halted"},
    {"ParameterEntitiesInEntityValues",
     "<!ENTITY % p 'x&#38;'>\n<!ENTITY e 'a%p;b'>\n<!ENTITY % q '%p;%p;'>",
     {"entityDecl(p,4,NULL,NULL,x&)", "entityDecl(e,1,NULL,NULL,ax&b)",
      "entityDecl(q,4,NULL,NULL,x&x&)"},
     ""},
    {"UnloadedExternalParameterEntityInAValue",
     "<!ENTITY % ext SYSTEM 'ext.ent'>\n<!ENTITY e 'a%ext;b'>\n<!ENTITY f 'after'>",
     {"entityDecl(ext,5,NULL,ext.ent,NULL)",
      "err(1,104,not validating will not read content for PE entity ext)",
      "entityDecl(e,1,NULL,NULL,NULL)", "entityDecl(f,1,NULL,NULL,after)"},
     ""},
    {"ParameterEntitiesInsideAndBetweenDeclarations",
     "<!ENTITY % m '(a|b)*'>\n<!ENTITY % decl '<!ENTITY x \"y\">'>\n"
     "<!ELEMENT e %m;>\n%decl;\n<!ATTLIST e %attr;>",
     {"entityDecl(m,4,NULL,NULL,(a|b)*)", "entityDecl(decl,4,NULL,NULL,<!ENTITY x \"y\">)",
      "elementDecl(e,4,(a|b)*)", "entityDecl(x,1,NULL,NULL,y)",
      // Earlier references make an unknown one a warning.
      "err(1,27,PEReference: %attr; not found)"},
     ""},
    {"IncludeOpenedAndClosedInDifferentEntities",
     "<!ENTITY % open '<![INCLUDE['>\n<!ENTITY % close ']]>'>\n%open; <!ENTITY z 'z'> %close;",
     {"entityDecl(open,4,NULL,NULL,<![INCLUDE[)", "entityDecl(close,4,NULL,NULL,]]>)",
      "entityDecl(z,1,NULL,NULL,z)",
      "err(1,90,All markup of the conditional section is not in the same entity)"},
     ""},
    {"UndefinedParameterEntityInAValue",
     "<!ENTITY e 'a%nope;b'>",
     {"err(1,26,PEReference: %nope; not found)"},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Dtd, ExternalSubsetTable, ::testing::ValuesIn(kExternalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A default declared in external markup carries the "external" marker in
// the defaulted-attributes record (two counts, then five words a default).
TEST(DtdExternalSubset, DefaultsCarryTheExternalMarker) {
    // Covers both shapes of name and value: a prefixed attribute with a plain CDATA default, and
    // an unprefixed one whose tokenized type makes the blanks around its value disappear.
    DtdRun run("<!ATTLIST p:e p:a CDATA 'v' b NMTOKEN ' t '>");
    // Chosen before the subset is read, because the defaults are recorded while the declarations
    // are parsed.
    run.sax2();
    run.externalSubset();
    ASSERT_NE(run.ctxt->attsDefault, nullptr);
    // The record belongs to the element and is keyed by local name first and prefix second, so p:e
    // is looked up as "e", "p".
    auto *d = static_cast<xmlDefAttrs *>(
        xmlHashLookup2(run.ctxt->attsDefault, dtdtest::X("e"), dtdtest::X("p")));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nbAttrs, 2);
    EXPECT_GE(d->maxAttrs, 2);
    // One flat array with five slots a default: local name, prefix, start of the value, end of the
    // value, external marker. The first default fills slots 0 to 4 and the second starts at slot
    // 5, so v[7] is the start of b's value.
    const xmlChar **v = d->values;
    EXPECT_EQ(dtdtest::str(v[0]), "a");
    EXPECT_EQ(dtdtest::str(v[1]), "p");
    // The length comes from the end pointer minus the start pointer, here 1 for "v".
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v[2]),
                          static_cast<size_t>(v[3] - v[2])),
              "v");
    EXPECT_EQ(dtdtest::str(v[4]), "external");
    EXPECT_EQ(dtdtest::str(v[5]), "b");
    // An attribute without a prefix has a null pointer in this slot, not an empty string.
    EXPECT_EQ(v[6], nullptr);
    EXPECT_EQ(dtdtest::str(v[7]), "t");  // normalised before it is recorded
    // Names and values are interned in the context's dictionary.
    EXPECT_EQ(v[0], xmlDictLookup(run.ctxt->dict, dtdtest::X("a"), -1));
    // Compares addresses, not text. The dictionary hands back one pointer for equal strings, so a
    // separately allocated copy of "v" would fail even though it reads the same. The length -1
    // asks the lookup to measure the string itself.
    EXPECT_EQ(v[2], xmlDictLookup(run.ctxt->dict, dtdtest::X("v"), -1));
}

// The record grows as declarations add defaults: every entry survives the
// moves and stays reachable through the record, and each one is applied.
TEST(DtdExternalSubset, ManyDefaultsSurviveTheRecordGrowing) {
    constexpr int kCount = 37;
    std::string decl = "<!ATTLIST e";
    // Numbers each name and value alike, a0 with 'v0' up to a36 with 'v36', so an entry that is
    // lost, repeated or out of place shows up by its index.
    for (int i = 0; i < kCount; i++)
        decl += " a" + std::to_string(i) + " CDATA 'v" + std::to_string(i) + "'";
    decl += ">";
    DtdRun run(decl.c_str());
    run.sax2();
    run.externalSubset();
    ASSERT_NE(run.ctxt->attsDefault, nullptr);
    // The element has no prefix, so the second key is null.
    auto *d = static_cast<xmlDefAttrs *>(
        xmlHashLookup2(run.ctxt->attsDefault, dtdtest::X("e"), nullptr));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nbAttrs, kCount);
    EXPECT_GE(d->maxAttrs, kCount);
    // The entries' address is worked out afresh from the record. A values pointer left over from
    // before the record moved would differ from it.
    EXPECT_EQ(d->values, ostrel2::grammar::defAttrsEntries(d));
    for (int i = 0; i < kCount; i++) {
        // Steps by the five slots of a default: entry 36, the last, starts at slot 180.
        const xmlChar **e = d->values + 5 * i;
        EXPECT_EQ(dtdtest::str(e[0]), "a" + std::to_string(i));
        EXPECT_EQ(e[1], nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(e[2]),
                              static_cast<size_t>(e[3] - e[2])),
                  "v" + std::to_string(i));
    }

    // The same declaration now goes through a complete parse, to show that the defaults reach the
    // element. The tag writes a3 itself, so that value has to win over the default 'v3'.
    std::string doc = "<!DOCTYPE e [" + decl + "]><e a3='x'/>";
    xmlDoc *tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    ASSERT_NE(tree, nullptr);
    xmlNode *root = xmlDocGetRootElement(tree);
    ASSERT_NE(root, nullptr);
    for (int i = 0; i < kCount; i++) {
        const std::string name = "a" + std::to_string(i);
        // Returns an allocated string that the caller owns, hence the xmlFree at the end of each
        // round.
        xmlChar *value = xmlGetProp(root, dtdtest::X(name.c_str()));
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(dtdtest::str(value), i == 3 ? "x" : "v" + std::to_string(i)) << name;
        xmlFree(value);
    }
    xmlFreeDoc(tree);
}

}  // namespace

namespace {

// A declaration begun in a parameter entity's text and finished after it.
TEST(DtdParameterEntities, DeclarationsMustEndInTheEntityTheyStartIn) {
    // In each row the text of p lacks its closing '>', which the subset supplies right after %p;.
    // For the first row the declaration starts in the entity as <!ENTITY a 'v' and ends in the
    // document.
    const struct {
        const char *subset;
        const char *report;
        // The event that must still be delivered despite the report; nullptr means that no event
        // is looked for.
        const char *event;
    } cases[] = {
        {"<!ENTITY % p \"<!ENTITY a 'v'\"> %p;>",
         "err(1,90,Entity declaration doesn't start and stop in the same entity)",
         "entityDecl(a,1,NULL,NULL,v)"},
        {"<!ENTITY % p '<!NOTATION n SYSTEM \"s\"'> %p;>",
         "err(1,90,Notation declaration doesn't start and stop in the same entity)", nullptr},
        {"<!ENTITY % p '<!ELEMENT e EMPTY'> %p;>",
         "err(1,90,Element declaration doesn't start and stop in the same entity)", nullptr},
        {"<!ENTITY % p '<!ATTLIST e a CDATA #IMPLIED'> %p;>",
         "err(1,90,Attribute list declaration doesn't start and stop in the same entity)",
         "attributeDecl(e,a,1,3,NULL,[])"},
    };
    for (const auto &c : cases) {
        DtdRun run(std::string("<!DOCTYPE d [") + c.subset + "]>X");
        run.doctype();
        const auto &log = run.rec.log;
        bool reported = false, delivered = false;
        // Searches the log for single lines instead of comparing all of it, so the declaration of
        // p and other lines do not matter here.
        for (const std::string &l : log) {
            reported |= l == c.report;
            // The null test has to come first, because a std::string must not be compared with a
            // null pointer.
            delivered |= c.event != nullptr && l == c.event;
        }
        EXPECT_TRUE(reported) << c.subset;
        if (c.event != nullptr) {
            EXPECT_TRUE(delivered) << c.subset;
        }
        // The mismatch does not stop the parser: it still reads to the end of the DOCTYPE.
        EXPECT_EQ(run.rest(), "X") << c.subset;
    }
}

TEST(DtdParameterEntities, ExternalEntityReadOnlyWhenAskedFor) {
    // A writable array, since mkstemp replaces the six X characters in place; the path is only
    // valid after that call.
    char path[] = "/tmp/dtdp-pe-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "<?xml version='1.0' encoding='UTF-8'?><!ENTITY inner 'from file'>";
    // The parser opens the file by name, so the whole text has to be written before the first run.
    // The cast matches the signed result of write.
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string doc =
        std::string("<!DOCTYPE d [<!ENTITY % ext SYSTEM '") + path + "'> %ext; <!ENTITY z 'z'>]>X";
    // Without options the external entity is left unread; asking for DTD loading or for entity
    // substitution is each enough to have it read.
    for (int options : {0, static_cast<int>(XML_PARSE_DTDLOAD), static_cast<int>(XML_PARSE_NOENT)}) {
        DtdRun run(doc, options);
        run.doctype();
        bool inner = false;
        for (const std::string &l : run.rec.log) inner |= l == "entityDecl(inner,1,NULL,NULL,from file)";
        EXPECT_EQ(inner, options != 0) << options;
        // The declaration after %ext; must come last in all three runs, so skipping the entity
        // does not silence what follows and reading it returns to the document afterwards.
        EXPECT_EQ(run.rec.log.back(), "entityDecl(z,1,NULL,NULL,z)") << options;
        EXPECT_EQ(run.rest(), "X");
        // The reference is noted in the context even when its file was not read.
        EXPECT_EQ(run.ctxt->hasPErefs, 1);
    }
    // Removed only after the loop, since the runs that load the entity open the file again.
    unlink(path);
}

// Calls the handler directly with the parser state set by hand, because the state alone decides
// between a report and no action. The table leaves the context's external flag untouched; the part
// after it sets the flag.
TEST(DtdParameterEntities, HandlePEReferenceByState) {
    const struct {
        xmlParserInputState state;
        const char *report;  // nullptr: nothing happens
    } cases[] = {
        {XML_PARSER_START, "err(1,19,PEReference in prolog)"},
        {XML_PARSER_PROLOG, "err(1,19,PEReference in prolog)"},
        {XML_PARSER_EPILOG, "err(1,20,PEReference in epilog)"},
        {XML_PARSER_CONTENT, nullptr},
        {XML_PARSER_ATTRIBUTE_VALUE, nullptr},
        {XML_PARSER_DTD, nullptr},  // the document's own internal subset
    };
    for (const auto &c : cases) {
        DtdRun run("%p;");
        // The entity is known, so a row that expects nothing cannot pass merely because the lookup
        // failed.
        run.rec.add("p", XML_INTERNAL_PARAMETER_ENTITY, "text");
        run.ctxt->instate = c.state;
        xmlParserHandlePEReference(run.ctxt);
        if (c.report == nullptr) {
            EXPECT_TRUE(run.rec.log.empty()) << c.state;
        } else {
            EXPECT_EQ(run.rec.log, std::vector<std::string>{c.report}) << c.state;
        }
        // One input means that no entity text was put on top of the document, whether or not
        // something was reported.
        EXPECT_EQ(run.ctxt->inputNr, 1) << c.state;
    }
    // In external markup the reference is expanded; a '%' before a blank
    // (a parameter-entity declaration) is not.
    DtdRun run("%p; % q");
    run.rec.add("p", XML_INTERNAL_PARAMETER_ENTITY, "text");
    run.ctxt->instate = XML_PARSER_DTD;
    // The only difference from the XML_PARSER_DTD row above: with it the same reference is
    // expanded.
    run.ctxt->external = 1;
    xmlParserHandlePEReference(run.ctxt);
    EXPECT_EQ(run.ctxt->inputNr, 2);
    // The rest is read from the entity's input, now on top, so the document's remaining " % q"
    // does not show.
    EXPECT_EQ(run.rest(), "text");
}

}  // namespace

namespace {

// With recovery, events go on after fatal errors: a fragment in a system
// identifier drops a parameter entity but not a general one, and a value
// that failed is still declared (as NULL) for a general entity.
TEST(DtdRecovery, WhichDeclarationsSurviveTheirErrors) {
    // Without the recovery option the tables show only the report for such a fragment or value.
    // The last declaration, ok, has no error and shows that events still arrive after four
    // failures.
    DtdRun run(
        "<!DOCTYPE d [<!ENTITY % p SYSTEM 'p.ent#f'><!ENTITY g SYSTEM 'g.xml#f'>"
        "<!ENTITY bad '50%'><!ENTITY % pbad '50%'><!ENTITY ok 'v'>]>X",
        XML_PARSE_RECOVER);
    run.doctype();
    // Both fragment reports read alike, so their order tells them apart: the first belongs to p,
    // which gets no event, and the second to g, which is declared with its identifier unchanged.
    // In the same way bad is followed by its NULL declaration, while pbad leaves nothing but its
    // report.
    EXPECT_EQ(run.rec.log,
              (std::vector<std::string>{
                  "internalSubset(d,NULL,NULL)", "err(1,92,Fragment not allowed)",
                  "err(1,92,Fragment not allowed)", "entityDecl(g,2,NULL,g.xml#f,NULL)",
                  "err(1,87,EntityValue: '%' forbidden except for entities references)",
                  "entityDecl(bad,1,NULL,NULL,NULL)",
                  "err(1,87,EntityValue: '%' forbidden except for entities references)",
                  "entityDecl(ok,1,NULL,NULL,v)"}));
    EXPECT_EQ(run.rest(), "X");
}

}  // namespace
