// A table of documents with internal DTD subsets, valid and invalid, shared
// by the pull reader's validation tests and the outside oracle that checks
// the verdicts.
#ifndef OSTREL2_TESTS_SUPPORT_DTD_CASES_H
#define OSTREL2_TESTS_SUPPORT_DTD_CASES_H

namespace testsupport {

// Pairs small self-contained documents with the verdict a validating parser must reach, as
// constant data that a consumer walks entry by entry. Each document carries its whole DTD in its
// own DOCTYPE, so no entry needs an outside file. Many entries stand beside a near twin that
// differs in one detail, which ties a wrong verdict to one rule.
struct DtdCase {
    // Distinct within the table and made of letters only, which GoogleTest also requires of a
    // parameterized test's suffix (it allows digits and underscores too).
    const char *name;
    // Adjacent literals join with nothing between them, so splitting a document over source lines
    // adds no blank text to it.
    const char *doc;
    // Judges validity alone: the false entries are still well-formed, so a parser that does not
    // validate accepts them.
    bool valid;
};

// Some verdicts need more than one look at a child list. DanglingReference can be settled only at
// the document's end, since an ID may follow its IDREF. In NestedEntityContentInvalid, e expands
// to f and f to an empty a; r accepts a, but a lacks its b, so the fault shows only two expansions
// deep.
inline constexpr DtdCase kDtdCases[] = {
    {"SequenceComplete",
     "<!DOCTYPE r [<!ELEMENT r (a,b)><!ELEMENT a (#PCDATA)><!ELEMENT b EMPTY>]>"
     "<r><a>t</a><b/></r>",
     true},
    {"MissingRequiredChild",
     "<!DOCTYPE r [<!ELEMENT r (a,b)><!ELEMENT a (#PCDATA)><!ELEMENT b EMPTY>]>"
     "<r><a>t</a></r>",
     false},
    {"ChildOutOfOrder",
     "<!DOCTYPE r [<!ELEMENT r (a,b)><!ELEMENT a (#PCDATA)><!ELEMENT b EMPTY>]>"
     "<r><b/><a>t</a></r>",
     false},
    {"UndeclaredElement", "<!DOCTYPE r [<!ELEMENT r ANY>]><r><u/></r>", false},
    {"TextInElementContent",
     "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r><a/>words<a/></r>", false},
    {"BlankInElementContent",
     "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r>\n  <a/>\n  <a/>\n</r>", true},
    {"ContentInEmpty", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r>x</r>", false},
    {"MixedContent",
     "<!DOCTYPE r [<!ELEMENT r (#PCDATA|a)*><!ELEMENT a (#PCDATA)>]><r>x<a>y</a>z<a/></r>",
     true},
    {"MixedContentWrongChild",
     "<!DOCTYPE r [<!ELEMENT r (#PCDATA|a)*><!ELEMENT a (#PCDATA)><!ELEMENT b EMPTY>]>"
     "<r>x<b/></r>",
     false},
    {"RequiredAttributeMissing",
     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r id CDATA #REQUIRED>]><r/>", false},
    {"EnumeratedAttribute",
     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r k (x|y) 'x'>]><r k='y'/>", true},
    {"EnumeratedAttributeOutside",
     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r k (x|y) 'x'>]><r k='z'/>", false},
    {"IdAndReference",
     "<!DOCTYPE r [<!ELEMENT r (e)*><!ELEMENT e EMPTY>"
     "<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED>]><r><e id='a'/><e ref='a'/></r>",
     true},
    {"DanglingReference",
     "<!DOCTYPE r [<!ELEMENT r (e)*><!ELEMENT e EMPTY>"
     "<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED>]><r><e id='a'/><e ref='b'/></r>",
     false},
    {"RootNameDiffers", "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT s ANY>]><s/>", false},
    {"ChoiceAndRepetition",
     "<!DOCTYPE r [<!ELEMENT r ((a|b)+,c?)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
     "<!ELEMENT c EMPTY>]><r><b/><a/><b/><c/></r>",
     true},
    {"NestedMissingChild",
     "<!DOCTYPE r [<!ELEMENT r (s)+><!ELEMENT s (t,u)><!ELEMENT t EMPTY><!ELEMENT u EMPTY>]>"
     "<r><s><t/><u/></s><s><t/></s><s><t/><u/></s></r>",
     false},
    {"EntityContentValid",
     "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY><!ENTITY e '<a/><a/>'>]><r>&e;<a/>&e;</r>",
     true},
    {"EntityContentInvalid",
     "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY><!ELEMENT c EMPTY>"
     "<!ENTITY e '<a/><c/>'>]><r>&e;</r>",
     false},
    {"NestedEntityContentInvalid",
     "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a (b)><!ELEMENT b EMPTY>"
     "<!ENTITY f '<a/>'><!ENTITY e '&f;'>]><r>&e;</r>",
     false},
};

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_DTD_CASES_H
