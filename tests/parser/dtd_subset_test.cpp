// The DOCTYPE, internal and external subsets, conditional sections,
// parameter-entity references and the NOTATION and ENTITY declarations,
// checked against the exact events and reports they produce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtd_recorder.h"

using dtdtest::DtdRun;

namespace {

using Log = std::vector<std::string>;

struct Case {
    const char *name;
    const char *doc;
    Log log;
    const char *rest;  // what follows the DOCTYPE ("" after a halt)
};

class DoctypeTable : public ::testing::TestWithParam<Case> {};

TEST_P(DoctypeTable, EventsAndReports) {
    const Case &c = GetParam();
    DtdRun run(c.doc);
    ASSERT_NE(run.ctxt, nullptr);
    run.doctype();
    EXPECT_EQ(run.rec.log, c.log);
    EXPECT_EQ(run.rest(), c.rest);
}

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
    {"MissingDoctypeName",
     "<!DOCTYPE >X",
     {"err(1,68,xmlParseDocTypeDecl : no DOCTYPE name !)"},
     "X"},
};

INSTANTIATE_TEST_SUITE_P(Dtd, DoctypeTable, ::testing::ValuesIn(kDoctypeCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
