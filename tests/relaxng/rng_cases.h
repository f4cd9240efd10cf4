// The (schema, instance, verdict, reports) cases of tree validation, over
// every pattern kind, shared by the tests that validate the same pairs in
// other ways (push calls, the pull reader): their verdicts must be the
// tree's.
#ifndef OSTREL2_TESTS_RELAXNG_RNG_CASES_H
#define OSTREL2_TESTS_RELAXNG_RNG_CASES_H

#include <string>
#include <vector>

namespace rngtest {

// An element pattern with the structure namespace declared on it; content
// continues the start tag.
inline std::string el(const std::string &content) {
    // The string is left inside the start tag, so content has to bring the remaining attributes,
    // the closing bracket, the children and the end tag. Content that starts with an attribute
    // also needs its own leading blank, as in el(" name='r'>..."). Content that opens with the
    // bracket itself gives an element without a name attribute, whose name class is then its first
    // child, as in the anyName case below.
    return "<element xmlns='http://relaxng.org/ns/structure/1.0'" + content;
}

// Start refers to d, whose alternatives are the element e and, through n, notAllowed. The content
// of e is d2, which is either the element x or d again. The cycle passes through e, so it is a
// legal recursion, and the language is one x wrapped in one or more e. An e without children is
// therefore invalid, while x inside two nested e elements is valid. Two cases at the end of the
// table use exactly these instances.
inline const std::string kCycleBesideNotAllowed =
    "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><ref name='d'/></start>"
    "<define name='n'><notAllowed/></define><define name='d'><choice><element name='e'><ref "
    "name='d2'/></element><ref name='n'/></choice></define><define name='d2'><choice><element "
    "name='x'><empty/></element><ref name='d'/></choice></define></grammar>";

// Grammars whose defines each refer twice to the define one level down,
// levels deep, the last level being the leaf pattern: a validator that
// walks shared defines afresh takes 2^levels walks. With unfolded, every
// reference gets a define of its own (2^levels of them at the bottom), so
// that nothing is shared: the same language, walked the naive way.
enum class Shared {
    // With a leaf that matches one element, every level doubles the longest match: three levels
    // accept from zero to eight leaves in a row. Which of the references took a given leaf is
    // ambiguous.
    kOptionalPair,       // optional{ref}, optional{ref}
    // Both alternatives lead to the same language, and the loop may also end at once. From one
    // level on, any number of leaves matches, so a failing instance invites a validator to try
    // every combination.
    kRepeatedChoice,     // zeroOrMore{choice{ref, ref}}
    // The trailing reference can't be skipped. With a leaf element a, the content is any mixture
    // of a and b that ends in a, and the loop has to give back the last a it could have taken.
    kRepeatedThenRef,    // zeroOrMore{choice{ref, element b}}, ref
    // A level puts one x behind what the level below matches, or one y before it, or adds nothing.
    // The match is a run of y, the leaf and a run of x, with at most as many y and x together as
    // there are levels.
    kChoiceOfSequences,  // choice{group{ref, element x}, group{element y, ref}, ref}
};

// Builds the text level by level: each round writes the defines of one level and gathers the names
// that the next round has to write. With two levels, the shared form has the defines d0, d1 and
// d2, while the unfolded one has seven: d0, then d0_0 and d0_1, then the four from d0_0_0 to
// d0_1_1. The unfolded text doubles with every level, so levels must stay small there. The leaf is
// the text of a pattern and is copied into each define of the bottom level.
inline std::string sharedDefines(Shared shape, int levels, const std::string &leaf,
                                 bool unfolded = false) {
    // The start refers to d0 whatever the arguments are, so a define of that name has to follow.
    // It is the one name the list below begins with.
    std::string out =
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element name='r'><ref "
        "name='d0'/></element></start>";
    // One define per (level, path) when unfolded, per level otherwise.
    std::vector<std::string> names = {"d0"};
    // At the head of round i, names holds the defines already referred to but not yet written: one
    // when shared, 2^i when unfolded. With levels 0 no round runs, and d0 itself becomes the leaf.
    for (int i = 0; i < levels; i++) {
        std::vector<std::string> below;
        for (const std::string &name : names) {
            // Unfolded names record the path taken from d0: the two references in d0_1 go to
            // d0_1_0 and d0_1_1. The added digit keeps the names of a level distinct, so no two
            // defines merge. When shared, the name depends on the level alone.
            std::string first = unfolded ? name + "_0" : "d" + std::to_string(i + 1);
            // When shared, the second reference repeats the first name, which is what makes the
            // define below shared.
            std::string second = unfolded ? name + "_1" : first;
            if (unfolded) {
                below.push_back(first);
                below.push_back(second);
            } else if (below.empty()) {
                // The name is listed once although the body refers to it more than once. Listing
                // it again would write two defines of the same name in the next round.
                below.push_back(first);
            }
            // A reference may stand before its define in a grammar, so the names can be used here
            // although their defines are written a round later, or after the loop for the last
            // level.
            auto ref = [](const std::string &n) { return "<ref name='" + n + "'/>"; };
            std::string body;
            // The switch covers every enumerator of Shared. A new shape needs a case here,
            // otherwise its defines would be written with an empty body.
            switch (shape) {
            case Shared::kOptionalPair:
                body = "<optional>" + ref(first) + "</optional><optional>" + ref(second) +
                       "</optional>";
                break;
            case Shared::kRepeatedChoice:
                body = "<zeroOrMore><choice>" + ref(first) + ref(second) + "</choice></zeroOrMore>";
                break;
            case Shared::kRepeatedThenRef:
                body = "<zeroOrMore><choice>" + ref(first) +
                       "<element name='b'><empty/></element></choice></zeroOrMore>" + ref(second);
                break;
            case Shared::kChoiceOfSequences:
                // The leaf of the level below is needed in all three alternatives, so an instance
                // can't be settled by looking at its first child alone unless that child is y.
                body = "<choice><group>" + ref(first) +
                       "<element name='x'><empty/></element></group><group><element name='y'>"
                       "<empty/></element>" + ref(second) + "</group>" + ref(first) + "</choice>";
                break;
            }
            out += "<define name='" + name + "'>" + body + "</define>";
        }
        // The names gathered in this round become the ones to define in the next. After the last
        // round they are the bottom level.
        names = below;
    }
    // These names are still without a define, and giving them the leaf closes the last open
    // references. The leaf is written once when shared and 2^levels times when unfolded.
    for (const std::string &name : names) out += "<define name='" + name + "'>" + leaf + "</define>";
    return out + "</grammar>";
}

// Attributes of r and of its children in interleaves of optional members.
inline const std::string kInterleavedAttributes =
    "<interleave><optional><attribute name='x'/></optional><optional><attribute name='y'/>"
    "</optional><optional><attribute name='z' ns='urn:z'/></optional></interleave><zeroOrMore>"
    "<element name='c'><interleave><optional><attribute name='x'/></optional><optional>"
    "<attribute name='y'/></optional></interleave><text/></element></zeroOrMore></element>";

// The members are filled by position in the table below, so their order here is part of the format
// of the table. Each case with result 0 has no messages, and each with result 1 has at least one.
struct ValidationCase {
    // A description of the case in free words; it has blanks and commas, so it can't serve as the
    // name of a test as it stands.
    const char *what;
    // Held as a string because el() and the concatenations put the text together at run time.
    std::string schema;
    const char *instance;
    int result;  // of xmlRelaxNGValidateDoc: 0 valid, 1 invalid
    // The full text of each message, with its final newline.
    std::vector<std::string> messages;
};

// The table is built on the first call and kept until the program ends, so the reference, and
// pointers into the cases, stay usable by every test.
inline const std::vector<ValidationCase> &validationCases() {
    // Neighbouring cases often differ in one point that turns the verdict. For the list holding
    // the value 1, the instance "1 2" is split into two tokens; the value takes the first, the
    // second is left over, and the first message names it: "Extra data in list: 2". Likewise "a
    // b" with two blanks fails against "a b" of type string, which compares every character, while
    // type token collapses the blanks before it compares.
    static const std::vector<ValidationCase> cases = {
        {"empty element", el(" name='r'><empty/></element>"), "<r/>", 0, {}},
        {"wrong root", el(" name='r'><empty/></element>"), "<s/>", 1,
         {"Expecting element r, got s\n"}},
        {"extra content reported once, siblings still validated",
         el(" name='r'><oneOrMore><element name='a'><empty/></element></oneOrMore></element>"),
         "<r><a><x/></a><a/></r>", 1, {"Did not expect element x there\n"}},
        {"extra content in an uncompiled element",
         el(" name='r'><oneOrMore><element name='a'><choice><attribute name='q'/><element "
            "name='b'><empty/></element></choice></element></oneOrMore></element>"),
         "<r><a q='1'><x/></a><a q='2'/></r>", 1, {"Element a has extra content: x\n"}},
        {"a failure in a later round of an uncompiled content stays stacked",
         el(" name='r'><oneOrMore><element name='a'><choice><attribute name='q'/><element "
            "name='b'><empty/></element></choice></element></oneOrMore><choice><attribute "
            "name='p'/><empty/></choice></element>"),
         "<r><a q='1'><x/></a><a q='2'/><a q='3'><y/></a></r>", 1,
         {"Element a has extra content: x\n", "Element a has extra content: y\n",
          "Element r has extra content: a\n"}},
        {"a failure in a later round stays stacked until the end check fails",
         el(" name='r'><oneOrMore><element name='a'><empty/></element></oneOrMore></element>"),
         "<r><a><x/></a><a/><a><y/></a></r>", 1,
         {"Did not expect element x there\n", "Did not expect element y there\n"}},
        {"text content", el(" name='r'><text/></element>"), "<r>hi<!--c-->there</r>", 0, {}},
        {"missing child", el(" name='r'><element name='a'><empty/></element></element>"),
         "<r/>", 1, {"Expecting an element , got nothing\n"}},
        {"missing child in an uncompiled content",
         el(" name='r'><element name='a'><empty/></element><choice><attribute name='p'/><empty/>"
            "</choice></element>"),
         "<r/>",
         1, {"Expecting an element a, got nothing\n", "Element r failed to validate content\n"}},
        {"attribute present", el(" name='r'><attribute name='x'/><empty/></element>"),
         "<r x='1'/>", 0, {}},
        {"attribute missing", el(" name='r'><attribute name='x'/><empty/></element>"), "<r/>", 1,
         {"Element r failed to validate attributes\n"}},
        {"unexpected attribute", el(" name='r'><empty/></element>"), "<r y='1'/>", 1,
         {"Invalid attribute y for element r\n"}},
        {"optional attribute absent",
         el(" name='r'><optional><attribute name='x'/></optional><empty/></element>"), "<r/>", 0,
         {}},
        {"choice of two elements",
         el(" name='r'><choice><element name='a'><empty/></element><element name='b'><empty/>"
            "</element></choice></element>"),
         "<r><b/></r>", 0, {}},
        {"triable choice meets an unknown element",
         el(" name='r'><choice><element name='a'><empty/></element><element name='b'><empty/>"
            "</element></choice></element>"),
         "<r><c/></r>", 1, {"Did not expect element c there\n"}},
        {"triable choice with a group meets an unknown element",
         el(" name='r'><choice><element name='a'><empty/></element><group><element name='b'>"
            "<empty/></element><element name='c'><empty/></element></group></choice></element>"),
         "<r><d/></r>", 1, {"Did not expect element d there\n"}},
        {"text where a compiled content allows none",
         el(" name='r'><element name='a'><empty/></element></element>"), "<r>x<a/></r>", 1,
         {"Did not expect text in element r content\n"}},
        {"failing choice reports the stacked errors once each",
         el(" name='r'><choice><element name='a'><empty/></element><element name='a'>"
            "<attribute name='x'/><empty/></element></choice></element>"),
         "<r><a y='1'/></r>", 1,
         {"Invalid attribute y for element a\n", "Element a failed to validate attributes\n",
          "Element r failed to validate content\n"}},
        {"value without type, blanks normalised", el(" name='r'><value>a b</value></element>"),
         "<r>  a\n   b </r>", 0, {}},
        {"value of type string compares exactly",
         el(" name='r'><value type='string'>a b</value></element>"), "<r>a  b</r>", 1,
         {"Error validating value string\n", "Element r failed to validate content\n"}},
        {"value of type token", el(" name='r'><value type='token'>a b</value></element>"),
         "<r> a  b</r>", 0, {}},
        {"data string", el(" name='r'><data type='string'/></element>"), "<r>42</r>", 0, {}},
        {"list of one value, one token", el(" name='r'><list><value>7</value></list></element>"),
         "<r> 7 </r>", 0, {}},
        {"list of one value, two tokens", el(" name='r'><list><value>1</value></list></element>"),
         "<r>1 2</r>", 1,
         {"Extra data in list: 2\n", "Error validating list\n",
          "Element r failed to validate content\n"}},
        {"list across a comment",
         el(" name='r'><list><value>1</value><value>2</value><value>3</value></list></element>"),
         "<r>1 2<!-- c --> 3</r>", 0, {}},
        {"data with an element child", el(" name='r'><data type='string'/></element>"),
         "<r>1<a/></r>", 1,
         {"Datatype element r has child elements\n", "Element r failed to validate content\n"}},
        {"interleave b then a",
         el(" name='r'><interleave><element name='a'><empty/></element><element name='b'><empty/>"
            "</element></interleave></element>"),
         "<r><b/><a/></r>", 0, {}},
        {"interleave b, c, a",
         el(" name='r'><interleave><element name='a'><empty/></element><element name='b'><empty/>"
            "</element></interleave></element>"),
         "<r><b/><c/><a/></r>", 1,
         {"Expecting an element a, got nothing\n", "Invalid sequence in interleave\n",
          "Element r failed to validate content\n"}},
        {"attribute in an interleave",
         el(" name='r'><interleave><attribute name='x'><text/></attribute><element name='a'>"
            "<empty/></element></interleave></element>"),
         "<r x='1'><a/></r>", 0, {}},
        {"interleaved optional attributes, one present",
         el(" name='r'>" + kInterleavedAttributes), "<r y='1'/>", 0, {}},
        {"interleaved optional attributes, an unknown one",
         el(" name='r'>" + kInterleavedAttributes), "<r q='1'/>", 1,
         {"Invalid attribute q for element r\n"}},
        {"interleaved optional attributes, one in the wrong namespace",
         el(" name='r'>" + kInterleavedAttributes), "<r xmlns:w='urn:w' w:z='1' z='2'/>", 1,
         {"Invalid attribute z for element r\n"}},
        {"interleaved optional attributes on repeated children",
         el(" name='r'>" + kInterleavedAttributes), "<r x='1' y='2'><c y='3'>t</c><c q='1'/></r>",
         1, {"Invalid attribute q for element c\n"}},
        {"mixed content",
         el(" name='r'><mixed><zeroOrMore><element name='a'><empty/></element></zeroOrMore>"
            "</mixed></element>"),
         "<r>t<a/>u<a/>v</r>", 0, {}},
        {"namespaced element",
         el(" name='r' ns='urn:x'><empty/></element>"), "<r xmlns='urn:x'/>", 0, {}},
        {"namespace missing", el(" name='r' ns='urn:x'><empty/></element>"), "<r/>", 1,
         {"Expecting a namespace for element r\n"}},
        {"namespaced children",
         el(" name='r' ns='urn:x'><element name='a'><empty/></element><element name='b' ns=''>"
            "<empty/></element></element>"),
         "<r xmlns='urn:x'><a/><b xmlns=''/></r>", 0, {}},
        {"a child in the wrong namespace",
         el(" name='r' ns='urn:x'><element name='a'><empty/></element><element name='b' ns=''>"
            "<empty/></element></element>"),
         "<r xmlns='urn:x'><a xmlns='urn:y'/><b xmlns=''/></r>", 1,
         {"Did not expect element a there\n"}},
        {"an attribute of a nested element",
         el(" name='r'><element name='a'><attribute name='x'><text/></attribute><empty/></element>"
            "</element>"),
         "<r><a/></r>", 1, {"Element a failed to validate attributes\n"}},
        {"anyName element",
         el("><anyName/><zeroOrMore><attribute><anyName/></attribute></zeroOrMore><text/>"
            "</element>"),
         "<q a='1' b='2'>x</q>", 0, {}},
        {"references",
         "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element name='r'>"
         "<ref name='item'/><ref name='item'/></element></start><define name='item'>"
         "<element name='i'><text/></element></define></grammar>",
         "<r><i/><i>t</i></r>", 0, {}},
        {"zeroOrMore of a choice",
         el(" name='r'><zeroOrMore><choice><element name='a'><empty/></element><element name='b'>"
            "<empty/></element></choice></zeroOrMore><element name='c'><empty/></element>"
            "</element>"),
         "<r><a/><b/><a/><c/></r>", 0, {}},
        // A cycle through references whose other alternative is not allowed:
        // the recursive reference must not make the content look compilable
        // (a compiled model would pass over the notAllowed as if empty).
        {"recursion beside notAllowed, content missing", kCycleBesideNotAllowed, "<e/>", 1,
         {"Expecting an element x, got nothing\n", "Element e failed to validate content\n"}},
        {"recursion beside notAllowed, nested", kCycleBesideNotAllowed, "<e><e><x/></e></e>", 0,
         {}},
    };
    return cases;
}

}  // namespace rngtest

#endif  // OSTREL2_TESTS_RELAXNG_RNG_CASES_H
