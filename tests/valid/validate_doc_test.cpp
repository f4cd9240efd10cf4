// Element, subtree and whole-document validation, the final checks of the
// DTD and of references, and the editing helpers.
#include <algorithm>
#include <functional>
#include <set>

#include "valid/validate_test_support.h"

namespace validatetest {
namespace {

using Messages = std::vector<std::string>;

// ---- One element ----------------------------------------------------------------

TEST_F(ValidateTest, NodesOtherThanElements) {
    // The arguments go bad one step at a time: nodes that validation lets pass, then nodes built
    // or cast so that they are refused, and last a null document and a null node, which both give
    // 0.
    Doc d;
    d.element("root", "ANY");
    xmlNodePtr root = d.root();
    Ctxt ctxt;
    ErrorCapture cap;
    // Text, CDATA, processing instruction and comment nodes carry nothing to check against a
    // declaration, so the answer is 1 and no report is made.
    for (const char *words : {"#t", "#c", "#pi", "#comment"}) {
        xmlNodePtr n = d.children(root, words);
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, n), 1) << words;
    }
    // No entity of this name exists, so the reference node has no content to walk into. It still
    // counts as valid here, since this call does not judge whether entities are declared.
    xmlNodePtr ref = xmlAddChild(root, xmlNewReference(d.doc, X("undeclared")));
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, ref), 1);
    EXPECT_TRUE(cap.empty());

    struct Case {
        xmlNodePtr node;
        const char *message;
    };
    xmlNodePtr nsText = d.children(root, "#t");
    // A parser does not give text a namespace, so the pointer is set by hand to reach this branch.
    // It is taken off again at the end of the node checks.
    nsText->ns = d.ns("p");
    xmlNodePtr emptyText = xmlAddChild(root, xmlNewDocText(d.doc, nullptr));
    xmlAttrPtr attr = xmlNewProp(root, X("a"), X("v"));
    // Attributes, documents and DTDs begin with the same leading fields as xmlNode, type among
    // them. That is why they can be cast and passed in, and why validation can tell them apart by
    // type and refuse them.
    const Case cases[] = {
        {nsText, "Text element has namespace !\n"},
        {reinterpret_cast<xmlNodePtr>(attr), "Attribute element not expected\n"},
        {reinterpret_cast<xmlNodePtr>(d.doc), "Document element not expected\n"},
        {reinterpret_cast<xmlNodePtr>(d.dtd), "unknown element type\n"},
    };
    for (const Case &c : cases) {
        // Reports pile up in the capture, so it is emptied before each case. The comparison with a
        // one-element list then proves that the case gave that message and no other.
        cap.clear();
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, c.node), 0) << c.message;
        EXPECT_EQ(cap.messages(), Messages{c.message});
        EXPECT_EQ(cap.reports[0].code, XML_ERR_INTERNAL_ERROR);
    }
    // The check depends on how xmlNewDocText treats a null string. It runs only if the new node
    // really has null content, because a node with an empty string would not reach this message.
    if (emptyText->content == nullptr) {
        cap.clear();
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, emptyText), 0);
        EXPECT_EQ(cap.messages(), Messages{"Text element has no content !\n"});
    }
    nsText->ns = nullptr;

    EXPECT_EQ(xmlValidateOneElement(ctxt, nullptr, root), 0);
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, nullptr), 0);
}

TEST_F(ValidateTest, UndeclaredAndPlaceholderElements) {
    Doc d;
    // An attribute declared for an element that has no declaration leaves a placeholder entry in
    // the element table. Validation must treat that entry as undeclared, so holder gets the same
    // message as nothing, which has no entry at all.
    d.attribute("holder", "a", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED);
    xmlNodePtr root = d.root("nothing");
    xmlNodePtr holder = xmlAddChild(root, d.element("holder"));
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, holder), 0);
    EXPECT_EQ(cap.messages(), (Messages{"No declaration for element nothing\n",
                                        "No declaration for element holder\n"}));
    EXPECT_EQ(cap.reports[0].node, static_cast<void *>(root));
}

// The report of element content names the model and the children found.
TEST_F(ValidateTest, ContentReportQuotesModelAndChildren) {
    // Blank text is left out of the quoted children, while other text and CDATA sections both show
    // as CDATA. So "a #b c" is quoted as (a c), but "a #c b" as (a CDATA b), and it is the CDATA
    // that breaks a model which a b alone would satisfy.
    struct Case {
        const char *model;
        const char *children;
        const char *expected;
    } cases[] = {
        {"(a , b)", "a c", "expecting (a , b), got (a c)"},
        {"(a , b)", "a #b c", "expecting (a , b), got (a c)"},
        {"(a , b)", "a #t", "expecting (a , b), got (a CDATA)"},
        {"(a , b)", "a #c b", "expecting (a , b), got (a CDATA b)"},
        {"(a , b)", "p:a b", "expecting (a , b), got (p:a b)"},
        {"(a | b)+", "", "expecting (a | b)+, got ()"},
        {"(a , (b | c)* , d?)", "d", "expecting (a , (b | c)* , d?), got (d)"},
    };
    for (const Case &c : cases) {
        // Every case declares root with another model, so each one needs its own document; a
        // second declaration of root in the same DTD would be a duplicate.
        Doc d;
        d.element("root", c.model);
        xmlNodePtr root = d.root();
        d.children(root, c.children);
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0) << c.model;
        EXPECT_EQ(messages(cap, XML_DTD_CONTENT_MODEL),
                  Messages{std::string("Element root content does not follow the DTD, ") +
                           c.expected + "\n"})
            << c.model;
        // The report points at the element whose content is wrong, not at the first child that
        // does not fit.
        EXPECT_EQ(cap.find(XML_DTD_CONTENT_MODEL)->node, static_cast<void *>(root));
        EXPECT_EQ(ctxt->nodeTab, nullptr) << "the entity stack is freed";
    }
}

// The elements of one declaration share one run of its model, started
// afresh for each: what a run that failed, ended early or went through
// prefixed names leaves behind never reaches the next element.
TEST_F(ValidateTest, OneRunOfAModelServesElementAfterElement) {
    Doc d;
    d.element("s", "(a , (b | p:c)* , d?)");
    // The children need no declaration for the checks on s below, as xmlValidateOneElement judges
    // the content of the element it is given and does not go down into its children.
    for (const char *n : {"a", "b", "d", "p:c"}) d.element(n, "EMPTY");
    xmlNodePtr root = d.root();
    // Failures stand between successes on purpose. "b" fails at its first name, "a d d" at its
    // last, and the empty list ends before the required a, so each leaves the run in a different
    // state. The valid "a" after "b" fails if the run is not started afresh.
    struct Case {
        const char *children;
        int valid;
    } cases[] = {
        {"a b p:c d", 1}, {"b", 0},       {"a", 1},     {"a d d", 0},   {"a b b b", 1},
        {"", 0},          {"a p:c b", 1}, {"p:c a", 0}, {"a #t b", 0},  {"a #b b #b d", 1},
    };
    // One context serves all twenty elements, because whatever is kept from one validation to the
    // next could not show with a fresh context for each.
    Ctxt ctxt;
    // The second round puts the first case straight after the last one and meets the model again
    // when it has already been used.
    for (int round = 0; round < 2; round++) {
        for (const Case &c : cases) {
            xmlNodePtr s = xmlAddChild(root, d.element("s"));
            d.children(s, c.children);
            // The capture is made anew for each element, so the count below is that element's own:
            // one content report when invalid, none when valid.
            ErrorCapture cap;
            EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, s), c.valid) << c.children;
            EXPECT_EQ(messages(cap, XML_DTD_CONTENT_MODEL).size(), c.valid ? 0u : 1u)
                << c.children;
        }
    }
}

// A run remembers where it found the names it was given; the next element
// may carry another name at the same address (names without a dictionary
// are freed with their node and their bytes taken again at once).
TEST_F(ValidateTest, ARunForgetsTheNamesOfTheElementBefore) {
    Doc d;
    d.element("t", "(a , a)");
    d.element("a", "EMPTY");
    d.element("b", "EMPTY");
    xmlNodePtr root = d.root();
    xmlNodePtr t = xmlAddChild(root, d.element("t"));
    Ctxt ctxt;
    ErrorCapture cap;
    for (int i = 0; i < 12; i++) {
        // Even passes hold "a a", which the model takes, and odd passes "b b", which it must
        // refuse. A name remembered by its address from the pass before would let b through as a.
        const bool valid = i % 2 == 0;
        d.children(t, valid ? "a a" : "b b");
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, t), valid ? 1 : 0) << i;
        // The children are freed at once so that the next pass can get the same memory for its
        // names. xmlFreeNode does not take a node out of its parent's list, so xmlUnlinkNode has
        // to come first; it also moves t->children on, which ends the loop.
        while (t->children != nullptr) {
            xmlNodePtr c = t->children;
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
    }
    // Six reports come from the six odd values of i below 12: 1, 3, 5, 7, 9 and 11.
    EXPECT_EQ(messages(cap, XML_DTD_CONTENT_MODEL).size(), 6u);
}

// The children text is cut with " ..." and never outgrows its buffer, however
// many or however long the names.
TEST_F(ValidateTest, ContentReportChildrenTextIsBounded) {
    // The lengths cover many tiny names, names of common size, one that nearly fills the 5000
    // bytes by itself and one that is longer than all of them.
    for (size_t nameLength : {size_t{1}, size_t{40}, size_t{4990}, size_t{6000}}) {
        Doc d;
        d.element("root", "(a)");
        xmlNodePtr root = d.root();
        std::string name(nameLength, 'n');
        // Each name takes its length plus a separator, so this count always passes 6000 bytes.
        // Length 1 gives 6000 / 2 + 10 = 3010 children, length 40 gives 146 + 10 = 156, and length
        // 6000 still gives 10.
        size_t count = 6000 / (nameLength + 1) + 10;
        for (size_t i = 0; i < count; i++) xmlAddChild(root, d.element(name.c_str()));
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
        ASSERT_TRUE(cap.has(XML_FROM_VALID, XML_DTD_CONTENT_MODEL));
        // This pointer leads into the capture's own list of reports, so nothing may be added to or
        // cleared from cap while it is in use.
        const auto *r = cap.find(XML_FROM_VALID, XML_DTD_CONTENT_MODEL);
        const std::string &got = r->str3;  // the children text
        EXPECT_LT(got.size(), 5000u) << nameLength;
        EXPECT_EQ(got.substr(0, 1), "(");
        // A cut list ends in the four characters " ..." and has no closing parenthesis, which is
        // how a reader of the message can tell it from a complete one.
        EXPECT_EQ(got.substr(got.size() - 4), " ...") << nameLength;
        EXPECT_EQ(got.find(")"), std::string::npos);
        // Whole names only.
        if (nameLength <= 40) {
            // Five characters are not names: the opening parenthesis and the four of " ...".
            // Taking size - 5 characters from position 1 leaves the names with their separators.
            std::string body = got.substr(1, got.size() - 5);
            std::istringstream words(body);
            std::string w;
            while (words >> w) EXPECT_EQ(w, name);
        }
    }
}

// Entity references with content are walked into; what they hold counts as
// children of the element.
TEST_F(ValidateTest, EntityContentCountsAsChildren) {
    Doc d;
    d.element("root", "(a , b)");
    d.element("m", "(#PCDATA)");
    d.element("n", "(#PCDATA | a)*");
    // The entity is declared with its text only; that text is not parsed here. The tree it stands
    // for is built by hand in the next lines.
    xmlEntityPtr ent =
        xmlAddDocEntity(d.doc, X("ent"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("<b/>"));
    ASSERT_NE(ent, nullptr);
    xmlNodePtr b = xmlNewDocNode(d.doc, nullptr, X("b"), nullptr);
    // The entity takes b as its whole content. The parent link leads back to the entity, which
    // lets a walk that has reached the end of the content climb out again, and owner set to 1
    // makes the entity responsible for freeing b.
    ent->children = ent->last = b;
    b->parent = reinterpret_cast<xmlNodePtr>(ent);
    ent->owner = 1;
    xmlNodePtr root = d.root();
    d.children(root, "a");
    xmlNodePtr ref = xmlAddChild(root, xmlNewReference(d.doc, X("ent")));
    // xmlNewReference links the reference to the entity it finds by name. If the entity had been
    // declared after the reference, there would be no content to walk into and the rest of the
    // test would prove nothing.
    ASSERT_EQ(ref->children, reinterpret_cast<xmlNodePtr>(ent));
    Ctxt ctxt;
    ErrorCapture cap;
    // The model sees a from the element and b from the entity, so the content reads as (a , b) and
    // is valid.
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1);
    EXPECT_TRUE(cap.empty());

    // The same entity in #PCDATA-only and in mixed content.
    // (kept under a, which is not judged here, so that root stays (a , &ent;))
    xmlNodePtr m = xmlAddChild(root->children, d.element("m"));
    // In m the entity brings in an element where only text may stand, so b counts as a non-text
    // node although the direct child of m is just a reference.
    xmlAddChild(m, xmlNewReference(d.doc, X("ent")));
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, m), 0);
    xmlNodePtr n = xmlAddChild(root->children, d.element("n"));
    // For n the same b is looked up in the list of the mixed model, which holds a alone, so the
    // message names the child that was not found.
    xmlAddChild(n, xmlNewReference(d.doc, X("ent")));
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, n), 0);
    EXPECT_EQ(cap.messages(),
              (Messages{"Element m was declared #PCDATA but contains non text nodes\n",
                        "Element b is not declared in n list of possible children\n"}));

    // An entity whose content refers back to itself is not walked twice.
    xmlNodePtr inner = xmlNewReference(d.doc, X("ent"));
    // The content of ent becomes b followed by a reference to ent itself. A walk that entered this
    // second reference would meet b again and again; the result of 1 shows that the children still
    // read as a b.
    inner->children = inner->last = reinterpret_cast<xmlNodePtr>(ent);
    b->next = inner;
    inner->prev = b;
    inner->parent = reinterpret_cast<xmlNodePtr>(ent);
    ent->last = inner;
    cap.clear();
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1);
    // The ring must be opened before inner is freed. The entity owns its content list, so an inner
    // still linked behind b would be freed a second time together with the entity.
    b->next = nullptr;
    ent->last = b;
    inner->children = inner->last = nullptr;
    xmlFreeNode(inner);
}

TEST_F(ValidateTest, MixedContentNamesTheQualifiedName) {
    Doc d;
    d.element("root", "(#PCDATA | p:x | y)*");
    xmlNodePtr root = d.root();
    d.children(root, "p:x y #t");
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1);
    // The walk goes on after the first child it refuses. Each of the three names has the local
    // part x but not the prefix p, so each gets its own report, in document order.
    d.children(root, "x q:x pp:x");
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    EXPECT_EQ(cap.messages(),
              (Messages{"Element x is not declared in root list of possible children\n",
                        "Element q:x is not declared in root list of possible children\n",
                        "Element pp:x is not declared in root list of possible children\n"}));
}

// Names of a mixed model that share first bytes, lengths or prefixes with
// the child's name: only the whole qualified name matches, in tree walks
// and in push validation alike.
TEST_F(ValidateTest, MixedContentMatchesWholeNamesOnly) {
    // The refused names are near misses. "par" is a shorter "para", "parts" a longer "part", "p"
    // just the prefix of "p:part", and "q:part" and "pp:part" differ from it in the prefix alone.
    struct Case {
        const char *child;
        bool allowed;
    } cases[] = {
        {"para", true},   {"par", false},    {"parts", false}, {"part", true},
        {"p:part", true}, {"p:par", false},  {"pa", true},     {"p", false},
        {"z", true},      {"zz", false},     {"q:part", false}, {"pp:part", false},
    };
    for (const Case &c : cases) {
        Doc d;
        d.element("root", "(#PCDATA | para | part | p:part | pa | z)*");
        // The child is declared so that pushing it below finds a declaration; what is under test
        // is its place in the model of root.
        d.element(c.child, "EMPTY");
        xmlNodePtr root = d.root();
        xmlNodePtr child = d.children(root, c.child);
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), c.allowed ? 1 : 0) << c.child;
        // The push of root opens the state against which the next push is checked. Without it the
        // child would have no parent model to be refused by.
        EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, root, X("root")), 1);
        EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, child, X(c.child)), c.allowed ? 1 : 0)
            << c.child;
        // A refused name is reported twice, once by the tree walk and once by the push. The filter
        // by code keeps other reports out of the count.
        EXPECT_EQ(messages(cap, XML_DTD_INVALID_CHILD).size(), c.allowed ? 0u : 2u) << c.child;
    }
}

TEST_F(ValidateTest, StandaloneDocumentWithBlankTextInExternallyDeclaredContent) {
    // Of the four combinations only one is at fault: declared in the external subset while the
    // document says it is standalone. The other three show that neither condition is enough alone.
    for (bool external : {true, false}) {
        for (int standalone : {1, 0}) {
            Doc d;
            d.element("root", "(a , a)", external ? d.external() : d.dtd);
            d.doc->standalone = standalone;
            xmlNodePtr root = d.root();
            // Without the blanks the children are a a, which fits the model. So a result of 0 can
            // come from nothing but the rule on white space.
            d.children(root, "a #b a #b");
            Ctxt ctxt;
            ErrorCapture cap;
            bool reported = external && standalone == 1;
            EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), reported ? 0 : 1);
            EXPECT_EQ(messages(cap, XML_DTD_STANDALONE_WHITE_SPACE),
                      reported ? Messages{"standalone: root declared in the external subset "
                                          "contains white spaces nodes\n"}
                               : Messages{});
        }
    }
}

TEST_F(ValidateTest, RequiredAndFixedAttributesAndNamespaces) {
    struct Case {
        const char *name;
        const char *prefix;
        xmlAttributeDefault def;
        const char *value;
        // This step changes the element just before it is checked. It is handed the document too,
        // because the cases with a prefixed attribute must ask it for a namespace.
        std::function<void(Doc &, xmlNodePtr)> build;
        int result;
        Messages expected;
        // The level is compared only when there is a report, so the cases that expect none leave
        // it at 0.
        int level;
    };
    auto none = [](Doc &, xmlNodePtr) {};
    // A required q:a is satisfied in full by the same prefix. An a with another prefix or with
    // none still gives 1 but adds a warning, and a missing a gives 0. Declarations named xmlns or
    // xmlns:p are looked for among the element's namespace declarations instead. A fixed namespace
    // must match if it is declared, and may be left out.
    const Case cases[] = {
        {"a", nullptr, XML_ATTRIBUTE_REQUIRED, nullptr, none, 0,
         {"Element e does not carry attribute a\n"}, XML_ERR_ERROR},
        {"a", nullptr, XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &, xmlNodePtr e) { xmlNewProp(e, X("a"), X("v")); }, 1, {}, 0},
        {"a", "q", XML_ATTRIBUTE_REQUIRED, nullptr, none, 0,
         {"Element e does not carry attribute q:a\n"}, XML_ERR_ERROR},
        {"a", "q", XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &d, xmlNodePtr e) { xmlNewNsProp(e, d.ns("q"), X("a"), X("v")); }, 1, {}, 0},
        {"a", "q", XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &d, xmlNodePtr e) { xmlNewNsProp(e, d.ns("r"), X("a"), X("v")); }, 1,
         {"Element e required attribute q:a has different prefix\n"}, XML_ERR_WARNING},
        {"a", "q", XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &, xmlNodePtr e) { xmlNewProp(e, X("a"), X("v")); }, 1,
         {"Element e required attribute q:a has no prefix\n"}, XML_ERR_WARNING},
        {"xmlns", nullptr, XML_ATTRIBUTE_REQUIRED, nullptr, none, 0,
         {"Element e does not carry attribute xmlns\n"}, XML_ERR_ERROR},
        {"xmlns", nullptr, XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &, xmlNodePtr e) { xmlNewNs(e, X("urn:d"), nullptr); }, 1, {}, 0},
        {"p", "xmlns", XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &, xmlNodePtr e) { xmlNewNs(e, X("urn:d"), X("o")); }, 0,
         {"Element e does not carry attribute xmlns:p\n"}, XML_ERR_ERROR},
        {"p", "xmlns", XML_ATTRIBUTE_REQUIRED, nullptr,
         [](Doc &, xmlNodePtr e) { xmlNewNs(e, X("urn:d"), X("p")); }, 1, {}, 0},
        {"xmlns", nullptr, XML_ATTRIBUTE_FIXED, "urn:a",
         [](Doc &, xmlNodePtr e) { xmlNewNs(e, X("urn:b"), nullptr); }, 0,
         {"Element e namespace name for default namespace does not match the DTD\n"},
         XML_ERR_ERROR},
        {"xmlns", nullptr, XML_ATTRIBUTE_FIXED, "urn:a",
         [](Doc &, xmlNodePtr e) { xmlNewNs(e, X("urn:a"), nullptr); }, 1, {}, 0},
        {"xmlns", nullptr, XML_ATTRIBUTE_FIXED, "urn:a", none, 1, {}, 0},
        {"p", "xmlns", XML_ATTRIBUTE_FIXED, "urn:a",
         [](Doc &, xmlNodePtr e) { xmlNewNs(e, X("urn:b"), X("p")); }, 0,
         {"Element e namespace name for p does not match the DTD\n"}, XML_ERR_ERROR},
    };
    for (const Case &c : cases) {
        Doc d;
        d.element("e", "EMPTY");
        d.attribute("e", c.name, XML_ATTRIBUTE_CDATA, c.def, c.value, nullptr, c.prefix);
        // The element e sits under a root that has no declaration. That does no harm, since only e
        // is passed to validation.
        xmlNodePtr e = xmlAddChild(d.root(), d.element("e"));
        c.build(d, e);
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, e), c.result) << S(X(c.prefix)) << " " << c.name;
        EXPECT_EQ(cap.messages(), c.expected) << S(X(c.prefix)) << " " << c.name;
        if (!cap.empty()) {
            EXPECT_EQ(cap.reports[0].level, c.level);
        }
    }
}

// ---- Root --------------------------------------------------------------------------

TEST_F(ValidateTest, RootMatchesTheDoctypeName) {
    // The doctype name may be the root's qualified name or just its local name, so both "p:r" and
    // "r" accept p:r. The doctype HTML accepts a root html, but not the other way round. A
    // mismatch report quotes the root by local name, which is why p:r against q:r reads 'r' and
    // 'q:r'.
    struct Case {
        const char *doctype;
        const char *root;  // p:r takes a namespace
        int result;
        Messages expected;
    } cases[] = {
        {"html", "html", 1, {}},
        {"HTML", "html", 1, {}},
        {"root", "root", 1, {}},
        {"p:r", "p:r", 1, {}},
        {"r", "p:r", 1, {}},
        {"x", "y", 0, {"root and DTD name do not match 'y' and 'x'\n"}},
        {"html", "HTML", 0, {"root and DTD name do not match 'HTML' and 'html'\n"}},
        {"q:r", "p:r", 0, {"root and DTD name do not match 'r' and 'q:r'\n"}},
    };
    for (const Case &c : cases) {
        Doc d(c.doctype);
        const char *colon = std::strchr(c.root, ':');
        xmlNodePtr root;
        if (colon != nullptr) {
            // The part behind the colon is the node's name and the part before it becomes the
            // namespace prefix. For "p:r" the root is created as r and then bound to the namespace
            // with prefix p.
            root = d.root(colon + 1);
            xmlSetNs(root, d.ns(std::string(c.root, colon).c_str()));
        } else {
            root = d.root(c.root);
        }
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateRoot(ctxt, d.doc), c.result) << c.doctype << " " << c.root;
        EXPECT_EQ(cap.messages(), c.expected);
    }
    // This document has a subset but no root element, which is an error and not an empty success.
    Doc empty;
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateRoot(ctxt, empty.doc), 0);
    EXPECT_EQ(cap.messages(), Messages{"no root element\n"});
    EXPECT_EQ(xmlValidateRoot(ctxt, nullptr), 0);
    // With no internal subset there is no doctype name to compare with, so a root of whatever name
    // passes.
    Doc noSubset("root", false, false);
    noSubset.root("anything");
    EXPECT_EQ(xmlValidateRoot(ctxt, noSubset.doc), 1);
}

// ---- Final checks of the DTD ---------------------------------------------------------

TEST_F(ValidateTest, DtdFinalChecksEntityAndNotationReferences) {
    Doc d;
    d.element("e", "EMPTY");
    d.element("f", "ANY");
    // The notation gif and the entity that uses it agree with each other, so the first final check
    // has to pass. The faults are added afterwards to the same DTD.
    xmlAddNotationDecl(nullptr, d.dtd, X("gif"), nullptr, X("image/gif"));
    xmlAddDocEntity(d.doc, X("pic"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr, X("a.gif"),
                    X("gif"));
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateDtdFinal(ctxt, d.doc), 1);
    EXPECT_TRUE(cap.empty());

    // Each of the additions has its own part. The list "gif png" names a notation that is not
    // declared, NOTATION may not be used on the EMPTY element e, and the entity raw refers to png
    // as well.
    d.attribute("f", "n", XML_ATTRIBUTE_NOTATION, XML_ATTRIBUTE_IMPLIED, nullptr, "gif png");
    d.attribute("f", "en", XML_ATTRIBUTE_ENTITY, XML_ATTRIBUTE_NONE, "nothing");
    d.attribute("e", "n", XML_ATTRIBUTE_NOTATION, XML_ATTRIBUTE_IMPLIED, nullptr, "gif");
    xmlAddDocEntity(d.doc, X("raw"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr, X("a.png"),
                    X("png"));
    EXPECT_EQ(xmlValidateDtdFinal(ctxt, d.doc), 0);
    std::vector<std::string> got = cap.messages();
    // The final check goes through hash tables, whose order is not that of the declarations, so
    // the messages are sorted before they are compared.
    std::sort(got.begin(), got.end());
    // The default of en is not used yet: only its syntax counts.
    EXPECT_EQ(got, (Messages{"NOTATION attribute n declared for EMPTY element e\n",
                             "NOTATION attribute n reference an unknown notation \"png\"\n",
                             "NOTATION png is not declared\n"}));
    EXPECT_EQ(ctxt->doc, d.doc);

    // An element that takes the default uses it; one that carries the
    // attribute does not.
    xmlNodePtr root = d.root();
    // This element carries en with the declared entity pic, so the unknown default "nothing" does
    // not apply to it and no report is made.
    xmlNodePtr carrying = xmlAddChild(root, d.element("f"));
    xmlNewProp(carrying, X("en"), X("pic"));
    xmlNodePtr defaulted = xmlAddChild(root, d.element("f"));
    cap.clear();
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, carrying), 1);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, defaulted), 0);
    EXPECT_EQ(cap.messages(),
              Messages{"ENTITY attribute en reference an unknown entity \"nothing\"\n"});
    EXPECT_EQ(cap.reports[0].code, XML_DTD_UNKNOWN_ENTITY);

    EXPECT_EQ(xmlValidateDtdFinal(nullptr, d.doc), 0);
    EXPECT_EQ(xmlValidateDtdFinal(ctxt, nullptr), 0);
    // A document without either subset has no DTD to check and gives 0, whereas xmlValidateRoot
    // gives 1 for the same kind of document.
    Doc bare("root", false, false);
    EXPECT_EQ(xmlValidateDtdFinal(ctxt, bare.doc), 0);
}

// ---- References -------------------------------------------------------------------------

struct RefDoc {
    // The element e can hold an ID, one reference or a list of references. All of them are
    // optional, so an element with just one of these attributes is valid.
    RefDoc() {
        d.element("root", "ANY");
        d.element("e", "EMPTY");
        d.attribute("e", "id", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "ref", XML_ATTRIBUTE_IDREF, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "refs", XML_ATTRIBUTE_IDREFS, XML_ATTRIBUTE_IMPLIED);
        root = d.root();
    }
    // Puts one new e with one attribute at the end of root. Tests rely on that attribute being the
    // first in the element's property list, and use the returned node to recognise the one a
    // report names.
    xmlNodePtr add(const char *attr, const char *value) {
        xmlNodePtr e = xmlAddChild(root, d.element("e"));
        xmlNewProp(e, X(attr), X(value));
        return e;
    }
    Doc d;
    xmlNodePtr root;
};

TEST_F(ValidateTest, DocumentFinalResolvesEveryReference) {
    RefDoc r;
    r.add("id", "i1");
    r.add("id", "i2");
    xmlNodePtr bad = r.add("ref", "nowhere");
    r.add("ref", "i1");
    // Two of the four tokens are unknown, so this one attribute must give two reports. The double
    // blank after i1 must not count as an empty token.
    xmlNodePtr some = r.add("refs", "i1  x i2 y");
    r.add("refs", "i2 i1");
    // One-token values, IDREF and IDREFS sharing a key: known, then unknown.
    r.add("refs", "i2");
    r.add("ref", "i2");
    xmlNodePtr goneRef = r.add("ref", "gone");
    xmlNodePtr goneRefs = r.add("refs", "gone");
    Ctxt ctxt;
    ErrorCapture cap;
    // Walking the tree checks the syntax of references and collects them, but does not ask whether
    // their IDs exist. That is left to the final check, because an ID may stand later in the
    // document than its reference.
    EXPECT_EQ(xmlValidateElement(ctxt, r.d.doc, r.root), 1);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(xmlValidateDocumentFinal(ctxt, r.d.doc), 0);
    std::vector<std::string> got = cap.messages();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Messages{"IDREF attribute ref references an unknown ID \"gone\"\n",
                             "IDREF attribute ref references an unknown ID \"nowhere\"\n",
                             "IDREFS attribute refs references an unknown ID \"gone\"\n",
                             "IDREFS attribute refs references an unknown ID \"x\"\n",
                             "IDREFS attribute refs references an unknown ID \"y\"\n"}));
    for (const auto &rep : cap.reports) {
        EXPECT_EQ(rep.code, XML_DTD_UNKNOWN_ID);
        EXPECT_TRUE(rep.node == bad || rep.node == some || rep.node == goneRef ||
                    rep.node == goneRefs);
    }
    // The final check also lowers the context's own valid flag, so a caller that looks only there
    // sees the failure too.
    EXPECT_EQ(ctxt->valid, 0);

    cap.clear();
    EXPECT_EQ(xmlValidateDocumentFinal(ctxt, nullptr), 0);
    EXPECT_EQ(cap.messages(), Messages{"xmlValidateDocumentFinal: doc == NULL\n"});
    EXPECT_EQ(xmlValidateDocumentFinal(nullptr, r.d.doc), 0);
}

// Values of several tokens, split apart ahead of their lookups when they
// are short: blanks around and between tokens, a value that just fits the
// room kept for that and ones past it are all resolved token by token.
TEST_F(ValidateTest, DocumentFinalSplitsValuesOfSeveralTokens) {
    // With 40 characters in one ID, a value of just two or three tokens comes to 43 or 48
    // characters, while the 24 single letters with their blanks come to 47. The last case has 66.
    const std::string longId(40, 'L');
    struct Case {
        std::string value;
        Messages unknown;
    } cases[] = {
        {" i1  i2 ", {}},
        {"i1\tzz\n", {"zz"}},
        {longId + " i1", {}},
        {longId + " nope i2", {"nope"}},
        {"a b c d e f g h i j k l m n o p q r s t u v w x", {}},
        {"i1 " + std::string(60, 'q') + " i2", {std::string(60, 'q')}},
    };
    // Fills in what the fifth case expects, the 24 letters a to x, none of which is an ID. The
    // index is tied to the order of the table, so a case put in before it must move the 4 along.
    for (char c = 'a'; c <= 'x'; c++) cases[4].unknown.push_back(std::string(1, c));
    for (const Case &c : cases) {
        RefDoc r;
        for (const std::string &id : {std::string("i1"), std::string("i2"), longId})
            r.add("id", id.c_str());
        r.add("refs", c.value.c_str());
        Ctxt ctxt;
        ErrorCapture cap;
        // Registers the references (blanks a parser would have folded make
        // syntax reports, not wanted here).
        xmlValidateElement(ctxt, r.d.doc, r.root);
        cap.clear();
        EXPECT_EQ(xmlValidateDocumentFinal(ctxt, r.d.doc), c.unknown.empty() ? 1 : 0) << c.value;
        Messages want;
        for (const std::string &t : c.unknown)
            want.push_back("IDREFS attribute refs references an unknown ID \"" + t + "\"\n");
        // No sorting here: with a single reference list in the document, the unknown tokens must
        // be reported in the order they have in the value.
        EXPECT_EQ(cap.messages(), want) << c.value;
    }
}

// Many reference lists, known and unknown values among them: each unknown
// one is reported once, in the order the reference table lists them.
TEST_F(ValidateTest, DocumentFinalReportsManyListsInTheTablesOrder) {
    RefDoc r;
    for (int i = 0; i < 60; i++) r.add("id", ("i" + std::to_string(i)).c_str());
    // A multiset, because the same message can be due twice. For i = 0 and i = 90 the value is
    // "u0" both times, and each of the two elements must get its report.
    std::multiset<std::string> expected;
    for (int i = 0; i < 150; i++) {
        // Every third value is unknown and the others point at i0 to i59. Over the 150 passes that
        // makes 50 reports for ref.
        const std::string one =
            i % 3 == 0 ? "u" + std::to_string(i % 90) : "i" + std::to_string(i % 60);
        r.add("ref", one.c_str());
        if (i % 3 == 0)
            expected.insert("IDREF attribute ref references an unknown ID \"" + one + "\"\n");
        // Each list pairs a known ID with a name used once, such as "i5 v65" for i = 65, so refs
        // adds 150 reports of its own.
        const std::string two = "i" + std::to_string(i % 60) + " v" + std::to_string(i);
        r.add("refs", two.c_str());
        expected.insert("IDREFS attribute refs references an unknown ID \"v" +
                        std::to_string(i) + "\"\n");
    }
    Ctxt ctxt;
    ErrorCapture cap;
    ASSERT_EQ(xmlValidateElement(ctxt, r.d.doc, r.root), 1);
    EXPECT_EQ(xmlValidateDocumentFinal(ctxt, r.d.doc), 0);
    const std::vector<std::string> got = cap.messages();
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()), expected);
    // The table's order of the keys reported.
    std::vector<std::string> keys;
    // xmlHashScan visits the reference table in its own order and notes each key. A key is the
    // whole value of the attribute, so both elements with "u0" share one.
    xmlHashScan(
        static_cast<xmlHashTablePtr>(r.d.doc->refs),
        [](void *, void *data, const xmlChar *name) {
            static_cast<std::vector<std::string> *>(data)->push_back(S(name));
        },
        &keys);
    std::vector<std::string> reportedKeys;
    for (const auto &rep : cap.reports) {
        // The report names the element. As each element here was made with a single attribute, the
        // first property is the reference, and its text is the key it was stored under.
        const xmlAttr *a = static_cast<const xmlNode *>(rep.node)->properties;
        reportedKeys.push_back(S(a->children->content));
    }
    std::vector<std::string> inTableOrder;
    for (const auto &k : keys)
        if (std::count(reportedKeys.begin(), reportedKeys.end(), k) > 0) inTableOrder.push_back(k);
    // Neighbouring repeats are folded into one, since elements sharing a value are reported one
    // after the other. A key that came back later would appear twice and break the comparison, so
    // this also proves that reports stay together by key.
    std::vector<std::string> distinct;
    for (const auto &k : reportedKeys)
        if (distinct.empty() || distinct.back() != k) distinct.push_back(k);
    EXPECT_EQ(distinct, inTableOrder);
}

// Entries made for the streaming reader name the attribute, not the node,
// and their IDs are known to exist without an attribute.
TEST_F(ValidateTest, DocumentFinalChecksStreamingEntriesWithoutParserContext) {
    RefDoc r;
    xmlNodePtr e = r.add("ref", "placeholder");
    xmlAttrPtr a = e->properties;
    // A raw zeroed block is enough, as the test sets the field that matters and does not parse
    // with it. It is given back with xmlFree because it was never set up as a real parser context.
    xmlParserCtxtPtr pctxt = static_cast<xmlParserCtxtPtr>(xmlMalloc(sizeof(xmlParserCtxt)));
    std::memset(pctxt, 0, sizeof(*pctxt));
    pctxt->parseMode = XML_PARSE_READER;
    Ctxt streaming;
    // The flag tells validation that userData holds a parser context. The reader mode found there
    // makes the ID and reference entries keep the attribute's name rather than a pointer to it.
    streaming->userData = pctxt;
    streaming->flags = XML_VCTXT_USE_PCTXT;
    ASSERT_NE(xmlAddID(streaming, r.d.doc, X("s1"), a), nullptr);
    ASSERT_NE(xmlAddRef(streaming, r.d.doc, X("s1 s2"), a), nullptr);
    // A streaming ID has no attribute node to hand out, so the lookup returns the document pointer
    // as a mark that the ID exists. Such a result must not be used as an attribute.
    ASSERT_EQ(xmlGetID(r.d.doc, X("s1")), reinterpret_cast<xmlAttrPtr>(r.d.doc));

    ErrorCapture cap;
    EXPECT_EQ(xmlValidateDocumentFinal(streaming, r.d.doc), 0);
    // Of "s1 s2" only s2 is missing. The message gives the attribute's name and a line number in
    // place of an element, because the entry has no node.
    EXPECT_EQ(cap.messages(), Messages{"attribute ref line 0 references an unknown ID \"s2\"\n"});
    EXPECT_EQ(cap.reports[0].ctxt, nullptr) << "no parser context for the final check";
    EXPECT_EQ(cap.reports[0].str1, "ref");
    // The flag is taken away while the final check runs, which is why the report has no parser
    // context, and it has to be back afterwards for the caller.
    EXPECT_EQ(streaming->flags, XML_VCTXT_USE_PCTXT) << "flags restored";
    xmlFreeIDTable(static_cast<xmlHashTablePtr>(r.d.doc->ids));
    // The pointers are cleared after the tables are freed, so that freeing the document does not
    // free them again.
    r.d.doc->ids = nullptr;
    xmlFreeRefTable(static_cast<xmlHashTablePtr>(r.d.doc->refs));
    r.d.doc->refs = nullptr;
    xmlFree(pctxt);
}

// ---- Subtrees and documents ---------------------------------------------------------------

// A small valid document: the root holds a list of items with IDs, and
// references between them.
struct Catalogue {
    Catalogue() {
        d.element("root", "(head , item+)");
        d.element("head", "(#PCDATA)");
        d.element("item", "(#PCDATA | em)*");
        d.element("em", "(#PCDATA)");
        d.attribute("item", "id", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_REQUIRED);
        d.attribute("item", "see", XML_ATTRIBUTE_IDREFS, XML_ATTRIBUTE_IMPLIED);
        // The items built below leave kind out and take the default "plain", so that an explicit
        // value comes into play only where a test sets one.
        d.attribute("item", "kind", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, "plain",
                    "plain fancy");
        // The fixed value holds & and < as plain characters, and so does the attribute on root.
        // They must be compared as text, with no escaping on one side only.
        d.attribute("root", "mark", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED, "a&b<c");
        root = d.root();
        xmlNewProp(root, X("mark"), X("a&b<c"));
        xmlNodePtr head = xmlAddChild(root, d.element("head"));
        xmlAddChild(head, xmlNewDocText(d.doc, X("Title")));
        for (int i = 0; i < 3; i++) {
            xmlNodePtr item = xmlAddChild(root, d.element("item"));
            std::string id = "i" + std::to_string(i);
            xmlNewProp(item, X("id"), X(id));
            // The first item has no reference. Item 1 gets "i0 i0", the same ID twice in one list,
            // and item 2 gets "i0 i1"; all of these exist.
            if (i > 0) xmlNewProp(item, X("see"), X("i0 i" + std::to_string(i - 1)));
            xmlAddChild(item, xmlNewDocText(d.doc, X("text ")));
            xmlNodePtr em = xmlAddChild(item, d.element("em"));
            xmlAddChild(em, xmlNewDocText(d.doc, X("x")));
        }
    }
    Doc d;
    xmlNodePtr root;
};

TEST_F(ValidateTest, ValidDocumentValidates) {
    Catalogue c;
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateDocument(ctxt, c.d.doc), 1);
    // The text behind << is evaluated only when the check fails, so reading the first message is
    // sound even though the list is empty on success.
    EXPECT_TRUE(cap.empty()) << cap.messages()[0];
    EXPECT_EQ(ctxt->valid, 1);
    // Twice: the ID and reference tables are rebuilt, not doubled.
    EXPECT_EQ(xmlValidateDocument(ctxt, c.d.doc), 1);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(xmlValidateElement(ctxt, c.d.doc, c.root), 1);
    EXPECT_EQ(xmlValidateDocument(nullptr, c.d.doc), 0) << "no context, no verdict";
}

TEST_F(ValidateTest, InvalidDocumentsReportEveryFault) {
    Catalogue c;
    // The last child at this point is the third item. It has to be fetched before the extra head
    // is added at the end.
    xmlNodePtr items = c.root->last;
    xmlSetProp(items, X("see"), X("i0 missing"));
    xmlSetProp(items, X("kind"), X("odd"));
    // The new value is one fault but gives two reports: it differs from the declared default, and
    // it is not the value that FIXED demands.
    xmlSetProp(c.root, X("mark"), X("a&amp;b"));
    // A second head after the items breaks the order of the model. It is empty, which #PCDATA
    // allows, so it adds no fault besides the one reported on root.
    xmlAddChild(c.root, c.d.element("head"));
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateDocument(ctxt, c.d.doc), 0);
    Messages got = cap.messages();
    // The five faults come from different stages, the tree walk and the final check of references,
    // and are sorted so that the test does not depend on which comes first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (Messages{"Element root content does not follow the DTD, expecting (head , item+), "
                        "got (head item item item head)\n",
                        "IDREFS attribute see references an unknown ID \"missing\"\n",
                        "Value \"odd\" for attribute kind of item is not among the enumerated "
                        "set\n",
                        "Value for attribute mark of root is different from default "
                        "\"a&b<c\"\n",
                        "Value for attribute mark of root must be \"a&b<c\"\n"}));
    EXPECT_EQ(ctxt->valid, 0);
}

TEST_F(ValidateTest, DocumentWithoutLoadableDtd) {
    {
        Doc d("root", false, false);
        d.root();
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateDocument(ctxt, d.doc), 0);
        EXPECT_EQ(cap.messages(), Messages{"no DTD found!\n"});
    }
    // The DTD reader's loader says why first, then validation gives up.
    struct Case {
        // The system ID is the one quoted when both are given, and the public ID takes its place
        // only when there is no system ID.
        const char *publicId;
        const char *systemId;
        const char *loaderMessage;
        const char *message;
    } cases[] = {
        {nullptr, "missing.dtd", "failed to load external entity \"missing.dtd\"\n",
         "Could not load the external subset \"missing.dtd\"\n"},
        {"-//X//DTD Y//EN", "missing.dtd", "failed to load external entity \"missing.dtd\"\n",
         "Could not load the external subset \"missing.dtd\"\n"},
        {"-//X//DTD Y//EN", nullptr, "failed to load external entity \"-//X//DTD Y//EN\"\n",
         "Could not load the external subset \"-//X//DTD Y//EN\"\n"},
    };
    for (const Case &c : cases) {
        Doc d("root", false, false);
        // The internal subset only names an external one and declares nothing itself. Validation
        // therefore has to load the external subset first, and no such file exists.
        xmlCreateIntSubset(d.doc, X("root"), c.publicId != nullptr ? X(c.publicId) : nullptr,
                           c.systemId != nullptr ? X(c.systemId) : nullptr);
        d.root();
        Ctxt ctxt;
        ErrorCapture cap;
        EXPECT_EQ(xmlValidateDocument(ctxt, d.doc), 0);
        EXPECT_EQ(cap.messages(), (Messages{c.loaderMessage, c.message}));
        ASSERT_EQ(cap.count(), 2u);
        EXPECT_EQ(cap.reports[0].domain, XML_FROM_IO);
        EXPECT_EQ(cap.reports[1].code, XML_DTD_LOAD_ERROR);
        // A load that failed must not leave a half-made external subset on the document.
        EXPECT_EQ(d.doc->extSubset, nullptr);
    }
}

TEST_F(ValidateTest, ValidateAgainstAnotherDtd) {
    Catalogue c;
    xmlDtdPtr other = xmlNewDtd(nullptr, X("root"), nullptr, nullptr);
    // The DTD is tied to the document by its doc field but is not linked in as a subset, so the
    // document does not own it and the test must free it at the end.
    other->doc = c.d.doc;
    xmlAddElementDecl(nullptr, other, X("root"), XML_ELEMENT_TYPE_ANY, nullptr);
    Ctxt ctxt;
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateDtd(ctxt, c.d.doc, other), 0);
    EXPECT_TRUE(cap.has(XML_FROM_VALID, XML_DTD_UNKNOWN_ELEM)) << "head is not declared there";
    // During the call the document is judged by the other DTD in place of its own subsets. Both
    // pointers must be back when the call returns, even though the validation failed.
    EXPECT_EQ(c.d.doc->intSubset, c.d.dtd) << "subsets restored";
    EXPECT_EQ(c.d.doc->extSubset, nullptr);

    xmlDtdPtr full = xmlNewDtd(nullptr, X("root"), nullptr, nullptr);
    full->doc = c.d.doc;
    // All elements are declared ANY here, so nothing is left to complain about except the
    // attributes, which this DTD does not declare.
    for (const char *n : {"head", "item", "em"})
        xmlAddElementDecl(nullptr, full, X(n), XML_ELEMENT_TYPE_ANY, nullptr);
    xmlAddElementDecl(nullptr, full, X("root"), XML_ELEMENT_TYPE_ANY, nullptr);
    cap.clear();
    EXPECT_EQ(xmlValidateDtd(ctxt, c.d.doc, full), 0) << "attributes undeclared there";
    EXPECT_TRUE(cap.has(XML_FROM_VALID, XML_DTD_UNKNOWN_ATTRIBUTE));
    EXPECT_EQ(xmlValidateDtd(nullptr, c.d.doc, full), 0);
    EXPECT_EQ(xmlValidateDtd(ctxt, c.d.doc, nullptr), 0);

    // A DTD that declares everything.
    xmlDtdPtr ok = xmlNewDtd(nullptr, X("root"), nullptr, nullptr);
    ok->doc = c.d.doc;
    xmlAddElementDecl(nullptr, ok, X("root"), XML_ELEMENT_TYPE_ANY, nullptr);
    xmlAddAttributeDecl(nullptr, ok, X("root"), X("mark"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    for (const char *n : {"head", "item", "em"})
        xmlAddElementDecl(nullptr, ok, X(n), XML_ELEMENT_TYPE_ANY, nullptr);
    xmlAddAttributeDecl(nullptr, ok, X("item"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    xmlAddAttributeDecl(nullptr, ok, X("item"), X("see"), nullptr, XML_ATTRIBUTE_IDREFS,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    cap.clear();
    // The attribute kind is left out of this DTD and still nothing is reported, since none of the
    // items carries it.
    EXPECT_EQ(xmlValidateDtd(ctxt, c.d.doc, ok), 1);
    EXPECT_TRUE(cap.empty());
    // The document pointer is cleared before each DTD is freed, as the document has its own subset
    // and lives on until the end of the test.
    for (xmlDtdPtr dtd : {other, full, ok}) {
        dtd->doc = nullptr;
        xmlFreeDtd(dtd);
    }
}

// A tree deeper than any stack: the walk is iterative.
TEST_F(ValidateTest, DeepTreeValidatesWithoutRecursion) {
    Doc d("n");
    d.element("n", "(n?)");
    xmlNodePtr cur = d.root("n");
    // Each new node becomes the child of the one before, which makes a single chain of 100001
    // elements. The optional child in (n?) lets the innermost one be empty.
    for (int i = 0; i < 100000; i++) cur = xmlAddChild(cur, d.element("n"));
    Ctxt ctxt;
    // The DTD node normally stands before the root among the document's children, so the second
    // child is the root. If there is only one child, it is taken as the root itself.
    EXPECT_EQ(xmlValidateElement(ctxt, d.doc, d.doc->children->next != nullptr
                                                   ? d.doc->children->next
                                                   : d.doc->children),
              1);
}

// ---- Editing helpers --------------------------------------------------------------------

TEST_F(ValidateTest, PotentialChildrenOfAModel) {
    Doc d;
    // The name a occurs twice and #PCDATA is nested in a group, so the result shows that names are
    // gathered from the whole model, in order, and that repeats are dropped: a, b, #PCDATA and c.
    xmlElementPtr e = d.element("root", "(a , (b | #PCDATA)* , a , c?)");
    ASSERT_NE(e, nullptr);
    const xmlChar *names[8];
    int len = 0;
    EXPECT_EQ(xmlValidGetPotentialChildren(e->content, names, &len, 8), 4);
    ASSERT_EQ(len, 4);
    EXPECT_EQ(S(names[0]), "a");
    EXPECT_EQ(S(names[1]), "b");
    EXPECT_EQ(S(names[2]), "#PCDATA");
    EXPECT_EQ(S(names[3]), "c");
    // The names are not copied, so they must not be freed and stay usable only as long as the
    // declaration does.
    EXPECT_EQ(names[0], e->content->c1->name) << "the model's own string";
    // Adding again finds them all present.
    EXPECT_EQ(xmlValidGetPotentialChildren(e->content, names, &len, 8), 4);
    // The length is both input and output: new names are added behind the ones already counted.
    // With room for two, the first call stops after a and b, and the second finds the array full
    // and leaves it as it is.
    int small = 0;
    EXPECT_EQ(xmlValidGetPotentialChildren(e->content, names, &small, 2), 2);
    EXPECT_EQ(xmlValidGetPotentialChildren(e->content, names, &small, 2), 2) << "full";
    EXPECT_EQ(xmlValidGetPotentialChildren(nullptr, names, &len, 8), -1);
    EXPECT_EQ(xmlValidGetPotentialChildren(e->content, nullptr, &len, 8), -1);
    EXPECT_EQ(xmlValidGetPotentialChildren(e->content, names, nullptr, 8), -1);
}

// Wraps the call for easy comparison. The max argument may not exceed 16, the size of the array
// here. An error comes back as the single string "-1", which keeps it apart from an empty list,
// where the call worked but no element fits.
std::vector<std::string> validElements(xmlNodePtr prev, xmlNodePtr next, int max = 16) {
    const xmlChar *names[16];
    int n = xmlValidGetValidElements(prev, next, names, max);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back(S(names[i]));
    if (n < 0) out.push_back("-1");
    return out;
}

TEST_F(ValidateTest, ValidElementsBetweenSiblings) {
    Doc d;
    d.element("root", "(a , b? , c)");
    for (const char *n : {"a", "b", "c"}) d.element(n, "EMPTY");
    xmlNodePtr root = d.root();
    d.children(root, "a c");
    xmlNodePtr a = root->children;
    xmlNodePtr c = root->last;
    ErrorCapture cap;  // the trial validations report to it
    // Every name the model knows is tried between the two siblings. With b the children read a b
    // c, which is valid; with a they read a a c and with c they read a c c, and both are refused.
    EXPECT_EQ(validElements(a, c), std::vector<std::string>{"b"});
    EXPECT_EQ(validElements(c, nullptr), std::vector<std::string>{});
    EXPECT_EQ(validElements(nullptr, a), std::vector<std::string>{});
    // The tree is as it was.
    EXPECT_EQ(root->children, a);
    EXPECT_EQ(root->last, c);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(c->next, nullptr);

    d.element("list", "(x | y | z)*");
    xmlNodePtr list = xmlAddChild(root, d.element("list"));
    d.children(list, "x");
    EXPECT_EQ(validElements(list->children, nullptr), (std::vector<std::string>{"x", "y", "z"}));
    // The search ends as soon as max names are found, so z is missing although it would fit too.
    EXPECT_EQ(validElements(nullptr, list->children, 2), (std::vector<std::string>{"x", "y"}));
    // With no sibling on either side there is no way to find the parent, so the call is refused.
    EXPECT_EQ(validElements(nullptr, nullptr), std::vector<std::string>{"-1"});
    const xmlChar *names[4];
    EXPECT_EQ(xmlValidGetValidElements(a, c, nullptr, 4), -1);
    EXPECT_EQ(xmlValidGetValidElements(a, c, names, 0), -1);
}

// An element without children is named as both siblings: the trial element
// becomes its only child.
TEST_F(ValidateTest, ValidElementsOfAnEmptyElement) {
    Doc d;
    d.element("root", "(a | b)*");
    d.element("seq", "(b , a)");
    d.element("a", "EMPTY");
    xmlNodePtr root = d.root();
    ErrorCapture cap;
    // Each trial element stands alone in root, and (a | b)* accepts either. Both child pointers
    // must be null again afterwards.
    EXPECT_EQ(validElements(root, root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(root->children, nullptr);
    EXPECT_EQ(root->last, nullptr);
    xmlNodePtr seq = xmlAddChild(root, d.element("seq"));
    EXPECT_EQ(validElements(seq, seq), std::vector<std::string>{}) << "b alone is not (b , a)";
    // Not for elements with children, nor for undeclared ones.
    EXPECT_EQ(validElements(root, root), std::vector<std::string>{"-1"});
    // The model of an EMPTY element offers no names to try, so the list is empty and not an error,
    // unlike the undeclared element below, for which there is no declaration to consult.
    xmlNodePtr a = xmlAddChild(seq, d.element("a"));
    EXPECT_EQ(validElements(a, a), std::vector<std::string>{}) << "a is declared EMPTY";
    xmlNodePtr u = xmlAddChild(root, d.element("undeclared"));
    EXPECT_EQ(validElements(u, u), std::vector<std::string>{"-1"});
}

}  // namespace
}  // namespace validatetest

namespace validatetest {
namespace {

// Every allocation of whole-document validation fails in turn: no crash, no
// leak, no success claimed for a check that could not run to its end
// without memory, and the document stays whole for its free.
TEST_F(ValidateTest, AllocationFailuresDuringDocumentValidation) {
    long point = 0;
    // Each pass repeats the whole validation with another allocation failing, counted from zero.
    // The sweep is over at the first pass in which the chosen allocation is never reached; 5000 is
    // just a guard against running on without end.
    for (; point < 5000; point++) {
        // The document is built before the failing allocator is in place and freed after it is
        // gone, so the failures hit the validation alone.
        Catalogue c;
        int result;
        bool triggered;
        {
            ErrorCapture cap;
            testsupport::GenericCapture generic;  // the list's own messages
            Ctxt ctxt;
            testsupport::FailPolicy policy;
            policy.failAt = point;
            // Declared last in its block, so it is destroyed first. The context and the captures
            // are then cleaned up with the normal allocator back in place.
            testsupport::FailingAllocator failing(policy);
            result = xmlValidateDocument(ctxt, c.d.doc);
            // The answer has to be read while the allocator object still exists, hence the
            // variable outside the block.
            triggered = failing.triggered();
        }
        if (!triggered) {
            EXPECT_EQ(result, 1) << "nothing failed at " << point;
            // A lower bound on the number of allocations, which guards against a sweep that ends
            // at once and proves nothing.
            EXPECT_GT(point, 50) << "the validation allocates";
            break;
        }
        EXPECT_TRUE(result == 0 || result == 1) << point;
    }
    EXPECT_LT(point, 5000) << "the sweep reached the end of the allocations";
}

TEST_F(ValidateTest, AllocationFailuresDuringPushValidation) {
    long point = 0;
    for (; point < 2000; point++) {
        Doc d;
        d.element("root", "(a , (b | c)* , a)");
        for (const char *n : {"a", "b", "c"}) d.element(n, "EMPTY");
        xmlNodePtr root = d.root();
        d.children(root, "a b c");
        // Push validation follows the calls and not the tree, so these three nodes can be pushed
        // again and again to stand for a longer list of children.
        xmlNodePtr kids[3] = {root->children, root->children->next, root->last};
        bool triggered;
        int ok = 1;
        {
            ErrorCapture cap;
            Ctxt ctxt;
            testsupport::FailPolicy policy;
            policy.failAt = point;
            testsupport::FailingAllocator failing(policy);
            ok &= xmlValidatePushElement(ctxt, d.doc, root, X("root"));
            for (int i = 0; i < 12; i++) {
                // The sequence is a, then b and c by turns for i = 1 to 10, then a again, which
                // fits (a , (b | c)* , a). The ten middle steps make the validation go round the
                // repeated group many times.
                xmlNodePtr k = kids[i == 0 || i == 11 ? 0 : (i % 2 ? 1 : 2)];
                ok &= xmlValidatePushElement(ctxt, d.doc, k, k->name);
                ok &= xmlValidatePopElement(ctxt, d.doc, k, k->name);
            }
            // When an allocation has failed, a push may not have its matching pop, so states can
            // be left over. The loop after this pops until the stack is empty.
            ok &= xmlValidatePopElement(ctxt, d.doc, root, X("root"));
            while (ctxt->vstateNr > 0) xmlValidatePopElement(ctxt, d.doc, root, X("root"));
            triggered = failing.triggered();
        }
        if (!triggered) {
            // The results were joined with &=, so 1 means that each push and pop succeeded.
            EXPECT_EQ(ok, 1);
            EXPECT_GT(point, 5) << "push validation allocates";
            break;
        }
    }
    EXPECT_LT(point, 2000);
}

}  // namespace
}  // namespace validatetest

namespace validatetest {
namespace {

// The subtree walk checks namespace declarations against their attribute
// declarations, beside the element's own fixed-namespace rule.
TEST_F(ValidateTest, SubtreeWalkChecksNamespaceDeclarations) {
    Doc d;
    d.element("root", "(e*)");
    d.element("e", "EMPTY");
    d.attribute("e", "xmlns", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED, "urn:a");
    xmlNodePtr root = d.root();
    xmlNodePtr good = xmlAddChild(root, d.element("e"));
    xmlNewNs(good, X("urn:a"), nullptr);
    xmlNodePtr bad = xmlAddChild(root, d.element("e"));
    xmlNewNs(bad, X("urn:b"), nullptr);
    Ctxt ctxt;
    ErrorCapture cap;
    // Checking good on its own first shows that the matching declaration is silent, so the reports
    // from the walk over root must be due to the other element.
    EXPECT_EQ(xmlValidateElement(ctxt, d.doc, good), 1);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(xmlValidateElement(ctxt, d.doc, root), 0);
    // One wrong namespace gives three reports: the first from the element's fixed-namespace rule,
    // the other two from treating the declaration as the value of an attribute named xmlns.
    EXPECT_EQ(cap.messages(),
              (Messages{"Element e namespace name for default namespace does not match the DTD\n",
                        "Value for attribute xmlns of e is different from default \"urn:a\"\n",
                        "Value for attribute xmlns of e must be \"urn:a\"\n"}));
    for (const auto &r : cap.reports) EXPECT_EQ(r.node, static_cast<void *>(bad));
    EXPECT_EQ(xmlValidateElement(ctxt, nullptr, root), 0);
    EXPECT_EQ(xmlValidateElement(ctxt, d.doc, nullptr), 0);
}

TEST_F(ValidateTest, BrokenMixedModelIsReported) {
    Doc d;
    xmlElementPtr m = d.element("root", "(#PCDATA | a | b)*");
    ASSERT_NE(m, nullptr);
    d.element("b", "EMPTY");
    xmlNodePtr root = d.root();
    // The only child is b, the last name in the model, so the lookup has to go through the list
    // and cannot stop before the damaged place.
    d.children(root, "b");
    // (#PCDATA | (a , b)) in place of the list.
    xmlElementContentPtr inner = m->content->c2;
    ASSERT_EQ(inner->type, XML_ELEMENT_CONTENT_OR);
    // A mixed model is a chain of OR nodes: #PCDATA first, then a second OR holding a and b.
    // Turning that second one into a sequence makes a shape that no parsed mixed declaration has.
    inner->type = XML_ELEMENT_CONTENT_SEQ;
    Ctxt ctxt;
    ErrorCapture cap;
    // The lookup gives up at the damaged node, so b is not found even though it is in the model,
    // and the second message follows from the first.
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    EXPECT_EQ(cap.messages(),
              (Messages{"Internal: MIXED struct corrupted\n",
                        "Element b is not declared in root list of possible children\n"}));
    cap.clear();
    xmlValidatePushElement(ctxt, d.doc, root, X("root"));
    EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, root->children, X("b")), 0);
    EXPECT_EQ(cap.messages(),
              (Messages{"Internal: MIXED struct corrupted\n",
                        "Element b is not declared in root list of possible children\n"}));
    // The states are closed in reverse order of opening, the child before root.
    xmlValidatePopElement(ctxt, d.doc, root->children, X("b"));
    xmlValidatePopElement(ctxt, d.doc, root, X("root"));
    // The node gets its proper type back before the document and its declarations are freed.
    inner->type = XML_ELEMENT_CONTENT_OR;
}

// Declarations found once are found again only while their tables stay as
// they were: a placeholder replaced by a declaration of the external subset
// (and freed), a declaration added after a lookup found none, an attribute
// declaration changed, and a new document whose tables may reuse the
// freed ones' memory all give the present answer.
TEST_F(ValidateTest, DeclarationsAreLookedUpAgainOnceTheDtdChanges) {
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        Doc d("root", true);
        // In round 1 the attribute is CDATA, which takes "x y" as it is. In rounds 0 and 2 it is
        // NMTOKEN, which allows no blank, so the same value is refused. An answer kept from the
        // round before would therefore be wrong.
        d.attribute("a", "t", round == 1 ? XML_ATTRIBUTE_CDATA : XML_ATTRIBUTE_NMTOKEN,
                    XML_ATTRIBUTE_IMPLIED);
        xmlNodePtr root = d.root();
        xmlNodePtr a = xmlAddChild(root, d.element("a"));
        xmlAttrPtr t = xmlNewProp(a, X("t"), X("x y"));
        xmlNodePtr b = xmlAddChild(root, d.element("b"));
        Ctxt ctxt;
        {
            ErrorCapture cap;
            EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, a), 0);  // the placeholder
            EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, b), 0);
            EXPECT_EQ(xmlValidateOneAttribute(ctxt, d.doc, a, t, X("x y")), round == 1 ? 1 : 0);
            // Two reports are for the elements a and b, which are not declared yet; the third, in
            // rounds 0 and 2, is for the attribute value.
            EXPECT_EQ(cap.count(), round == 1 ? 2u : 3u);
        }
        // The placeholder goes, its attribute list moving to the new
        // declaration; b is declared now.
        d.element("a", "EMPTY", d.external());
        // The context has already looked for b and found nothing. This declaration must be seen
        // all the same, so a failed lookup may not be remembered once the table has changed.
        d.element("b", "EMPTY");
        {
            ErrorCapture cap;
            EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, a), 1);
            EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, b), 1);
            EXPECT_EQ(xmlValidateOneAttribute(ctxt, d.doc, a, t, X("x y")), round == 1 ? 1 : 0);
            // With both elements declared, only the attribute can still be at fault, which shows
            // that its declaration survived the move to the new one.
            EXPECT_EQ(cap.count(), round == 1 ? 0u : 1u);
        }
    }
    // A table entry given another payload through the table's own interface
    // answers with the new one at once.
    Doc one("root", true), two("root", true);
    xmlElementPtr empty = one.element("a", "EMPTY");
    xmlElementPtr any = two.element("a", "ANY");
    xmlNodePtr a = xmlAddChild(one.root(), one.element("a"));
    // A child inside a is what separates the two declarations: EMPTY refuses it and ANY accepts
    // it, so the result tells which of them was used.
    xmlAddChild(a, one.element("a"));
    auto *elements = static_cast<xmlHashTablePtr>(one.dtd->elements);
    Ctxt ctxt;
    ErrorCapture cap;
    for (xmlElementPtr decl : {empty, any, empty, any, empty}) {
        // No free function is passed, so the declaration taken out stays alive and can be put in
        // again. The sequence ends with empty, which leaves the table of one holding its own
        // declaration and not the one that belongs to two.
        ASSERT_EQ(xmlHashUpdateEntry2(elements, X("a"), nullptr, decl, nullptr), 0);
        EXPECT_EQ(xmlValidateOneElement(ctxt, one.doc, a), decl == any ? 1 : 0);
    }
    // Taken out of the table and put back.
    ASSERT_EQ(xmlHashRemoveEntry2(elements, X("a"), nullptr, nullptr), 0);
    // The declaration still exists in memory but is no longer in the table, so the element must
    // count as undeclared.
    EXPECT_EQ(xmlValidateOneElement(ctxt, one.doc, a), 0);
    EXPECT_EQ(messages(cap, XML_DTD_UNKNOWN_ELEM).size(), 1u);
    ASSERT_EQ(xmlHashAddEntry2(elements, X("a"), nullptr, empty), 0);
    EXPECT_EQ(xmlValidateOneElement(ctxt, one.doc, a), 0);
    EXPECT_EQ(messages(cap, XML_DTD_UNKNOWN_ELEM).size(), 1u);
    // Three of these come from the turns with empty in the loop, the fourth from the check after
    // the declaration was put back.
    EXPECT_EQ(messages(cap, XML_DTD_NOT_EMPTY).size(), 4u);
}

}  // namespace
}  // namespace validatetest
