// ID and IDREF tables: registration, lookup, removal, what counts as an ID
// or a reference, streaming mode, and entries that must not outlive the
// attributes they name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel2/hash.h>
#include <ostrel2/list.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

// The table record, to see that it grew.
#include "core/hash_internal.h"
#include "support/test_support.h"
#include "tree/entities_test_support.h"

namespace {

using namespace entitiestest;

// A document <root><item/>...</root> without DTD; attributes are made and
// registered by hand.
class Ids : public entitiestest::DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one must
        // ask before it uses doc, which would still be null.
        if (HasFatalFailure()) return;
        root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
        ASSERT_NE(root, nullptr);
        // From here on the document owns root, so the fixture's xmlFreeDoc frees it and whatever
        // the test still has under it.
        xmlDocSetRootElement(doc, root);
    }

    // A new <item> under the root carrying name=value.
    xmlAttrPtr attribute(const char *name, const char *value) {
        // A fresh item per call lets several attributes of the same name and value exist side by
        // side, and gives each a parent whose line a test can set. A null result means one of the
        // two nodes could not be made; callers assert on it.
        xmlNodePtr item = xmlNewChild(root, nullptr, X("item"), nullptr);
        return item != nullptr ? xmlNewProp(item, X(name), X(value)) : nullptr;
    }

    // Counts a table that was not made yet as empty. Tests that care about the difference look at
    // doc->ids itself.
    size_t idCount() const {
        return doc->ids != nullptr ? xmlHashSize(static_cast<xmlHashTablePtr>(doc->ids)) : 0;
    }

    // List walker for refs(): user is the vector to fill. The walker hands out const data, so the
    // cast restores the entry's real type.
    static int collect(const void *data, void *user) {
        static_cast<std::vector<xmlRefPtr> *>(user)->push_back(
            static_cast<xmlRefPtr>(const_cast<void *>(data)));
        // A non-zero return keeps the walk going; zero would end it after the first entry.
        return 1;
    }
    // Copies the pointers to the entries registered for value, in list order. The entries still
    // belong to the document's table, so a result is good only until one of them is removed.
    std::vector<xmlRefPtr> refs(const char *value) {
        std::vector<xmlRefPtr> out;
        xmlListWalk(xmlGetRefs(doc, X(value)), collect, &out);
        return out;
    }
    // Reduces the entries to the attributes they name, so one comparison checks which references
    // are left and in which order.
    std::vector<xmlAttrPtr> refAttrs(const char *value) {
        std::vector<xmlAttrPtr> out;
        for (xmlRefPtr r : refs(value)) out.push_back(r->attr);
        return out;
    }

    // Borrowed from doc, which frees it in TearDown.
    xmlNodePtr root = nullptr;
};

// ---- IDs --------------------------------------------------------------------

TEST_F(Ids, RegisteredValueFindsItsAttribute) {
    xmlAttrPtr a = attribute("id", "first");
    ASSERT_NE(a, nullptr);
    // Attributes carry no line of their own; the entry is expected to take its lineno from the
    // element, hence 7 below.
    a->parent->line = 7;
    xmlIDPtr id = xmlAddID(nullptr, doc, X("first"), a);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(S(id->value), "first");
    EXPECT_EQ(id->attr, a);
    // The name is filled in streaming mode, where attr is null instead; see
    // StreamingEntriesRecordTheNameOnly.
    EXPECT_EQ(id->name, nullptr);
    EXPECT_EQ(id->doc, doc);
    EXPECT_EQ(id->lineno, 7);
    // Registration also marks the attribute itself. Removal must reset this mark to 0, which the
    // later tests check.
    EXPECT_EQ(a->atype, XML_ATTRIBUTE_ID);
    EXPECT_EQ(xmlGetID(doc, X("first")), a);
    EXPECT_EQ(xmlGetID(doc, X("second")), nullptr);
    EXPECT_EQ(xmlGetID(doc, nullptr), nullptr);
    EXPECT_EQ(xmlGetID(nullptr, X("first")), nullptr);
}

TEST_F(Ids, IncompleteArgumentsRegisterNothing) {
    xmlAttrPtr a = attribute("id", "x");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(xmlAddID(nullptr, nullptr, X("x"), a), nullptr);
    EXPECT_EQ(xmlAddID(nullptr, doc, nullptr, a), nullptr);
    // An empty value is refused like a missing one, although the attribute is valid.
    EXPECT_EQ(xmlAddID(nullptr, doc, X(""), a), nullptr);
    EXPECT_EQ(xmlAddID(nullptr, doc, X("x"), nullptr), nullptr);
    // The refused calls must not even create the table, and must leave the attribute unmarked.
    EXPECT_EQ(doc->ids, nullptr);
    EXPECT_EQ(a->atype, 0);
}

TEST_F(Ids, DuplicateIsAnErrorOnlyWhenValidating) {
    xmlAttrPtr first = attribute("id", "dup");
    xmlAttrPtr second = attribute("id", "dup");
    xmlAttrPtr third = attribute("id", "dup");
    ASSERT_TRUE(first && second && third);
    ASSERT_NE(xmlAddID(nullptr, doc, X("dup"), first), nullptr);

    {
        // Without a validation context the duplicate is refused by the null result alone. The
        // inner scope ends this capture before the next one starts, so the count of 1 below
        // belongs to the validating call.
        ErrorCapture errors;
        EXPECT_EQ(xmlAddID(nullptr, doc, X("dup"), second), nullptr);
        EXPECT_TRUE(errors.empty());
    }
    ErrorCapture errors;
    // Zeroed, so it has no handlers and no flag tying it to a parser context; being non-null is
    // what turns the duplicate into a report.
    xmlValidCtxt vctxt{};
    EXPECT_EQ(xmlAddID(&vctxt, doc, X("dup"), third), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    const testsupport::Report &r = errors.reports[0];
    EXPECT_EQ(r.domain, XML_FROM_VALID);
    EXPECT_EQ(r.code, XML_DTD_ID_REDEFINED);
    EXPECT_EQ(r.level, XML_ERR_ERROR);
    EXPECT_EQ(r.message, "ID dup already defined\n");
    EXPECT_EQ(r.str1, "dup");
    // The report points at the element that carries the attribute, not at the attribute.
    EXPECT_EQ(r.node, third->parent);

    // The first registration wins: the two refused attributes are neither entered nor marked as
    // IDs.
    EXPECT_EQ(xmlGetID(doc, X("dup")), first);
    EXPECT_EQ(second->atype, 0);
    EXPECT_EQ(third->atype, 0);
    EXPECT_EQ(idCount(), 1u);
}

TEST_F(Ids, RemovalFindsTheValueWithSpacesNormalised) {
    // The text keeps its outer and doubled spaces while the table key is "two words", so removal
    // has to bridge the two forms.
    xmlAttrPtr a = attribute("id", "  two   words ");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(xmlAddID(nullptr, doc, X("two words"), a), nullptr);
    EXPECT_EQ(xmlRemoveID(doc, a), 0);
    EXPECT_EQ(a->atype, 0);
    EXPECT_EQ(xmlGetID(doc, X("two words")), nullptr);
    // The entry is gone, so a second removal finds nothing and says so with -1.
    EXPECT_EQ(xmlRemoveID(doc, a), -1);
}

TEST_F(Ids, RemovalLeavesAnotherAttributesEntry) {
    xmlAttrPtr owner = attribute("id", "v");
    xmlAttrPtr other = attribute("id", "v");
    ASSERT_TRUE(owner && other);
    ASSERT_NE(xmlAddID(nullptr, doc, X("v"), owner), nullptr);
    // Both attributes read "v", but the entry names owner. A removal going by value alone would
    // drop the wrong attribute's ID here.
    EXPECT_EQ(xmlRemoveID(doc, other), -1);
    EXPECT_EQ(xmlGetID(doc, X("v")), owner);
}

TEST_F(Ids, RemovalWithoutTableOrArguments) {
    xmlAttrPtr a = attribute("id", "v");
    ASSERT_NE(a, nullptr);
    // No ID was added, so the document has no table at all; that gives the same -1 as a missing
    // argument.
    EXPECT_EQ(xmlRemoveID(doc, a), -1);
    EXPECT_EQ(xmlRemoveID(nullptr, a), -1);
    EXPECT_EQ(xmlRemoveID(doc, nullptr), -1);
}

// The entry is found by the attribute itself, whatever its text says now.
TEST_F(Ids, RemovalFindsAnAttributeWhoseTextChanged) {
    xmlAttrPtr a = attribute("id", "before");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(xmlAddID(nullptr, doc, X("before"), a), nullptr);
    // Rewrites the text node below the attribute, leaving the table key at "before". Looking up
    // the new text "after" would find nothing.
    xmlNodeSetContent(a->children, X("after"));
    EXPECT_EQ(xmlRemoveID(doc, a), 0);
    EXPECT_EQ(idCount(), 0u);
}

// Freeing or moving an ID attribute must not leave an entry pointing at it,
// however its value was registered and whatever its text became.
TEST_F(Ids, FreedOrMovedAttributeLeavesNoEntry) {
    // Text and registered value are separate because the entry's key need not match what the
    // attribute says, either from the start (" a  b " under "a b") or after changedTo is applied.
    struct Case {
        const char *label;
        const char *text;       // the attribute's text when made
        const char *registered; // the value given to xmlAddID
        const char *changedTo;  // new text before the attribute goes, or NULL
        bool move;              // moved to another document instead of freed
    } cases[] = {
        {"plain", "p", "p", nullptr, false},
        {"raw spaces", " a  b ", " a  b ", nullptr, false},
        {"normalised spaces", " a  b ", "a b", nullptr, false},
        {"text changed", "old", "old", "new", false},
        {"text removed", "old", "old", "", false},
        {"moved", "m", "m", nullptr, true},
        {"moved with spaces", " m ", " m ", nullptr, true},
        {"moved after change", "old", "old", "new", true},
    };
    // The cases share one document, so a count of 0 after each also shows that no earlier case
    // left an entry behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        xmlAttrPtr a = attribute("id", c.text);
        ASSERT_NE(a, nullptr);
        xmlNodePtr item = a->parent;
        ASSERT_NE(xmlAddID(nullptr, doc, X(c.registered), a), nullptr);
        if (c.changedTo != nullptr) xmlNodeSetContent(a->children, X(c.changedTo));
        if (c.move) {
            // The target has a dictionary of its own, so the move also crosses from one document's
            // strings to another's.
            xmlDocPtr other = newDoc(true);
            ASSERT_NE(other, nullptr);
            xmlUnlinkNode(item);
            // Setting the item as root of the other document moves the whole subtree there, its
            // attribute included. The old document's table must lose the entry at this point,
            // before anything is freed.
            xmlDocSetRootElement(other, item);
            EXPECT_EQ(idCount(), 0u);
            EXPECT_EQ(xmlGetID(doc, X(c.registered)), nullptr);
            // Frees the moved item too, since it now belongs to this document.
            xmlFreeDoc(other);
        } else {
            // The attribute leaves its element first; otherwise the item, which stays under root,
            // would still list a freed attribute when the fixture frees the document.
            xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
            xmlFreeProp(a);
            EXPECT_EQ(idCount(), 0u);
            EXPECT_EQ(xmlGetID(doc, X(c.registered)), nullptr);
        }
    }
}

// Freeing a subtree drops the IDs of all its attributes; the others stay.
TEST_F(Ids, FreedSubtreeTakesItsIdsAlong) {
    xmlNodePtr branch = xmlNewChild(root, nullptr, X("branch"), nullptr);
    ASSERT_NE(branch, nullptr);
    std::vector<std::string> gone;
    // Twenty IDs, leaf0 to leaf19, sit two levels below the node that gets freed, so the cleanup
    // has to reach the attributes of descendants.
    for (int i = 0; i < 20; i++) {
        xmlNodePtr leaf = xmlNewChild(branch, nullptr, X("leaf"), nullptr);
        std::string v = "leaf" + std::to_string(i);
        xmlAttrPtr a = xmlNewProp(leaf, X("id"), X(v));
        ASSERT_NE(xmlAddID(nullptr, doc, X(v), a), nullptr);
        gone.push_back(v);
    }
    // Lives outside the branch; of the 21 entries this is the one that must remain.
    xmlAttrPtr kept = attribute("id", "kept");
    ASSERT_NE(xmlAddID(nullptr, doc, X("kept"), kept), nullptr);
    xmlUnlinkNode(branch);
    xmlFreeNode(branch);
    EXPECT_EQ(idCount(), 1u);
    EXPECT_EQ(xmlGetID(doc, X("kept")), kept);
    for (const std::string &v : gone) EXPECT_EQ(xmlGetID(doc, X(v)), nullptr) << v;
}

TEST_F(Ids, RegistrationFailuresLeakNothing) {
    xmlAttrPtr a = attribute("id", "mem");
    ASSERT_NE(a, nullptr);
    // Each run registers the same attribute again in the same document. A failed run that left its
    // entry behind would make the next one a duplicate and keep it from succeeding, so failure has
    // to undo everything.
    eachAllocationFailing(
        64, [&] { return xmlAddID(nullptr, doc, X("mem"), a); },
        [&](xmlIDPtr id, bool succeeded, ErrorCapture &errors) {
            if (succeeded) {
                EXPECT_NE(id, nullptr);
            } else {
                EXPECT_EQ(id, nullptr);
                // A null result is not enough: the value must not be findable either, or the table
                // would hold a half-made entry.
                EXPECT_EQ(xmlGetID(doc, X("mem")), nullptr);
                EXPECT_TRUE(errors.has(XML_FROM_VALID, XML_ERR_NO_MEMORY));
            }
        });
}

// ---- What is an ID ----------------------------------------------------------

TEST_F(Ids, XmlIdIsAnIdWithoutDtd) {
    // The reserved prefix is never declared; a record of it is enough.
    static xmlNs xmlNsRecord = {nullptr, XML_NAMESPACE_DECL, XML_XML_NAMESPACE, X("xml"),
                                nullptr, nullptr};
    xmlNsPtr xmlNs = &xmlNsRecord;
    xmlNodePtr item = xmlNewChild(root, nullptr, X("item"), nullptr);
    xmlAttrPtr xmlId = xmlNewNsProp(item, xmlNs, X("id"), X("x1"));
    xmlAttrPtr plainId = xmlNewProp(item, X("id"), X("p1"));
    ASSERT_TRUE(xmlId && plainId);
    EXPECT_EQ(xmlIsID(doc, item, xmlId), 1);
    // For xml:id the name and namespace of the attribute decide, so neither document nor element
    // is needed.
    EXPECT_EQ(xmlIsID(nullptr, nullptr, xmlId), 1);
    // The same local name without the xml namespace is no ID here, as the document has no DTD to
    // declare it.
    EXPECT_EQ(xmlIsID(doc, item, plainId), 0);
    EXPECT_EQ(xmlIsID(doc, item, nullptr), 0);
    // Made on an element, xml:id registers itself.
    EXPECT_EQ(xmlGetID(doc, X("x1")), xmlId);
}

TEST_F(Ids, HtmlDocumentsKnowIdAndAnchorNames) {
    xmlDocPtr html = xmlNewDoc(X("1.0"));
    ASSERT_NE(html, nullptr);
    // The node type is what makes this an HTML document for the ID check; no HTML parser is
    // involved.
    html->type = XML_HTML_DOCUMENT_NODE;
    xmlNodePtr a = xmlNewDocNode(html, nullptr, X("a"), nullptr);
    xmlNodePtr p = xmlNewDocNode(html, nullptr, X("p"), nullptr);
    xmlDocSetRootElement(html, p);
    xmlAddChild(p, a);
    // elem is the element passed to xmlIsID, which need not be the one carrying the attribute. The
    // rows show id counting on both elements, name counting on a or when no element is given, and
    // other names not at all.
    struct Case {
        xmlNodePtr elem;
        const char *attr;
        int expected;
    } cases[] = {
        {p, "id", 1}, {a, "id", 1}, {a, "name", 1}, {p, "name", 0},
        {nullptr, "name", 1}, {a, "class", 0}, {nullptr, "href", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.elem ? S(c.elem->name) : "(none)") + "@" + c.attr);
        // Made on the a element in each case, even when the row passes p or nothing, so the result
        // depends on the elem argument and not on the attribute's parent.
        xmlAttrPtr attr = xmlNewProp(a, X(c.attr), X("v"));
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(xmlIsID(html, c.elem, attr), c.expected);
        // Unlinks and frees the attribute, so the next row starts with a bare element.
        xmlRemoveProp(attr);
    }
    // The fixture knows doc alone; this second document has to be freed here before the blocks are
    // counted.
    xmlFreeDoc(html);
}

// Adds declarations to both subsets, so the tests can tell a type found in the internal one from a
// type found in the external one. The item element gets one attribute of each kind: ID, IDREF,
// IDREFS and plain CDATA.
class IdsWithDtd : public Ids {
protected:
    void SetUp() override {
        Ids::SetUp();
        ASSERT_NE(addInternalSubset(doc), nullptr);
        ASSERT_NE(addExternalSubset(doc), nullptr);
        declare(doc->intSubset, "item", "key", XML_ATTRIBUTE_ID);
        declare(doc->intSubset, "item", "to", XML_ATTRIBUTE_IDREF);
        declare(doc->intSubset, "item", "all", XML_ATTRIBUTE_IDREFS);
        declare(doc->intSubset, "item", "label", XML_ATTRIBUTE_CDATA);
        declare(doc->extSubset, "item", "extkey", XML_ATTRIBUTE_ID);
        declare(doc->extSubset, "item", "extto", XML_ATTRIBUTE_IDREF);
        // Prefixed elements are declared under their full name, prefix and colon included, as a
        // DTD knows nothing of namespaces.
        declare(doc->intSubset, "p:item", "key", XML_ATTRIBUTE_ID);
        declare(doc->intSubset, longName, "key", XML_ATTRIBUTE_ID);
    }
    // A function of its own because ASSERT needs a void function to return from. A failure names
    // the element and attribute it was about.
    void declare(xmlDtdPtr dtd, const std::string &elem, const char *name,
                 xmlAttributeType type) {
        ASSERT_NE(xmlAddAttributeDecl(nullptr, dtd, X(elem), X(name), nullptr, type,
                                      XML_ATTRIBUTE_IMPLIED, nullptr, nullptr),
                  nullptr)
            << elem << "@" << name;
    }
    // 82 characters: the prefix "p:" and 80 times n.
    const std::string longName = "p:" + std::string(80, 'n');
};

TEST_F(IdsWithDtd, DeclaredTypesDecide) {
    xmlNodePtr item = xmlNewChild(root, nullptr, X("item"), nullptr);
    xmlNodePtr other = xmlNewChild(root, nullptr, X("other"), nullptr);
    ASSERT_TRUE(item && other);
    // The rows cover the internal subset, the external subset as fallback, an undeclared
    // attribute, a declared name on the wrong element, and a missing element. IDREF and IDREFS
    // both count as references, and no row is both ID and reference.
    struct Case {
        xmlNodePtr elem;
        const char *attr;
        int isId, isRef;
    } cases[] = {
        {item, "key", 1, 0},    {item, "to", 0, 1},       {item, "all", 0, 1},
        {item, "label", 0, 0},  {item, "extkey", 1, 0},   {item, "extto", 0, 1},
        {item, "undeclared", 0, 0}, {other, "key", 0, 0}, {nullptr, "key", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        // Made with a document but no parent, so the element passed in decides the type, and the
        // attribute does not register itself as it would when made on an element.
        xmlAttrPtr attr = xmlNewDocProp(doc, X(c.attr), X("v"));
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(xmlIsID(doc, c.elem, attr), c.isId);
        EXPECT_EQ(xmlIsRef(doc, c.elem, attr), c.isRef);
        // A reference check without document takes the attribute's.
        EXPECT_EQ(xmlIsRef(nullptr, c.elem, attr), c.isRef);
        // No element owns this attribute, so the test must free it.
        xmlFreeProp(attr);
    }
}

TEST_F(IdsWithDtd, PrefixedElementsAreLookedUpByQualifiedName) {
    xmlNsPtr ns = xmlNewNs(root, X("urn:p"), X("p"));
    ASSERT_NE(ns, nullptr);
    xmlNodePtr prefixed = xmlNewChild(root, ns, X("item"), nullptr);
    // The node takes the local part alone: cutting the first two characters drops "p:", and the
    // namespace supplies the prefix again at lookup.
    xmlNodePtr longOne = xmlNewChild(root, ns, X(longName.substr(2)), nullptr);
    ASSERT_TRUE(prefixed && longOne);
    xmlAttrPtr key = xmlNewDocProp(doc, X("key"), X("v"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(xmlIsID(doc, prefixed, key), 1);
    // Longer than the local name buffer.
    EXPECT_EQ(xmlIsID(doc, longOne, key), 1);
    xmlFreeProp(key);
}

TEST_F(IdsWithDtd, DeclaredIdRegistersWhenMadeOnAnElement) {
    xmlNodePtr item = xmlNewChild(root, nullptr, X("item"), nullptr);
    ASSERT_NE(item, nullptr);
    // Nobody calls xmlAddID here. Making the attribute on an item, whose key is declared as ID,
    // must enter and mark it.
    xmlAttrPtr key = xmlNewProp(item, X("key"), X("k1"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(xmlGetID(doc, X("k1")), key);
    EXPECT_EQ(key->atype, XML_ATTRIBUTE_ID);
}

using IdsWithoutDocument = entitiestest::MemoryChecked;

// Uses the memory-checked fixture without a document, so neither a DTD nor a document type can
// make the attribute an ID or a reference.
TEST_F(IdsWithoutDocument, AreNeverIdsOrRefs) {
    xmlAttrPtr lone = xmlNewDocProp(nullptr, X("id"), X("v"));
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(xmlIsID(nullptr, nullptr, lone), 0);
    EXPECT_EQ(xmlIsRef(nullptr, nullptr, lone), 0);
    EXPECT_EQ(xmlIsRef(nullptr, nullptr, nullptr), 0);
    xmlFreeProp(lone);
}

// ---- References -------------------------------------------------------------

TEST_F(Ids, ReferencesKeepInsertionOrder) {
    xmlAttrPtr r1 = attribute("to", "t");
    xmlAttrPtr r2 = attribute("to", "t");
    xmlAttrPtr r3 = attribute("to", "t");
    ASSERT_TRUE(r1 && r2 && r3);
    // Only the middle element gets a line, which shows below that entry 1 is the one made for r2.
    r2->parent->line = 12;
    for (xmlAttrPtr r : {r1, r2, r3}) ASSERT_NE(xmlAddRef(nullptr, doc, X("t"), r), nullptr);
    EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{r1, r2, r3}));
    std::vector<xmlRefPtr> entries = refs("t");
    EXPECT_EQ(S(entries[1]->value), "t");
    EXPECT_EQ(entries[1]->name, nullptr);
    EXPECT_EQ(entries[1]->lineno, 12);
    // An unknown value has no list at all, as opposed to an empty one.
    EXPECT_EQ(xmlGetRefs(doc, X("u")), nullptr);
    EXPECT_EQ(xmlAddRef(nullptr, doc, nullptr, r1), nullptr);
    EXPECT_EQ(xmlAddRef(nullptr, doc, X("t"), nullptr), nullptr);
    EXPECT_EQ(xmlAddRef(nullptr, nullptr, X("t"), r1), nullptr);
}

// The lists compare every pair of entries as equal; removal must still take
// the entry of the attribute asked for, not the first one.
TEST_F(Ids, RemovingAReferenceTakesThatAttributesEntry) {
    xmlAttrPtr r1 = attribute("to", "t");
    xmlAttrPtr r2 = attribute("to", "t");
    xmlAttrPtr r3 = attribute("to", "t");
    ASSERT_TRUE(r1 && r2 && r3);
    for (xmlAttrPtr r : {r1, r2, r3}) ASSERT_NE(xmlAddRef(nullptr, doc, X("t"), r), nullptr);
    // Taking the middle of three entries shows that the match is by attribute: a removal trusting
    // the list's comparison would leave r2 and r3, or r1 and r2.
    EXPECT_EQ(xmlRemoveRef(doc, r2), 0);
    EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{r1, r3}));
    EXPECT_EQ(xmlRemoveRef(doc, r3), 0);
    EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{r1}));
    // Searching for an attribute that has no entry still reports a search.
    EXPECT_EQ(xmlRemoveRef(doc, r3), 0);
    EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{r1}));
}

TEST_F(Ids, LastReferenceRemovedDropsTheList) {
    xmlAttrPtr r = attribute("to", "t");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(xmlAddRef(nullptr, doc, X("t"), r), nullptr);
    EXPECT_EQ(xmlRemoveRef(doc, r), 0);
    // The table entry must go along with its last reference, so a lookup gives null and not an
    // empty list.
    EXPECT_EQ(xmlGetRefs(doc, X("t")), nullptr);
    // With no list under the value the answer is -1, whereas an attribute missing from an existing
    // list still gives 0.
    EXPECT_EQ(xmlRemoveRef(doc, r), -1);
    // The value must be usable again after its list was dropped.
    ASSERT_NE(xmlAddRef(nullptr, doc, X("t"), r), nullptr);
    EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{r}));
}

TEST_F(Ids, ReferenceRemovalDoesNotNormalise) {
    xmlAttrPtr spaced = attribute("to", " t ");
    ASSERT_NE(spaced, nullptr);
    ASSERT_NE(xmlAddRef(nullptr, doc, X("t"), spaced), nullptr);
    // Removal looks under the attribute's text as it stands, " t ", and no list has that key, so
    // the entry under "t" stays.
    EXPECT_EQ(xmlRemoveRef(doc, spaced), -1);
    EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{spaced}));
    // Now the key equals the text, so the same call finds the list, empties it and drops it.
    ASSERT_NE(xmlAddRef(nullptr, doc, X(" t "), spaced), nullptr);
    EXPECT_EQ(xmlRemoveRef(doc, spaced), 0);
    EXPECT_EQ(xmlGetRefs(doc, X(" t ")), nullptr);
    EXPECT_EQ(xmlRemoveRef(nullptr, spaced), -1);
    EXPECT_EQ(xmlRemoveRef(doc, nullptr), -1);
}

// Freeing or moving an IDREF or IDREFS attribute drops its entries, so the
// final reference check never reads a freed attribute.
TEST_F(Ids, FreedOrMovedReferenceLeavesNoEntry) {
    // As in the ID test, text and registered value may differ. The row "registered differently" is
    // the very case in which xmlRemoveRef gives up, yet freeing the attribute must still clear its
    // entry.
    struct Case {
        const char *label;
        const char *text;
        const char *registered;
        const char *changedTo;
        bool move;
    } cases[] = {
        {"idref", "t", "t", nullptr, false},
        {"idrefs", "t u  v", "t u  v", nullptr, false},
        {"text changed", "t", "t", "elsewhere", false},
        {"registered differently", " t ", "t", nullptr, false},
        {"moved", "t", "t", nullptr, true},
        {"moved after change", "t u", "t u", "w", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A second reference under the same value. It keeps the list alive, so the check shows
        // that r's entry alone went and not the whole list.
        xmlAttrPtr keeper = attribute("to", c.registered);
        xmlAttrPtr r = attribute("to", c.text);
        ASSERT_TRUE(keeper && r);
        ASSERT_NE(xmlAddRef(nullptr, doc, X(c.registered), keeper), nullptr);
        ASSERT_NE(xmlAddRef(nullptr, doc, X(c.registered), r), nullptr);
        if (c.changedTo != nullptr) xmlNodeSetContent(r->children, X(c.changedTo));
        if (c.move) {
            // This target has no dictionary, unlike the one in the ID test.
            xmlDocPtr other = newDoc();
            ASSERT_NE(other, nullptr);
            xmlNodePtr item = r->parent;
            xmlUnlinkNode(item);
            xmlDocSetRootElement(other, item);
            EXPECT_EQ(refAttrs(c.registered), (std::vector<xmlAttrPtr>{keeper}));
            xmlFreeDoc(other);
        } else {
            xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(r));
            xmlFreeProp(r);
            EXPECT_EQ(refAttrs(c.registered), (std::vector<xmlAttrPtr>{keeper}));
        }
        // With r gone, freeing the keeper's element removes the last entry, so the list must
        // vanish. That also leaves the value unused for the next case, as several rows register
        // "t".
        xmlNodePtr keeperItem = keeper->parent;
        xmlUnlinkNode(keeperItem);
        xmlFreeNode(keeperItem);
        EXPECT_EQ(xmlGetRefs(doc, X(c.registered)), nullptr);
    }
}

TEST_F(Ids, ReferenceRegistrationFailuresLeakNothing) {
    xmlAttrPtr r = attribute("to", "t");
    ASSERT_NE(r, nullptr);
    // The same attribute and value are tried in each run. Duplicates are legal for references, so
    // a leftover from a failed run would show as an extra entry in the final list.
    eachAllocationFailing(
        64, [&] { return xmlAddRef(nullptr, doc, X("t"), r); },
        [&](xmlRefPtr ref, bool succeeded, ErrorCapture &errors) {
            if (succeeded) {
                EXPECT_NE(ref, nullptr);
                EXPECT_EQ(refAttrs("t"), (std::vector<xmlAttrPtr>{r}));
            } else {
                EXPECT_EQ(ref, nullptr);
                // A list made for the new value must be taken back when a later allocation fails.
                EXPECT_EQ(xmlGetRefs(doc, X("t")), nullptr);
                EXPECT_FALSE(errors.empty());
            }
        });
}

// Each value's list is found or made in one walk of the table, also on the
// additions that grow it: every reference lands in its own value's list, in
// order, and each value has one list.
TEST_F(Ids, ReferencesGroupByValueWhileTheTableGrows) {
    constexpr int kValues = 3000;
    std::vector<xmlAttrPtr> made;
    // Round 0 creates the 3000 lists, and the two later rounds must find them again. Made
    // attributes are stored in order, so value v of a round sits at round * kValues + v.
    for (int round = 0; round < 3; round++) {
        for (int v = 0; v < kValues; v++) {
            const std::string value = "v" + std::to_string(v);
            xmlAttrPtr r = attribute("to", value.c_str());
            ASSERT_NE(r, nullptr);
            ASSERT_NE(xmlAddRef(nullptr, doc, X(value), r), nullptr);
            made.push_back(r);
        }
    }
    auto *table = static_cast<xmlHashTablePtr>(doc->refs);
    // One table entry per value: 3000, although 9000 references were added.
    EXPECT_EQ(xmlHashSize(table), kValues);
    EXPECT_GT(table->size, 256) << "the table grew along the way";
    for (int v = 0; v < kValues; v++) {
        const std::string value = "v" + std::to_string(v);
        // For v = 5 the list must hold made[5], made[3005] and made[6005], in that order.
        EXPECT_EQ(refAttrs(value.c_str()),
                  (std::vector<xmlAttrPtr>{made[v], made[kValues + v], made[2 * kValues + v]}))
            << value;
    }
}

// Leaves one entry in each table on purpose and removes neither, so freeing the document has to
// release them.
TEST_F(Ids, TablesAreFreedWithTheDocument) {
    xmlAttrPtr a = attribute("id", "a");
    xmlAttrPtr r = attribute("to", "a");
    ASSERT_TRUE(a && r);
    ASSERT_NE(xmlAddID(nullptr, doc, X("a"), a), nullptr);
    ASSERT_NE(xmlAddRef(nullptr, doc, X("a"), r), nullptr);
    // The fixture's free of the document and its block count do the rest.
    xmlFreeIDTable(nullptr);
    xmlFreeRefTable(nullptr);
}

// ---- Streaming mode ---------------------------------------------------------

// A parser context as the pull reader marks it: the embedded validation
// context points back at it.
struct ReaderContext {
    // The context is zeroed memory with three fields set, not one set up by the parser, which is
    // why plain free is enough to release it. The mode can be chosen to show that the other modes
    // behave differently.
    ReaderContext(xmlParserMode mode = XML_PARSE_READER)
        : ctxt(static_cast<xmlParserCtxt *>(std::calloc(1, sizeof(xmlParserCtxt)))) {
        ctxt->parseMode = mode;
        // This flag tells the library that the validation context sits inside a parser context, so
        // that it may look at parseMode.
        ctxt->vctxt.flags = XML_VCTXT_USE_PCTXT;
        ctxt->vctxt.userData = ctxt;
    }
    ~ReaderContext() { std::free(ctxt); }
    // Points into ctxt, so it must not be used after this object is gone.
    xmlValidCtxtPtr vctxt() { return &ctxt->vctxt; }
    xmlParserCtxt *ctxt;
};

TEST_F(Ids, StreamingEntriesRecordTheNameOnly) {
    ReaderContext reader;
    xmlAttrPtr a = attribute("id", "s");
    xmlAttrPtr r = attribute("to", "s");
    ASSERT_TRUE(a && r);
    xmlIDPtr id = xmlAddID(reader.vctxt(), doc, X("s"), a);
    ASSERT_NE(id, nullptr);
    // No pointer to the attribute is kept, because the reader frees nodes while the document is
    // still being read.
    EXPECT_EQ(id->attr, nullptr);
    EXPECT_EQ(S(id->name), "id");
    // The entry borrows its name from the document's dictionary, which outlives the attribute's
    // node.
    EXPECT_EQ(xmlDictOwns(doc->dict, id->name), 1);
    // The document says the value exists.
    EXPECT_EQ(xmlGetID(doc, X("s")), reinterpret_cast<xmlAttrPtr>(doc));

    xmlRefPtr ref = xmlAddRef(reader.vctxt(), doc, X("s"), r);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->attr, nullptr);
    EXPECT_EQ(S(ref->name), "to");

    // The reader frees nodes behind it; the entries stay and point at nothing.
    xmlNodePtr item = r->parent;
    xmlUnlinkNode(item);
    xmlFreeNode(item);
    // Unlike in FreedOrMovedReferenceLeavesNoEntry, the entry survives the free: with a null attr
    // there is nothing left dangling.
    EXPECT_EQ(refs("s").size(), 1u);
    item = a->parent;
    xmlUnlinkNode(item);
    xmlFreeNode(item);
    EXPECT_EQ(xmlGetID(doc, X("s")), reinterpret_cast<xmlAttrPtr>(doc));
}

TEST_F(Ids, OtherParserModesRecordTheAttribute) {
    // Has the same flag and back pointer as the reader, so the parse mode is the one difference
    // that makes the entry keep its attribute.
    ReaderContext dom(XML_PARSE_DOM);
    xmlAttrPtr a = attribute("id", "d");
    ASSERT_NE(a, nullptr);
    xmlIDPtr id = xmlAddID(dom.vctxt(), doc, X("d"), a);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->attr, a);
    EXPECT_EQ(xmlGetID(doc, X("d")), a);

    // A free-standing validation context is no parser context.
    ReaderContext reader;
    xmlValidCtxt plain{};
    plain.userData = reader.ctxt;  // but without the flag that says so
    xmlAttrPtr b = attribute("id", "e");
    ASSERT_NE(b, nullptr);
    xmlIDPtr id2 = xmlAddID(&plain, doc, X("e"), b);
    ASSERT_NE(id2, nullptr);
    EXPECT_EQ(id2->attr, b);
}

TEST_F(Ids, StreamingIdNameIsCopiedWithoutDictionary) {
    // Without a dictionary the attribute's name is a block of its own, freed with the attribute,
    // so an entry sharing it would be left with a dead pointer.
    xmlDocPtr plainDoc = newDoc(false);
    ASSERT_NE(plainDoc, nullptr);
    xmlNodePtr e = xmlNewDocNode(plainDoc, nullptr, X("e"), nullptr);
    xmlDocSetRootElement(plainDoc, e);
    xmlAttrPtr a = xmlNewProp(e, X("id"), X("v"));
    ASSERT_NE(a, nullptr);
    ReaderContext reader;
    xmlIDPtr id = xmlAddID(reader.vctxt(), plainDoc, X("v"), a);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(S(id->name), "id");
    // Equal text at another address: the entry owns a copy.
    EXPECT_NE(id->name, a->name);
    // Must release the copied name as well; the fixture's block count would show it if it did not.
    xmlFreeDoc(plainDoc);
}

}  // namespace
