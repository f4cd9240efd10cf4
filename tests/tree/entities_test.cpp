// Entity declarations: predefined records, declaring and looking up in the
// subsets, free-standing records, table copies and frees, declarations
// written back as DTD text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"
#include "tree/entities_test_support.h"

namespace {

using namespace entitiestest;

// Gives each test a document that already has an internal and an external subset, both without
// declarations. The document itself comes from the base fixture.
class Entities : public entitiestest::DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it has to be checked
        // here before the document is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(addInternalSubset(doc), nullptr);
        ASSERT_NE(addExternalSubset(doc), nullptr);
    }

    // Declares in the internal subset. Missing identifiers and content are passed on as NULL, so a
    // test can tell them from empty strings.
    xmlEntityPtr declare(const char *name, int type, const char *content,
                         const char *publicId = nullptr, const char *systemId = nullptr) {
        return xmlAddDocEntity(doc, X(name), type, publicId ? X(publicId) : nullptr,
                               systemId ? X(systemId) : nullptr, content ? X(content) : nullptr);
    }

    // Follows the next links from the first child, so the vector shows the order of declaration.
    // The prev links and the last pointer need checks of their own.
    std::vector<xmlNodePtr> dtdChildren(xmlDtdPtr dtd) {
        std::vector<xmlNodePtr> out;
        for (xmlNodePtr c = dtd->children; c != nullptr; c = c->next) out.push_back(c);
        return out;
    }
};

// ---- Predefined entities ----------------------------------------------------

using PredefinedEntities = entitiestest::MemoryChecked;
using FreeStandingEntity = entitiestest::MemoryChecked;
using EntitiesTable = entitiestest::MemoryChecked;

TEST_F(PredefinedEntities, AreSharedStaticRecordsOfTheFiveNames) {
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlEntityPtr e = xmlGetPredefinedEntity(X(c.name));
        ASSERT_NE(e, nullptr);
        // Asking twice must give the same address: the record is shared and not built for each
        // lookup.
        EXPECT_EQ(e, xmlGetPredefinedEntity(X(c.name)));
        EXPECT_EQ(e->type, XML_ENTITY_DECL);
        EXPECT_EQ(e->etype, XML_INTERNAL_PREDEFINED_ENTITY);
        EXPECT_EQ(S(e->name), c.name);
        EXPECT_EQ(S(e->content), c.text);
        EXPECT_EQ(S(e->orig), c.text);
        EXPECT_EQ(e->length, 1);
        // A shared record belongs to no document and no DTD, so these links stay NULL.
        EXPECT_EQ(e->doc, nullptr);
        EXPECT_EQ(e->parent, nullptr);
    }
}

TEST_F(PredefinedEntities, MatchOnlyTheExactName) {
    // The names cover a prefix, a changed case, an extra letter, a trailing space and a well-known
    // HTML entity that XML does not predefine.
    for (const char *name : {"", "l", "LT", "Amp", "ltx", "quo", "apos ", "nbsp"})
        EXPECT_EQ(xmlGetPredefinedEntity(X(name)), nullptr) << name;
    EXPECT_EQ(xmlGetPredefinedEntity(nullptr), nullptr);
}

TEST_F(PredefinedEntities, SurviveAnAttemptToFreeThem) {
    xmlEntityPtr lt = xmlGetPredefinedEntity(X("lt"));
    // Freeing a predefined record must do nothing. The pointer is used again right after this
    // call, which is valid only because the record is static.
    xmlFreeEntity(lt);
    EXPECT_EQ(S(lt->content), "<");
    EXPECT_EQ(xmlGetPredefinedEntity(X("lt")), lt);
}

// ---- Declaring --------------------------------------------------------------

TEST_F(Entities, DeclarationIsAppendedToItsDtdAndInterned) {
    xmlEntityPtr a = declare("a", XML_INTERNAL_GENERAL_ENTITY, "text of a");
    xmlEntityPtr b = declare("b", XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, "-//P", "b.xml");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->type, XML_ENTITY_DECL);
    EXPECT_EQ(a->etype, XML_INTERNAL_GENERAL_ENTITY);
    EXPECT_EQ(S(a->content), "text of a");
    // The length is the byte count of the content without its terminator: nine for "text of a".
    EXPECT_EQ(a->length, 9);
    EXPECT_EQ(a->orig, nullptr);
    EXPECT_EQ(a->URI, nullptr);
    EXPECT_EQ(a->owner, 0);
    EXPECT_EQ(a->parent, doc->intSubset);
    EXPECT_EQ(a->doc, doc);
    // With a dictionary in the document the name is interned there, so it must not be freed as a
    // separate heap string.
    EXPECT_EQ(xmlDictOwns(doc->dict, a->name), 1);
    EXPECT_EQ(b->content, nullptr);
    // Absent content counts as length 0, so the length alone does not tell NULL from an empty
    // value.
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(S(b->ExternalID), "-//P");
    EXPECT_EQ(S(b->SystemID), "b.xml");

    std::vector<xmlNodePtr> kids = dtdChildren(doc->intSubset);
    ASSERT_EQ(kids.size(), 2u);
    // An entity declaration starts with the same fields as a node, which is what lets it be a
    // member of the DTD's child list through this cast.
    EXPECT_EQ(kids[0], reinterpret_cast<xmlNodePtr>(a));
    EXPECT_EQ(kids[1], reinterpret_cast<xmlNodePtr>(b));
    EXPECT_EQ(kids[1]->prev, kids[0]);
    EXPECT_EQ(doc->intSubset->last, kids[1]);
    // One declaration is reachable in two ways, through the child list and through the table for
    // lookups. The two have to stay in step.
    EXPECT_EQ(xmlGetDocEntity(doc, X("a")), a);
}

TEST_F(EntitiesTable, DocumentWithoutDictionaryGetsHeapNames) {
    xmlDocPtr plain = newDoc(false);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(addInternalSubset(plain), nullptr);
    // The argument's address is kept so that the check below can show that the record has a copy
    // of the name and not the caller's pointer.
    const xmlChar *name = X("heap");
    xmlEntityPtr e = xmlAddDocEntity(plain, name, XML_INTERNAL_PARAMETER_ENTITY, nullptr,
                                     nullptr, X("v"));
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->name, name);
    EXPECT_EQ(S(e->name), "heap");
    // Freed with the document's DTD; the fixture counts the blocks.
    xmlFreeDoc(plain);
}

TEST_F(Entities, FirstDeclarationWinsSilently) {
    xmlEntityPtr first = declare("e", XML_INTERNAL_GENERAL_ENTITY, "one");
    ASSERT_NE(first, nullptr);
    ErrorCapture errors;
    // A repeated declaration gives NULL although nothing went wrong, so a caller cannot take NULL
    // alone as a sign of an error. The first record, its content and the child list stay as they
    // were.
    EXPECT_EQ(declare("e", XML_INTERNAL_GENERAL_ENTITY, "two"), nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(xmlGetDocEntity(doc, X("e")), first);
    EXPECT_EQ(S(first->content), "one");
    EXPECT_EQ(dtdChildren(doc->intSubset).size(), 1u);
}

TEST_F(Entities, GeneralAndParameterEntitiesHaveSeparateTables) {
    xmlEntityPtr general = declare("x", XML_INTERNAL_GENERAL_ENTITY, "g");
    xmlEntityPtr param = declare("x", XML_INTERNAL_PARAMETER_ENTITY, "p");
    // The external kind of parameter entity goes into the same table as the internal kind.
    xmlEntityPtr extParam = declare("y", XML_EXTERNAL_PARAMETER_ENTITY, nullptr, nullptr, "y.ent");
    ASSERT_NE(general, nullptr);
    ASSERT_NE(param, nullptr);
    ASSERT_NE(extParam, nullptr);
    EXPECT_EQ(xmlGetDocEntity(doc, X("x")), general);
    EXPECT_EQ(xmlGetParameterEntity(doc, X("x")), param);
    EXPECT_EQ(xmlGetParameterEntity(doc, X("y")), extParam);
    EXPECT_EQ(xmlGetDocEntity(doc, X("y")), nullptr);
    // The general table holds x alone, the parameter table x and y. The shared name does not
    // collide because a lookup goes to one table or the other.
    EXPECT_EQ(xmlHashSize(static_cast<xmlHashTablePtr>(doc->intSubset->entities)), 1);
    EXPECT_EQ(xmlHashSize(static_cast<xmlHashTablePtr>(doc->intSubset->pentities)), 2);
}

TEST_F(Entities, UnknownTypesAreRefused) {
    // XML_INTERNAL_PREDEFINED_ENTITY is a valid type for a record, but it cannot be declared; the
    // static records keep it to themselves.
    for (int type : {0, int(XML_INTERNAL_PREDEFINED_ENTITY), 7, -1})
        EXPECT_EQ(declare("t", type, "x"), nullptr) << type;
    // A refused type must be turned away before anything is linked into the DTD.
    EXPECT_EQ(doc->intSubset->children, nullptr);
    EXPECT_EQ(xmlAddDocEntity(doc, nullptr, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                              X("x")),
              nullptr);
}

TEST_F(Entities, MissingDocumentOrSubsetIsReported) {
    struct Case {
        // Selects the function under test: xmlAddDocEntity for the internal subset,
        // xmlAddDtdEntity for the external one.
        bool internal;
        bool withDoc;
        int code;
        const char *message;
    } cases[] = {
        {true, false, XML_DTD_NO_DOC, "xmlAddDocEntity: document is NULL"},
        {false, false, XML_DTD_NO_DOC, "xmlAddDtdEntity: document is NULL"},
        {true, true, XML_DTD_NO_DTD, "xmlAddDocEntity: document without internal subset"},
        {false, true, XML_DTD_NO_DTD, "xmlAddDtdEntity: document without external subset"},
    };
    // This document has neither subset, unlike the fixture's own, so both functions run into the
    // missing DTD.
    xmlDocPtr bare = newDoc();
    ASSERT_NE(bare, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ErrorCapture errors;
        xmlDocPtr target = c.withDoc ? bare : nullptr;
        xmlEntityPtr e =
            c.internal
                ? xmlAddDocEntity(target, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                  X("v"))
                : xmlAddDtdEntity(target, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                  X("v"));
        EXPECT_EQ(e, nullptr);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_TREE);
        EXPECT_EQ(errors.reports[0].code, c.code);
        EXPECT_EQ(errors.reports[0].level, XML_ERR_ERROR);
        EXPECT_EQ(errors.reports[0].message, c.message);
    }
    xmlFreeDoc(bare);
}

TEST_F(Entities, ExternalSubsetDeclarationsGoToTheExternalDtd) {
    xmlEntityPtr e = xmlAddDtdEntity(doc, X("ext"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                     nullptr, X("from outside"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parent, doc->extSubset);
    EXPECT_EQ(doc->extSubset->last, reinterpret_cast<xmlNodePtr>(e));
    EXPECT_EQ(xmlGetDtdEntity(doc, X("ext")), e);
    // The internal subset has no table at all, which shows that the declaration did not pass
    // through it.
    EXPECT_EQ(doc->intSubset->entities, nullptr);
}

// A predefined name may be redeclared only as an internal entity standing
// for the same character.
TEST_F(Entities, PredefinedNamesAcceptOnlyTheSameCharacter) {
    struct Case {
        const char *name;
        int type;
        const char *content;
        // The character may be given literally for gt, apos and quot, while lt and amp need a
        // character reference, since a bare < or & would be read as markup again when the entity
        // is expanded. References are compared strictly: the case of hex digits is free, but a
        // leading zero, a missing semicolon or trailing text is refused. 60 and 0x3C are both the
        // code of <, whereas 62 is that of >.
        bool accepted;
    } cases[] = {
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#60;", true},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#x3C;", true},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#x3c;", true},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "<", false},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#060;", false},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#x03C;", false},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#62;", false},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#60", false},
        {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#60;x", false},
        {"gt", XML_INTERNAL_GENERAL_ENTITY, ">", true},
        {"gt", XML_INTERNAL_GENERAL_ENTITY, "&#x3e;", true},
        {"amp", XML_INTERNAL_GENERAL_ENTITY, "&#38;", true},
        {"amp", XML_INTERNAL_GENERAL_ENTITY, "&#x26;", true},
        {"amp", XML_INTERNAL_GENERAL_ENTITY, "&", false},
        {"amp", XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, false},
        {"apos", XML_INTERNAL_GENERAL_ENTITY, "'", true},
        {"apos", XML_INTERNAL_GENERAL_ENTITY, "&#39;", true},
        {"quot", XML_INTERNAL_GENERAL_ENTITY, "\"", true},
        {"quot", XML_INTERNAL_GENERAL_ENTITY, "&#34;", true},
        {"quot", XML_INTERNAL_GENERAL_ENTITY, "&#x22;", true},
        {"quot", XML_INTERNAL_GENERAL_ENTITY, "'", false},
        {"quot", XML_INTERNAL_GENERAL_ENTITY, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + (c.content ? c.content : "(null)"));
        ErrorCapture errors;
        // The external row gets a system identifier so that it is a plausible declaration and is
        // refused for its type, not for a missing identifier.
        xmlEntityPtr e = declare(c.name, c.type, c.content, nullptr,
                                 c.type == XML_INTERNAL_GENERAL_ENTITY ? nullptr : "x.ent");
        if (c.accepted) {
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(xmlGetDocEntity(doc, X(c.name)), e);
            // Clear the name for the next case.
            xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(e));
            // Unlinking hands the record back to the test, which has to free it. Had it stayed
            // declared, the second row for lt would give NULL as a duplicate and not as a result
            // of the character check.
            xmlFreeEntity(e);
        } else {
            EXPECT_EQ(e, nullptr);
            ASSERT_EQ(errors.count(), 1u);
            const testsupport::Report &r = errors.reports[0];
            EXPECT_EQ(r.domain, XML_FROM_TREE);
            EXPECT_EQ(r.code, XML_ERR_ENTITY_PROCESSING);
            EXPECT_EQ(r.level, XML_ERR_WARNING);
            EXPECT_EQ(r.str1, c.name);
            EXPECT_EQ(r.message, std::string("xmlAddEntity: invalid redeclaration of predefined "
                                             "entity '") +
                                     c.name + "'");
            // After a refusal the name still resolves, because the document lookup ends at the
            // predefined records.
            EXPECT_EQ(xmlGetDocEntity(doc, X(c.name)), xmlGetPredefinedEntity(X(c.name)));
        }
    }
    // Accepted rows were unlinked and refused ones were never added, so the DTD must be empty
    // again.
    EXPECT_EQ(doc->intSubset->children, nullptr);
}

TEST_F(Entities, ParameterEntitiesMayUsePredefinedNames) {
    ErrorCapture errors;
    // The character check concerns general entities. A parameter entity is referenced with a
    // percent sign, so the name lt cannot shadow &lt; and even the bare < is accepted.
    EXPECT_NE(declare("lt", XML_INTERNAL_PARAMETER_ENTITY, "<"), nullptr);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Entities, FailedAllocationsLeaveNothingBehind) {
    // Every allocation of a declaration fails in turn; each failure gives
    // NULL, reports, and leaks nothing (the fixture checks the blocks).
    eachAllocationFailing(
        64,
        [&] {
            // Public identifier, system identifier and content are all given, so the copying of
            // each string is among the allocations that can fail.
            return xmlAddDocEntity(doc, X("m"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, X("pub"),
                                   X("sys"), X("content"));
        },
        [&](xmlEntityPtr e, bool succeeded, ErrorCapture &) {
            if (succeeded) {
                EXPECT_NE(e, nullptr);
            } else {
                EXPECT_EQ(e, nullptr);
                // A half-made declaration must not stay in the table: it would be found by
                // lookups, and the next attempt would be refused as a duplicate.
                EXPECT_EQ(xmlGetDocEntity(doc, X("m")), nullptr);
            }
        });
}

// ---- Lookups ----------------------------------------------------------------

TEST_F(Entities, InternalSubsetHidesTheExternalOne) {
    xmlEntityPtr in = declare("e", XML_INTERNAL_GENERAL_ENTITY, "inside");
    xmlEntityPtr out = xmlAddDtdEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                       nullptr, X("outside"));
    xmlEntityPtr onlyOut = xmlAddDtdEntity(doc, X("o"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                           nullptr, X("outside"));
    ASSERT_TRUE(in && out && onlyOut);
    // The internal subset is searched first, so its declaration wins over the one of the same name
    // outside; a name declared only outside is still found.
    EXPECT_EQ(xmlGetDocEntity(doc, X("e")), in);
    EXPECT_EQ(xmlGetDocEntity(doc, X("o")), onlyOut);
    EXPECT_EQ(xmlGetDtdEntity(doc, X("e")), out);
    // The lookup in the external subset does not fall back to the predefined records, unlike
    // xmlGetDocEntity.
    EXPECT_EQ(xmlGetDtdEntity(doc, X("lt")), nullptr);
    EXPECT_EQ(xmlGetDocEntity(doc, X("none")), nullptr);
}

TEST_F(Entities, StandaloneDocumentSkipsTheExternalSubset) {
    xmlEntityPtr out = xmlAddDtdEntity(doc, X("o"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                       nullptr, X("outside"));
    ASSERT_NE(out, nullptr);
    // The flag is read at each lookup, so setting and clearing it takes effect at once without
    // touching the tables.
    doc->standalone = 1;
    EXPECT_EQ(xmlGetDocEntity(doc, X("o")), nullptr);
    // Skipping the external subset must not cut off the last step, the predefined records.
    EXPECT_EQ(xmlGetDocEntity(doc, X("amp")), xmlGetPredefinedEntity(X("amp")));
    // The external subset itself is still searched on request.
    EXPECT_EQ(xmlGetDtdEntity(doc, X("o")), out);
    doc->standalone = 0;
    EXPECT_EQ(xmlGetDocEntity(doc, X("o")), out);
}

TEST_F(Entities, LookupsWithoutDocument) {
    // Without a document only the predefined names can be found, and all other lookups give NULL
    // instead of failing.
    EXPECT_EQ(xmlGetDocEntity(nullptr, X("quot")), xmlGetPredefinedEntity(X("quot")));
    EXPECT_EQ(xmlGetDocEntity(nullptr, X("e")), nullptr);
    EXPECT_EQ(xmlGetDtdEntity(nullptr, X("e")), nullptr);
    EXPECT_EQ(xmlGetParameterEntity(nullptr, X("e")), nullptr);
    EXPECT_EQ(xmlGetDocEntity(doc, nullptr), nullptr);
}

TEST_F(Entities, ParameterEntityFallsBackToTheExternalSubset) {
    xmlEntityPtr ext = xmlAddDtdEntity(doc, X("p"), XML_INTERNAL_PARAMETER_ENTITY, nullptr,
                                       nullptr, X("outside"));
    ASSERT_NE(ext, nullptr);
    // Nothing of this name is declared inside yet, so the search goes on to the external subset.
    EXPECT_EQ(xmlGetParameterEntity(doc, X("p")), ext);
    xmlEntityPtr in = declare("p", XML_INTERNAL_PARAMETER_ENTITY, "inside");
    // The same call now gives a different record, since a later declaration in the internal subset
    // takes precedence.
    EXPECT_EQ(xmlGetParameterEntity(doc, X("p")), in);
}

TEST_F(Entities, UnlinkedDeclarationLeavesItsTable) {
    xmlEntityPtr e = declare("gone", XML_INTERNAL_GENERAL_ENTITY, "x");
    ASSERT_NE(e, nullptr);
    // Unlinking takes the declaration out of the child list and of the lookup table. The record
    // itself stays alive and belongs to the test, which frees it at the end.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(e));
    EXPECT_EQ(xmlGetDocEntity(doc, X("gone")), nullptr);
    EXPECT_EQ(doc->intSubset->children, nullptr);
    xmlFreeEntity(e);
}

// Freeing a declaration that is still declared takes it out of its DTD
// first, so neither the table nor the child list is left dangling.
TEST_F(Entities, FreeingADeclaredEntityUndeclaresIt) {
    xmlEntityPtr a = declare("a", XML_INTERNAL_GENERAL_ENTITY, "1");
    xmlEntityPtr b = declare("b", XML_INTERNAL_PARAMETER_ENTITY, "2");
    xmlEntityPtr c = declare("c", XML_INTERNAL_GENERAL_ENTITY, "3");
    ASSERT_TRUE(a && b && c);
    // The middle child goes first, so its neighbours have to be joined to each other. As b is a
    // parameter entity, this also covers removal from the second table.
    xmlFreeEntity(b);
    EXPECT_EQ(xmlGetParameterEntity(doc, X("b")), nullptr);
    EXPECT_EQ(dtdChildren(doc->intSubset),
              (std::vector<xmlNodePtr>{reinterpret_cast<xmlNodePtr>(a),
                                       reinterpret_cast<xmlNodePtr>(c)}));
    // The remaining two cover the ends of the list: c is the last child when it is freed, and a is
    // the only one left.
    xmlFreeEntity(c);
    xmlFreeEntity(a);
    EXPECT_EQ(doc->intSubset->children, nullptr);
    EXPECT_EQ(doc->intSubset->last, nullptr);
    // If the table still held the freed record, this lookup would return a dangling pointer.
    EXPECT_EQ(xmlGetDocEntity(doc, X("a")), nullptr);
    // The document frees its DTD without meeting them again.
}

// ---- Free-standing records ---------------------------------------------------

TEST_F(Entities, NewEntityDeclaresWhenThereIsAnInternalSubset) {
    // With an internal subset present, xmlNewEntity declares the entity there, so the DTD owns the
    // record and the test does not free it.
    xmlEntityPtr e = xmlNewEntity(doc, X("n"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                  X("v"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parent, doc->intSubset);
    EXPECT_EQ(xmlGetDocEntity(doc, X("n")), e);
}

TEST_F(FreeStandingEntity, BelongsToTheCaller) {
    // The document has a dictionary but no internal subset, so the new record is tied to the
    // document without being declared in it.
    xmlDocPtr doc = newDoc(true);
    ASSERT_NE(doc, nullptr);
    xmlEntityPtr e = xmlNewEntity(doc, X("f"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                  X("value"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->doc, doc);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(xmlDictOwns(doc->dict, e->name), 1);
    EXPECT_EQ(xmlGetDocEntity(doc, X("f")), nullptr);
    // This has to happen before the document is freed, because the record points to the document
    // and its name lies in the document's dictionary.
    xmlFreeEntity(e);

    // Without a document: heap strings, no dictionary.
    xmlEntityPtr lone = xmlNewEntity(nullptr, X("lone"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY,
                                     nullptr, X("img.gif"), X("gif"));
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->doc, nullptr);
    // For an unparsed entity the content holds the notation name, the word written after NDATA
    // when the declaration is dumped.
    EXPECT_EQ(S(lone->content), "gif");
    EXPECT_EQ(lone->length, 3);
    xmlFreeEntity(lone);
    // Freeing NULL is allowed and does nothing.
    xmlFreeEntity(nullptr);
    xmlFreeDoc(doc);
}

TEST_F(FreeStandingEntity, FreesTheChildrenItOwns) {
    // Baseline for the block count. Both halves of the test must come back to it, the second one
    // after the kept node has been freed by hand.
    int blocks = xmlMemBlocks();
    xmlEntityPtr e = xmlNewEntity(nullptr, X("c"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                  X("text"));
    ASSERT_NE(e, nullptr);
    xmlNodePtr text = xmlNewText(X("text"));
    ASSERT_NE(text, nullptr);
    // Freeing the children takes two things: the owner flag of the entity and a child whose parent
    // is that entity. The links are set by hand because a new record has no children.
    text->parent = reinterpret_cast<xmlNodePtr>(e);
    e->children = e->last = text;
    e->owner = 1;
    xmlFreeEntity(e);
    EXPECT_EQ(xmlMemBlocks(), blocks);

    // Children it does not own stay with their owner.
    xmlEntityPtr borrower = xmlNewEntity(nullptr, X("b"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                         nullptr, X("text"));
    ASSERT_NE(borrower, nullptr);
    xmlNodePtr kept = xmlNewText(X("kept"));
    ASSERT_NE(kept, nullptr);
    borrower->children = borrower->last = kept;
    borrower->owner = 1;  // but kept's parent is not the entity
    xmlFreeEntity(borrower);
    // Reading the node after the entity is gone shows that it was spared. The test still owns it
    // and frees it next.
    EXPECT_EQ(S(kept->content), "kept");
    xmlFreeNode(kept);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

// ---- Tables -----------------------------------------------------------------

TEST_F(Entities, CopiedTableIsIndependentOfTheOriginal) {
    xmlEntityPtr a = declare("a", XML_INTERNAL_GENERAL_ENTITY, "alpha");
    xmlEntityPtr u = declare("u", XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, "gif", "-//P", "u.gif");
    ASSERT_TRUE(a && u);
    // Declaring an entity fills neither the original text nor the URI, so both are set here to
    // have something to copy. They are heap strings because the record frees them later.
    a->orig = xmlStrdup(X("al&#112;ha"));
    u->URI = xmlStrdup(X("file:///u.gif"));

    xmlHashTablePtr copy =
        xmlCopyEntitiesTable(static_cast<xmlHashTablePtr>(doc->intSubset->entities));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(xmlHashSize(copy), 2);
    auto *ca = static_cast<xmlEntityPtr>(xmlHashLookup(copy, X("a")));
    auto *cu = static_cast<xmlEntityPtr>(xmlHashLookup(copy, X("u")));
    ASSERT_TRUE(ca && cu);
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->type, XML_ENTITY_DECL);
    EXPECT_EQ(ca->etype, XML_INTERNAL_GENERAL_ENTITY);
    EXPECT_EQ(S(ca->content), "alpha");
    // The same text at a different address: each record in the copy has strings of its own.
    EXPECT_NE(ca->content, a->content);
    EXPECT_EQ(ca->length, 5);
    EXPECT_EQ(S(ca->orig), "al&#112;ha");
    // The links to the document, the DTD and the children are not carried over, as they would lead
    // back into the original tree.
    EXPECT_EQ(ca->doc, nullptr);
    EXPECT_EQ(ca->parent, nullptr);
    EXPECT_EQ(ca->children, nullptr);
    EXPECT_EQ(S(cu->ExternalID), "-//P");
    EXPECT_EQ(S(cu->SystemID), "u.gif");
    EXPECT_EQ(S(cu->URI), "file:///u.gif");

    // The copy outlives the document it came from.
    xmlFreeDoc(doc);
    // The fixture's pointer is cleared because the document is already freed; a leftover value
    // would dangle.
    doc = nullptr;
    // The original name was interned in the document's dictionary, so the copy must not depend on
    // that document to keep its name readable.
    EXPECT_EQ(S(ca->name), "a");
    xmlFreeEntitiesTable(copy);
}

TEST_F(Entities, CopyFailsWholeWhenAnAllocationFails) {
    // Three entries give failures that strike after some records have been copied, not just at the
    // first one.
    for (const char *name : {"a", "b", "c"})
        ASSERT_NE(declare(name, XML_INTERNAL_GENERAL_ENTITY, "value"), nullptr);
    auto *table = static_cast<xmlHashTablePtr>(doc->intSubset->entities);
    eachAllocationFailing(
        200, [&] { return xmlCopyEntitiesTable(table); },
        [&](xmlHashTablePtr copy, bool succeeded, ErrorCapture &) {
            if (succeeded) {
                EXPECT_NE(copy, nullptr);
                EXPECT_EQ(xmlHashSize(copy), 3);
            } else {
                // The result is a whole copy or NULL, and a caller never gets a table with some
                // entries missing. The records copied before the failure have to be released by
                // the function itself.
                EXPECT_EQ(copy, nullptr);
            }
            // On a failed pass this receives NULL, which the function accepts.
            xmlFreeEntitiesTable(copy);
        });
}

TEST_F(EntitiesTable, CreatedEmptyAndFreedWithItsRecords) {
    xmlHashTablePtr table = xmlCreateEntitiesTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(xmlHashSize(table), 0);
    xmlEntityPtr e = xmlNewEntity(nullptr, X("t"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                  X("v"));
    // The table is keyed by the name in the record and holds a pointer to the record itself, so
    // from here on the table owns it.
    ASSERT_EQ(xmlHashAddEntry(table, e->name, e), 0);
    // Frees the records along with the table, which is why e has no free of its own.
    xmlFreeEntitiesTable(table);
    xmlFreeEntitiesTable(nullptr);
    EXPECT_EQ(xmlCopyEntitiesTable(nullptr), nullptr);
}

// ---- Declarations written back ---------------------------------------------

std::string dump(xmlEntityPtr e) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlDumpEntityDecl(buf, e);
    // An empty string stands in for missing content, so a dump that writes nothing compares equal
    // to "". The text is copied before the buffer is freed.
    std::string out = S(xmlBufferContent(buf), "");
    xmlBufferFree(buf);
    return out;
}

TEST_F(Entities, DeclarationsAreWrittenByteForByte) {
    struct Case {
        const char *name;
        int type;
        const char *publicId;
        const char *systemId;
        const char *content;
        // The value as it was written in the source, before references were replaced. For an
        // unparsed entity it takes precedence over the notation name as well, so GIF89 is written
        // and not gif.
        const char *orig;
        const char *expected;
    } cases[] = {
        {"i", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, "text", nullptr,
         "<!ENTITY i \"text\">\n"},
        {"q", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, "say \"hi\"", nullptr,
         "<!ENTITY q 'say \"hi\"'>\n"},
        {"both", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, "it's \"x\"", nullptr,
         "<!ENTITY both \"it's &quot;x&quot;\">\n"},
        // The value as written wins over the replacement text.
        {"o", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, "<b/>", "&#60;b/>",
         "<!ENTITY o \"&#60;b/>\">\n"},
        // A percent sign would start a parameter reference when read back.
        {"pct", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, "50% \"off\"", nullptr,
         "<!ENTITY pct \"50&#x25; &quot;off&quot;\">\n"},
        {"e", XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, "e.xml", nullptr, nullptr,
         "<!ENTITY e SYSTEM \"e.xml\">\n"},
        {"p", XML_EXTERNAL_GENERAL_PARSED_ENTITY, "-//A//EN", "p.xml", nullptr, nullptr,
         "<!ENTITY p PUBLIC \"-//A//EN\" \"p.xml\">\n"},
        {"u", XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr, "u.gif", "gif", nullptr,
         "<!ENTITY u SYSTEM \"u.gif\" NDATA gif>\n"},
        {"uo", XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, "-//U", "u.gif", "gif", "GIF89",
         "<!ENTITY uo PUBLIC \"-//U\" \"u.gif\" NDATA GIF89>\n"},
        {"un", XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr, "u.gif", nullptr, nullptr,
         "<!ENTITY un SYSTEM \"u.gif\">\n"},
        {"ip", XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, "<!ELEMENT a ANY>", nullptr,
         "<!ENTITY % ip \"<!ELEMENT a ANY>\">\n"},
        {"ipp", XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, "%inner;", nullptr,
         "<!ENTITY % ipp \"&#x25;inner;\">\n"},
        {"ep", XML_EXTERNAL_PARAMETER_ENTITY, nullptr, "m.ent", nullptr, nullptr,
         "<!ENTITY % ep SYSTEM \"m.ent\">\n"},
        {"epp", XML_EXTERNAL_PARAMETER_ENTITY, "-//M", "m.ent", nullptr, nullptr,
         "<!ENTITY % epp PUBLIC \"-//M\" \"m.ent\">\n"},
        {"empty", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, "", nullptr,
         "<!ENTITY empty \"\">\n"},
    };
    // The delimiter depends on the value. Without double quotes it is put in double quotes; with
    // double quotes but no apostrophe it goes in single quotes, as in 'say "hi"'. When both occur,
    // or a percent sign forces escaping, double quotes enclose it and inner ones become &quot;, so
    // that 50% "off" is written as 50&#x25; &quot;off&quot;.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlEntityPtr e = declare(c.name, c.type, c.content, c.publicId, c.systemId);
        ASSERT_NE(e, nullptr);
        // The declaring functions have no parameter for the original text, so it is added
        // afterwards as a heap string that the record then owns.
        if (c.orig != nullptr) e->orig = xmlStrdup(X(c.orig));
        EXPECT_EQ(dump(e), c.expected);
    }
}

TEST_F(Entities, PredefinedRecordIsNotWritten) {
    ErrorCapture errors;
    // The type of a predefined record has no declaration syntax to write, so the buffer stays
    // empty and an error is reported.
    EXPECT_EQ(dump(xmlGetPredefinedEntity(X("amp"))), "");
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].domain, XML_FROM_TREE);
    EXPECT_EQ(errors.reports[0].code, XML_DTD_UNKNOWN_ENTITY);
    EXPECT_EQ(errors.reports[0].message,
              "xmlDumpEntitiesDecl: internal: unknown type entity type");
    // Nothing at all for NULL arguments.
    errors.clear();
    EXPECT_EQ(dump(nullptr), "");
    xmlDumpEntityDecl(nullptr, xmlGetPredefinedEntity(X("amp")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Entities, TableDumpWritesEveryDeclaration) {
    ASSERT_NE(declare("one", XML_INTERNAL_GENERAL_ENTITY, "1"), nullptr);
    ASSERT_NE(declare("two", XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, nullptr, "2.xml"),
              nullptr);
    xmlBufferPtr buf = xmlBufferCreate();
    xmlDumpEntitiesTable(buf, static_cast<xmlHashTablePtr>(doc->intSubset->entities));
    std::string text = S(xmlBufferContent(buf), "");
    xmlBufferFree(buf);
    // Hash order: compare the lines as a set.
    std::vector<std::string> lines;
    // Cuts the text after each newline and keeps the newline in the piece. If the declaration of
    // one comes first, the newline is at offset 17, the piece is 18 bytes long and the next search
    // starts at 18.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        // Text after the last newline is a failure, since a declaration has to end its line. The
        // check also keeps the loop finite: npos + 1 wraps to 0 and would start again from the
        // beginning.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(pos, end - pos + 1));
        pos = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    // Sorting removes the dependence on hash order, while a missing, repeated or extra declaration
    // still makes the vectors differ.
    EXPECT_EQ(lines, (std::vector<std::string>{"<!ENTITY one \"1\">\n",
                                               "<!ENTITY two SYSTEM \"2.xml\">\n"}));
}

}  // namespace
