// The reader of RELAX NG patterns and name classes: turns the elements of
// a cleaned schema document into define records.
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Counts one level of the reader's recursion; refuses past the bound.
class Depth {
public:
    // A refused level isn't counted. The guard then only reports, and the code that made it must
    // test ok() and return before it goes any deeper.
    Depth(ParserCtxt *ctxt, xmlNodePtr node) noexcept : ctxt_(ctxt) {
        ok_ = ctxt->depth < kMaxDepth;
        if (ok_)
            ctxt->depth++;
        else
            depthError(ctxt, node);
    }
    ~Depth() {
        // This mirrors the constructor's test: a refused guard added nothing, so taking one off
        // here would lower the count of the levels still open above it.
        if (ok_) ctxt_->depth--;
    }
    // A copy would take the same level off twice when both guards go out of scope, so copying is
    // ruled out.
    Depth(const Depth &) = delete;
    Depth &operator=(const Depth &) = delete;
    bool ok() const noexcept { return ok_; }

private:
    ParserCtxt *ctxt_;
    // True when this guard has added one to ctxt->depth and so owes the matching decrement.
    bool ok_;
};

// These three are declared early because the readers call one another: a pattern may hold an
// element, whose content is patterns again, and both elements and attributes begin with a name
// class.
Define *readPattern(ParserCtxt *ctxt, xmlNodePtr node) noexcept;
Define *readElement(ParserCtxt *ctxt, xmlNodePtr node) noexcept;
Define *readNameClass(ParserCtxt *ctxt, xmlNodePtr node, Define *owner) noexcept;

// Gives the common first step of the readers, a record tied to its schema node with its kind set.
// A null result means that no record could be had, and callers give up on that node or on the part
// that needed it.
Define *newKind(ParserCtxt *ctxt, xmlNodePtr node, int kind) noexcept {
    Define *def = newDefine(ctxt, node);
    if (def != nullptr) def->type = kind;
    return def;
}

// Adds in constant time by relying on *last, which must be the real tail whenever *head is set.
// While *head is null the value of *last doesn't matter, so callers start with both null.
void append(Define **head, Define **last, Define *def) noexcept {
    if (*head == nullptr)
        *head = def;
    else
        (*last)->next = def;
    *last = def;
}

// The datatypeLibrary in force at a data or value element, URI-escaped.
xmlChar *inheritedLibrary(xmlNodePtr node) noexcept {
    xmlChar *lib = nullptr;
    // The element's own attribute wins over those of its ancestors. Nodes of other kinds start
    // directly with the parent.
    if (isRng(node, "data") || isRng(node, "value"))
        lib = xmlGetProp(node, asXml("datatypeLibrary"));
    // The nearest ancestor that carries the attribute ends the walk, even if its value is empty.
    // Leaving the element nodes, at the document above the root, ends it as well.
    for (xmlNodePtr cur = node->parent; lib == nullptr && cur != nullptr &&
                                        cur->type == XML_ELEMENT_NODE;
         cur = cur->parent)
        lib = xmlGetProp(cur, asXml("datatypeLibrary"));
    if (lib == nullptr) return nullptr;
    // An empty value cancels a library declared further out. Null goes back, as if none had been
    // declared, and both callers then fall back to the kStructureNs library.
    if (lib[0] == 0) {
        xmlFree(lib);
        return nullptr;
    }
    // The characters listed are left as they are, so the delimiters of a URI survive. A space, for
    // example, becomes %20. If escaping fails, the raw value is used instead.
    xmlChar *escaped = xmlURIEscapeStr(lib, asXml(":/#?"));
    if (escaped != nullptr) {
        xmlFree(lib);
        return escaped;
    }
    return lib;
}

// Looks the type up in its library; the library record, or NULL after a
// report.
TypeLibrary *typeLibraryOf(ParserCtxt *ctxt, xmlNodePtr node, const xmlChar *library,
                           const xmlChar *type, bool *accepted) noexcept {
    *accepted = false;
    TypeLibrary *lib = findTypeLibrary(library);
    if (lib == nullptr) {
        parserError(ctxt, node, XML_RNGP_UNKNOWN_TYPE_LIB, "Use of unregistered type library '%s'\n",
                    library);
        return nullptr;
    }
    // A library without a 'have' function can't confirm a type. The record is still returned, but
    // accepted stays false, so callers must test that flag and not just the pointer.
    if (lib->have == nullptr) {
        parserError(ctxt, node, XML_RNGP_ERROR_TYPE_LIB,
                    "Internal error with type library '%s': no 'have'\n", library);
    } else if (lib->have(lib->data, type) != 1) {
        parserError(ctxt, node, XML_RNGP_TYPE_NOT_FOUND,
                    "Error type '%s' is not exported by type library '%s'\n", type, library);
    } else {
        *accepted = true;
    }
    return lib;
}

// A reference (ref or parentRef) enters a grammar's references hash; the
// first reference of a name leads the chain of all of them.
bool enterReference(ParserCtxt *ctxt, Grammar *grammar, Define *def, int code,
                    const char *createMsg, const char *lookupMsg,
                    const char *lookupMsgNoName) noexcept {
    // The hash is made on first use, so a grammar without references may keep a null refs, which
    // other code has to allow for.
    if (grammar->refs == nullptr) grammar->refs = xmlHashCreate(10);
    if (grammar->refs == nullptr) {
        parserError(ctxt, def->node, code, createMsg);
        return false;
    }
    if (def->name == nullptr) {
        // A nameless parentRef is left out; a nameless ref cannot be
        // entered and is dropped.
        if (lookupMsgNoName == nullptr) return true;
        parserError(ctxt, def->node, code, lookupMsgNoName);
        return false;
    }
    // A negative result is first taken to mean that the name is present. The lookup that follows
    // tells this apart from a real failure, where nothing is found under the name.
    if (xmlHashAddEntry(grammar->refs, def->name, def) < 0) {
        auto *prev = static_cast<Define *>(xmlHashLookup(grammar->refs, def->name));
        if (prev == nullptr) {
            parserError(ctxt, def->node, code, lookupMsg, def->name);
            return false;
        }
        // The new record goes in right behind the leader, so the hash entry needn't change. Three
        // references r1, r2, r3 of one name end up as r1, r3, r2.
        def->nextHash = prev->nextHash;
        prev->nextHash = def;
    }
    return true;
}

// The name of a ref or parentRef, normalised and checked.
void readRefName(ParserCtxt *ctxt, xmlNodePtr node, Define *def, int invalidCode,
                 const char *invalidMsg, int missingCode, const char *missingMsg) noexcept {
    def->name = xmlGetProp(node, asXml("name"));
    // The name stays null here, and enterReference is what later decides whether a nameless record
    // is kept.
    if (def->name == nullptr) {
        parserError(ctxt, node, missingCode, missingMsg);
        return;
    }
    normalizeName(def->name);
    // An invalid name is reported but kept, so the reference is still entered under it and reading
    // goes on to find further errors.
    if (xmlValidateNCName(def->name, 0) != 0)
        parserError(ctxt, node, invalidCode, invalidMsg, def->name);
}

Define *readRef(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    Define *def = newKind(ctxt, node, kRef);
    if (def == nullptr) return nullptr;
    readRefName(ctxt, node, def, XML_RNGP_REF_NAME_INVALID, "ref name '%s' is not an NCName\n",
                XML_RNGP_REF_NO_NAME, "ref has no name\n");
    if (node->children != nullptr)
        parserError(ctxt, node, XML_RNGP_REF_NOT_EMPTY, "ref is not empty\n");
    // Without a current grammar there is no hash to enter the reference into, and the record is
    // returned unlinked.
    if (ctxt->grammar == nullptr) return def;
    if (!enterReference(ctxt, ctxt->grammar, def, XML_RNGP_REF_CREATE_FAILED,
                        "Could not create references hash\n", "Error refs definitions '%s'\n",
                        "Error refs definitions\n"))
        return nullptr;
    return def;
}

Define *readParentRef(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    // The check comes before the record is made, since enterReference uses the grammar it is given
    // without testing it for null.
    if (ctxt->parentgrammar == nullptr) {
        parserError(ctxt, node, XML_RNGP_PARENTREF_NO_PARENT,
                    "Use of parentRef without a parent grammar\n");
        return nullptr;
    }
    Define *def = newKind(ctxt, node, kParentRef);
    if (def == nullptr) return nullptr;
    readRefName(ctxt, node, def, XML_RNGP_PARENTREF_NAME_INVALID,
                "parentRef name '%s' is not an NCName\n", XML_RNGP_PARENTREF_NO_NAME,
                "parentRef has no name\n");
    if (node->children != nullptr)
        parserError(ctxt, node, XML_RNGP_PARENTREF_NOT_EMPTY, "parentRef is not empty\n");
    // The reference goes into the enclosing grammar's hash, not the current one, because that is
    // where its name is to be looked up.
    if (!enterReference(ctxt, ctxt->parentgrammar, def, XML_RNGP_PARENTREF_CREATE_FAILED,
                        "Could not create references hash\n",
                        "Internal error parentRef definitions '%s'\n", nullptr))
        return nullptr;
    return def;
}

Define *readData(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    xmlChar *type = xmlGetProp(node, asXml("type"));
    if (type == nullptr) {
        parserError(ctxt, node, XML_RNGP_TYPE_MISSING, "data has no type\n");
        return nullptr;
    }
    normalizeName(type);
    if (xmlValidateNCName(type, 0) != 0)
        parserError(ctxt, node, XML_RNGP_TYPE_VALUE, "data type '%s' is not an NCName\n", type);
    xmlChar *library = inheritedLibrary(node);
    // No library in force means the built-in one. The name is duplicated so that library is heap
    // memory in both cases and can be freed or handed to the record alike.
    if (library == nullptr) library = xmlStrdup(asXml(kStructureNs));
    Define *def = library != nullptr ? newKind(ctxt, node, kData) : nullptr;
    // Until the record exists, type and library belong to this function and must be freed here. A
    // failed duplicate also lands here, and only that case is reported at this point.
    if (def == nullptr) {
        if (library == nullptr) parserMemoryError(ctxt, "allocating define\n");
        xmlFree(type);
        xmlFree(library);
        return nullptr;
    }
    // From here on the record holds both strings, so no later path may free them.
    def->name = type;
    def->ns = library;
    bool accepted = false;
    auto *lib = typeLibraryOf(ctxt, node, library, type, &accepted);
    def->data = lib;
    // Notes that the schema uses one of the XSD reference types. The library must match too, since
    // another library may export a type with the same name.
    if (accepted && xmlStrEqual(library, asXml(kXsdDatatypesNs)) &&
        (xmlStrEqual(type, asXml("IDREF")) || xmlStrEqual(type, asXml("IDREFS"))))
        ctxt->idref = 1;

    bool builtin = xmlStrEqual(library, asXml(kStructureNs));
    bool refused = false;
    Define *lastParam = nullptr;
    xmlNodePtr content = node->children;
    // The children must come in a fixed order: params, then at most one except. The loop stops at
    // the first child that isn't a param and leaves it for the code below.
    for (; content != nullptr && isRng(content, "param"); content = content->next) {
        if (builtin) {
            // The report is given once for the element, however many params it has, and each of
            // them is skipped without a record.
            if (!refused)
                parserError(ctxt, node, XML_RNGP_PARAM_FORBIDDEN,
                            "Type library '%s' does not allow type parameters\n", library);
            refused = true;
            continue;
        }
        Define *param = newKind(ctxt, content, kParam);
        if (param == nullptr) continue;
        param->name = xmlGetProp(content, asXml("name"));
        if (param->name == nullptr)
            parserError(ctxt, content, XML_RNGP_PARAM_NAME_MISSING, "param has no name\n");
        param->value = xmlNodeGetContent(content);
        // Params hang off attrs in document order, while content is kept for the except. For a
        // data record attrs is therefore a list of params, not of attributes.
        append(&def->attrs, &lastParam, param);
    }
    if (content != nullptr && isRng(content, "except")) {
        Define *except = newKind(ctxt, content, kExcept);
        if (except != nullptr) {
            def->content = except;
            if (content->children == nullptr)
                parserError(ctxt, content, XML_RNGP_EXCEPT_NO_CONTENT, "except has no content\n");
            Define *last = nullptr;
            for (xmlNodePtr child = content->children; child != nullptr; child = child->next) {
                Define *pat = readPattern(ctxt, child);
                if (pat != nullptr) append(&except->content, &last, pat);
            }
        }
        content = content->next;
    }
    // Whatever the fixed order didn't consume is an error, reported for the first such child. With
    // param, except, param the second param ends up here.
    if (content != nullptr)
        parserError(ctxt, content, XML_RNGP_DATA_CONTENT, "Element data has unexpected content %s\n",
                    content->name);
    return def;
}

Define *readValue(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    Define *def = newKind(ctxt, node, kValue);
    if (def == nullptr) return nullptr;
    TypeLibrary *lib = nullptr;
    bool accepted = false;
    // A value without a type is legal: name, ns and data are then not filled in here, accepted
    // stays false, and the text gets no check by a library.
    xmlChar *type = xmlGetProp(node, asXml("type"));
    if (type != nullptr) {
        normalizeName(type);
        if (xmlValidateNCName(type, 0) != 0)
            parserError(ctxt, node, XML_RNGP_TYPE_VALUE, "value type '%s' is not an NCName\n",
                        type);
        xmlChar *library = inheritedLibrary(node);
        if (library == nullptr) library = xmlStrdup(asXml(kStructureNs));
        def->name = type;
        def->ns = library;
        if (library == nullptr) {
            parserMemoryError(ctxt, "allocating define\n");
            return def;
        }
        lib = typeLibraryOf(ctxt, node, library, type, &accepted);
        def->data = lib;
    }
    xmlNodePtr child = node->children;
    if (child == nullptr) {
        // An element without children stands for the empty string. Storing a real empty string
        // keeps this apart from a null value, which marks a failed read.
        def->value = xmlStrdup(asXml(""));
        if (def->value == nullptr) parserMemoryError(ctxt, "allocating define\n");
    } else if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
               child->next == nullptr) {
        def->value = xmlNodeGetContent(node);
        if (def->value == nullptr)
            parserError(ctxt, node, XML_RNGP_VALUE_NO_CONTENT, "Element <value> has no content\n");
    } else {
        parserError(ctxt, node, XML_RNGP_TEXT_EXPECTED,
                    "Expecting a single text value for <value>content\n");
    }
    // The accepted flag also guarantees that lib isn't null, as typeLibraryOf sets it only after a
    // successful lookup. The order of the tests matters for that reason.
    if (def->value != nullptr && accepted && lib->check != nullptr) {
        void *val = nullptr;
        if (lib->check(lib->data, def->name, def->value, &val, node) != 1)
            parserError(ctxt, node, XML_RNGP_INVALID_VALUE,
                        "Value '%s' is not acceptable for type '%s'\n", def->value, def->name);
        // In a value record attrs doesn't point to a Define. It carries the library's own form of
        // the checked value, so code that walks attrs has to look at the record's type first.
        if (val != nullptr) def->attrs = static_cast<Define *>(val);
    }
    return def;
}

Define *readInterleave(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    Define *def = newKind(ctxt, node, kInterleave);
    if (def == nullptr) return nullptr;
    // Registered before the children are read, so an outer interleave gets a lower number than
    // those nested in it. The zero asks addInterleave for its default error reports.
    addInterleave(ctxt, def, 0);
    if (node->children == nullptr)
        parserError(ctxt, node, XML_RNGP_INTERLEAVE_NO_CONTENT, "Element interleave is empty\n");
    Define *last = nullptr;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        // An element goes straight to its reader and so costs one level of depth. Through
        // readPattern it would cost two, one for each function's guard.
        Define *cur = isRng(child, "element") ? readElement(ctxt, child) : readPattern(ctxt, child);
        if (cur == nullptr) continue;
        cur->parent = def;
        append(&def->content, &last, cur);
    }
    return def;
}

// Marks the references of an external document's top grammar as imported
// and chains them, whole, into the referencing grammar's hash.
struct ImportData {
    // Needed for error reports, as the scan hands the callback nothing but this one pointer.
    ParserCtxt *ctxt;
    // The referencing grammar, whose refs hash must exist before the scan starts, since the
    // callback doesn't create it.
    Grammar *grammar;
};

void importReference(void *payload, void *data, const xmlChar *name) {
    auto *def = static_cast<Define *>(payload);
    auto *imp = static_cast<ImportData *>(data);
    Define *tail = def;
    // The walk does two jobs: it flags each reference in the chain and finds the tail, which the
    // splice below needs.
    for (Define *cur = def; cur != nullptr; cur = cur->nextHash) {
        cur->dflags |= kFlagImported;
        tail = cur;
    }
    if (xmlHashAddEntry(imp->grammar->refs, name, def) < 0) {
        auto *prev = static_cast<Define *>(xmlHashLookup(imp->grammar->refs, name));
        if (prev == nullptr) {
            parserError(imp->ctxt, def->node, XML_RNGP_REF_CREATE_FAILED,
                        "Error refs definitions '%s'\n", name);
            return;
        }
        // The whole chain goes in behind the present leader. With y1, y2 present and x1, x2
        // imported, x2 is linked to y2 and y1 to x1, which gives y1, x1, x2, y2. The tail must be
        // linked first, or y2 would be lost.
        tail->nextHash = prev->nextHash;
        prev->nextHash = def;
    }
}

Define *readExternalRef(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    // The referenced document must already hang on the node's psvi field. If it doesn't, the
    // pattern is dropped here without a report.
    auto *docu = static_cast<Document *>(node->psvi);
    if (docu == nullptr) return nullptr;
    Define *def = newKind(ctxt, node, kExternalRef);
    if (def == nullptr) return nullptr;
    // A document is read on the first reference to it. Later references find its schema or content
    // set and share the same patterns, so their own ns and grammar play no part.
    if (docu->content == nullptr && docu->schema == nullptr) {
        xmlNodePtr root = xmlDocGetRootElement(docu->doc);
        if (root == nullptr) {
            parserError(ctxt, node, XML_RNGP_EXTERNALREF_EMTPY, "xmlRelaxNGParse: %s is empty\n",
                        ctxt->URL);
            return nullptr;
        }
        // Remembers that the ns attribute on the root is borrowed, so that an attribute the
        // document brought itself isn't removed at the end.
        bool lentNs = false;
        if (!xmlHasProp(root, asXml("ns"))) {
            // The search begins at the externalRef element itself and takes the nearest ns, so a
            // namespace given on the reference wins over one inherited from further out.
            for (xmlNodePtr cur = node; cur != nullptr && cur->type == XML_ELEMENT_NODE;
                 cur = cur->parent) {
                xmlChar *ns = xmlGetProp(cur, asXml("ns"));
                if (ns != nullptr) {
                    xmlSetProp(root, asXml("ns"), ns);
                    xmlFree(ns);
                    lentNs = true;
                    break;
                }
            }
        }
        // The external document's grammars belong to its own schema record,
        // not to the grammar tree of the referencing one; its top grammar's
        // parent, for parentRef, is the grammar that refers to it.
        Grammar *grammar = ctxt->grammar;
        Grammar *parent = ctxt->parentgrammar;
        // The flags are restored from this copy, not by clearing the bit, so an externalRef inside
        // another external document keeps kInExternalRef after the inner read.
        int flags = ctxt->flags;
        ctxt->parentgrammar = grammar;
        ctxt->grammar = nullptr;
        ctxt->flags |= kInExternalRef;
        docu->schema = readDocument(ctxt, root);
        // The three fields are put back whether or not the document could be read. Siblings of the
        // externalRef would otherwise enter their references into the wrong grammar.
        ctxt->flags = flags;
        ctxt->grammar = grammar;
        ctxt->parentgrammar = parent;
        if (docu->schema != nullptr && docu->schema->topgrammar != nullptr) {
            Grammar *top = docu->schema->topgrammar;
            docu->content = top->start;
            // With no grammar around the externalRef there is no hash to import into, and the
            // start pattern alone is taken over.
            if (top->refs != nullptr && grammar != nullptr) {
                if (grammar->refs == nullptr) grammar->refs = xmlHashCreate(10);
                if (grammar->refs == nullptr) {
                    parserError(ctxt, node, XML_RNGP_REF_CREATE_FAILED,
                                "Could not create references hash\n");
                } else {
                    ImportData imp{ctxt, grammar};
                    xmlHashScan(top->refs, importReference, &imp);
                }
            }
        }
        if (lentNs) xmlUnsetProp(root, asXml("ns"));
    }
    // When the read failed content is null, but the record is still returned, so the pattern keeps
    // its place in the parent's content.
    def->content = docu->content;
    return def;
}

Define *readNestedGrammar(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    Grammar *old = ctxt->grammar;
    Grammar *oldParent = ctxt->parentgrammar;
    // While the inner grammar is read, the outer one is its parent, which is where a parentRef
    // inside it gets entered.
    ctxt->parentgrammar = old;
    Grammar *grammar = readGrammar(ctxt, node->children);
    if (old != nullptr) {
        ctxt->grammar = old;
        ctxt->parentgrammar = oldParent;
    }
    // No record stands for the grammar itself: its start pattern takes its place in the
    // surrounding content, and null means there is nothing to put there.
    return grammar != nullptr ? grammar->start : nullptr;
}

Define *readMixed(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    if (node->children == nullptr) {
        parserError(ctxt, node, XML_RNGP_EMPTY_CONSTRUCT, "Mixed is empty\n");
        return nullptr;
    }
    // The interleave reader does the work, including the entry in the interleaves table. The steps
    // below reshape its content into text interleaved with a single pattern.
    Define *def = readInterleave(ctxt, node);
    if (def == nullptr) return nullptr;
    // Several children must keep their order among themselves, with text free to fall anywhere
    // between them. For children a and b the content becomes text, group(a, b). A single child a
    // needs no group and gives text, a.
    if (def->content != nullptr && def->content->next != nullptr) {
        Define *group = newKind(ctxt, node, kGroup);
        if (group != nullptr) {
            group->content = def->content;
            def->content = group;
        }
    }
    Define *text = newKind(ctxt, node, kText);
    if (text != nullptr) {
        text->next = def->content;
        def->content = text;
    }
    return def;
}

Define *readAttribute(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    Define *ret = newKind(ctxt, node, kAttribute);
    if (ret == nullptr) return nullptr;
    xmlNodePtr child = node->children;
    if (child == nullptr) {
        parserError(ctxt, node, XML_RNGP_ATTRIBUTE_EMPTY,
                    "xmlRelaxNGParseattribute: attribute has no children\n");
        return ret;
    }
    // The flag tells the name class readers which names to refuse and which kind of record to
    // make. It covers the content pattern as well, and the saved value returns at the end.
    int flags = ctxt->flags;
    ctxt->flags |= kInAttribute;
    // Any non-null result means that the first child was a name class and is used up. On null the
    // same child is tried as the content pattern.
    if (readNameClass(ctxt, child, ret) != nullptr) child = child->next;
    if (child != nullptr) {
        Define *cur = readPattern(ctxt, child);
        if (cur != nullptr) {
            switch (cur->type) {
            case kExcept:
            case kParam:
            case kStart:
                parserError(ctxt, node, XML_RNGP_ATTRIBUTE_CONTENT,
                            "attribute has invalid content\n");
                break;
            case kNoop:
                parserError(ctxt, node, XML_RNGP_ATTRIBUTE_NOOP,
                            "RNG Internal error, noop found in attribute\n");
                break;
            // An attribute has at most one content pattern, so it is stored directly and not
            // chained. Further siblings are reported below but not read.
            default:
                cur->parent = ret;
                ret->content = cur;
                break;
            }
        }
        if (child->next != nullptr)
            parserError(ctxt, node, XML_RNGP_ATTRIBUTE_CHILDREN, "attribute has multiple children\n");
    }
    ctxt->flags = flags;
    return ret;
}

// The group argument is passed on to readPatterns. The repeating and optional kinds give 1, so
// that elements in sequence are repeated as a unit, while choice, group and list give 0 and keep
// their children as a plain chain.
Define *readContainer(ParserCtxt *ctxt, xmlNodePtr node, int kind, int group) noexcept {
    Define *def = newKind(ctxt, node, kind);
    if (def == nullptr) return nullptr;
    if (node->children == nullptr)
        parserError(ctxt, node, XML_RNGP_EMPTY_CONSTRUCT, "Element %s is empty\n", node->name);
    else
        def->content = readPatterns(ctxt, node->children, group);
    return def;
}

Define *readLeaf(ParserCtxt *ctxt, xmlNodePtr node, int kind, int code, const char *msg) noexcept {
    Define *def = newKind(ctxt, node, kind);
    // Unwanted children are reported, but the record is still returned, so the surrounding content
    // keeps its shape.
    if (def != nullptr && node->children != nullptr) parserError(ctxt, node, code, msg);
    return def;
}

Define *readPattern(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    if (node == nullptr) return nullptr;
    // The guard lives until the function returns, so it covers whichever reader is called below
    // and all that this one reads in turn.
    Depth depth(ctxt, node);
    if (!depth.ok()) return nullptr;
    if (isRng(node, "element")) return readElement(ctxt, node);
    if (isRng(node, "attribute")) return readAttribute(ctxt, node);
    if (isRng(node, "empty"))
        return readLeaf(ctxt, node, kEmpty, XML_RNGP_EMPTY_NOT_EMPTY, "empty: had a child node\n");
    if (isRng(node, "text"))
        return readLeaf(ctxt, node, kText, XML_RNGP_TEXT_HAS_CHILD, "text: had a child node\n");
    if (isRng(node, "notAllowed"))
        return readLeaf(ctxt, node, kNotAllowed, XML_RNGP_NOTALLOWED_NOT_EMPTY,
                        "xmlRelaxNGParse: notAllowed element is not empty\n");
    if (isRng(node, "zeroOrMore")) return readContainer(ctxt, node, kZeroOrMore, 1);
    if (isRng(node, "oneOrMore")) return readContainer(ctxt, node, kOneOrMore, 1);
    if (isRng(node, "optional")) return readContainer(ctxt, node, kOptional, 1);
    if (isRng(node, "choice")) return readContainer(ctxt, node, kChoice, 0);
    if (isRng(node, "group")) return readContainer(ctxt, node, kGroup, 0);
    if (isRng(node, "list")) return readContainer(ctxt, node, kList, 0);
    if (isRng(node, "ref")) return readRef(ctxt, node);
    if (isRng(node, "parentRef")) return readParentRef(ctxt, node);
    if (isRng(node, "data")) return readData(ctxt, node);
    if (isRng(node, "value")) return readValue(ctxt, node);
    if (isRng(node, "interleave")) return readInterleave(ctxt, node);
    if (isRng(node, "externalRef")) return readExternalRef(ctxt, node);
    if (isRng(node, "grammar")) return readNestedGrammar(ctxt, node);
    if (isRng(node, "mixed")) return readMixed(ctxt, node);
    parserError(ctxt, node, XML_RNGP_UNKNOWN_CONSTRUCT, "Unexpected node %s is not a pattern\n",
                node->name);
    return nullptr;
}

Define *readElement(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    // Elements need a guard of their own because readPatterns and readInterleave call this
    // function without going through readPattern.
    Depth depth(ctxt, node);
    if (!depth.ok()) return nullptr;
    Define *ret = newKind(ctxt, node, kElement);
    if (ret == nullptr) return nullptr;
    xmlNodePtr child = node->children;
    if (child == nullptr) {
        parserError(ctxt, node, XML_RNGP_ELEMENT_EMPTY,
                    "xmlRelaxNGParseElement: element has no children\n");
        return ret;
    }
    // After a name class at least one more child is required. If the name class can't be read, the
    // loop starts at that same child, and readPattern gets to judge it.
    if (readNameClass(ctxt, child, ret) != nullptr) {
        child = child->next;
        if (child == nullptr) {
            parserError(ctxt, node, XML_RNGP_ELEMENT_NO_CONTENT,
                        "xmlRelaxNGParseElement: element has no content\n");
            return ret;
        }
    }
    Define *last = nullptr;
    for (; child != nullptr; child = child->next) {
        Define *cur = readPattern(ctxt, child);
        if (cur == nullptr) continue;
        cur->parent = ret;
        switch (cur->type) {
        case kAttribute:
            // Attributes are put in front, so they end up in reverse: a, b, c in the schema gives
            // the list c, b, a. Only direct children come here; an attribute inside a choice, say,
            // stays within that choice in content.
            cur->next = ret->attrs;
            ret->attrs = cur;
            break;
        case kExcept:
            parserError(ctxt, node, XML_RNGP_ELEMENT_CONTENT,
                        "RNG Internal error, except found in element\n");
            break;
        case kParam:
            parserError(ctxt, node, XML_RNGP_ELEMENT_CONTENT,
                        "RNG Internal error, param found in element\n");
            break;
        case kStart:
            parserError(ctxt, node, XML_RNGP_ELEMENT_CONTENT,
                        "RNG Internal error, start found in element\n");
            break;
        case kNoop:
            parserError(ctxt, node, XML_RNGP_ELEMENT_CONTENT,
                        "RNG Internal error, noop found in element\n");
            break;
        default:
            if (last == nullptr) {
                ret->content = last = cur;
            } else {
                // True just once, when a second pattern follows a first one that is an element.
                // For a then b, content becomes group(a, b). Afterwards content points to the
                // group, so a third pattern is simply chained behind b.
                if (last->type == kElement && ret->content == last) {
                    Define *group = newKind(ctxt, node, kGroup);
                    if (group != nullptr) {
                        group->content = last;
                        ret->content = group;
                    }
                }
                last->next = cur;
                last = cur;
            }
            break;
        }
    }
    return ret;
}

Define *readExceptNameClass(ParserCtxt *ctxt, xmlNodePtr node, bool attr) noexcept {
    if (!isRng(node, "except")) {
        parserError(ctxt, node, XML_RNGP_EXCEPT_MISSING, "Expecting an except node\n");
        return nullptr;
    }
    // Extra siblings are reported, but the first except is still read.
    if (node->next != nullptr)
        parserError(ctxt, node, XML_RNGP_EXCEPT_MULTIPLE,
                    "exceptNameClass allows only a single except node\n");
    if (node->children == nullptr) {
        parserError(ctxt, node, XML_RNGP_EXCEPT_EMPTY, "except has no content\n");
        return nullptr;
    }
    Define *ret = newKind(ctxt, node, kExcept);
    if (ret == nullptr) return nullptr;
    Define *last = nullptr;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        // Each child gets its own element or attribute record to act as owner, because a name,
        // anyName or nsName fills in its owner. A shared owner would have each child overwrite the
        // one before.
        Define *cur = newKind(ctxt, child, attr ? kAttribute : kElement);
        if (cur == nullptr) break;
        // A null result means the child was no valid name class, so its prepared record is left
        // out of the list.
        if (readNameClass(ctxt, child, cur) != nullptr) append(&ret->content, &last, cur);
    }
    return ret;
}

// The namespace-declaration namespace and the name xmlns are no attribute
// names.
void checkAttributeName(ParserCtxt *ctxt, xmlNodePtr node, Define *def) noexcept {
    // The checks concern attributes that state a namespace. A name class without an ns value
    // passes untested.
    if (!(ctxt->flags & kInAttribute) || def->ns == nullptr) return;
    if (xmlStrEqual(def->ns, asXml(kXmlnsNs)))
        parserError(ctxt, node, XML_RNGP_XML_NS, "Attribute with namespace '%s' is not allowed\n",
                    def->ns);
    else if (def->ns[0] == 0 && xmlStrEqual(def->name, asXml("xmlns")))
        parserError(ctxt, node, XML_RNGP_XMLNS_NAME,
                    "Attribute with QName 'xmlns' is not allowed\n");
}

// Reads one name class for owner; the result when it is not the owner
// itself is left for the caller to chain.
Define *readNameClassUnchained(ParserCtxt *ctxt, xmlNodePtr node, Define *owner) noexcept {
    Depth depth(ctxt, node);
    if (!depth.ok()) return nullptr;
    Define *ret = owner;
    if (isRng(node, "name") || isRng(node, "anyName") || isRng(node, "nsName")) {
        // An element or attribute owner is filled in directly and returned, which tells the caller
        // that there is nothing to chain. Under another owner, such as a choice, each name needs a
        // record of its own, with its kind taken from the flags.
        if (owner->type != kElement && owner->type != kAttribute) {
            ret = newKind(ctxt, node, (ctxt->flags & kInAttribute) ? kAttribute : kElement);
            if (ret == nullptr) return nullptr;
            ret->parent = owner;
        }
    }
    if (isRng(node, "name")) {
        xmlChar *val = xmlNodeGetContent(node);
        normalizeName(val);
        if (xmlValidateNCName(val, 0) != 0) {
            if (node->parent != nullptr)
                parserError(ctxt, node, XML_RNGP_ELEMENT_NAME,
                            "Element %s name '%s' is not an NCName\n", node->parent->name, val);
            else
                parserError(ctxt, node, XML_RNGP_ELEMENT_NAME, "name '%s' is not an NCName\n",
                            val);
        }
        // The record may be an owner that already holds a name and a namespace, so the old strings
        // are freed before they are replaced.
        xmlFree(ret->name);
        ret->name = val;
        xmlFree(ret->ns);
        ret->ns = xmlGetProp(node, asXml("ns"));
        checkAttributeName(ctxt, node, ret);
    } else if (isRng(node, "anyName")) {
        // A null nameClass after this means a wildcard without exceptions. A bad except child
        // gives the same result, with its error already reported.
        if (node->children != nullptr)
            ret->nameClass =
                readExceptNameClass(ctxt, node->children, ret->type == kAttribute);
    } else if (isRng(node, "nsName")) {
        xmlFree(ret->ns);
        ret->ns = xmlGetProp(node, asXml("ns"));
        if (ret->ns == nullptr)
            parserError(ctxt, node, XML_RNGP_NSNAME_NO_NS, "nsName has no ns attribute\n");
        checkAttributeName(ctxt, node, ret);
        if (node->children != nullptr)
            ret->nameClass =
                readExceptNameClass(ctxt, node->children, ret->type == kAttribute);
    } else if (isRng(node, "choice")) {
        // With a choice as owner no new record is made, and the owner itself is returned.
        // Otherwise the new choice goes back to the caller, who has to link it.
        if (owner->type != kChoice) {
            ret = newKind(ctxt, node, kChoice);
            if (ret == nullptr) return nullptr;
            ret->parent = owner;
        }
        if (node->children == nullptr) {
            parserError(ctxt, node, XML_RNGP_CHOICE_EMPTY, "Element choice is empty\n");
        } else {
            // Alternatives chain on the choice; the tail is kept so that a
            // long choice is read in linear time.
            Define *tail = ret->nameClass;
            while (tail != nullptr && tail->next != nullptr) tail = tail->next;
            for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
                Define *alt = readNameClassUnchained(ctxt, child, ret);
                if (alt != nullptr && alt != ret) {
                    if (tail == nullptr)
                        ret->nameClass = alt;
                    else
                        tail->next = alt;
                    tail = alt;
                }
                while (tail != nullptr && tail->next != nullptr) tail = tail->next;
                if (tail == nullptr) tail = ret->nameClass;
            }
        }
    } else {
        parserError(ctxt, node, XML_RNGP_CHOICE_CONTENT,
                    "expecting name, anyName, nsName or choice : got %s\n",
                    node != nullptr ? node->name : asXml("nothing"));
        return nullptr;
    }
    return ret;
}

Define *readNameClass(ParserCtxt *ctxt, xmlNodePtr node, Define *owner) noexcept {
    Define *ret = readNameClassUnchained(ctxt, node, owner);
    // A result that is the owner has been filled in place, and linking it would make the owner its
    // own name class. Other records go to the end of the owner's chain. The return value mainly
    // serves callers as a test for success.
    if (ret != nullptr && ret != owner) {
        if (owner->nameClass == nullptr) {
            owner->nameClass = ret;
        } else {
            Define *tmp = owner->nameClass;
            while (tmp->next != nullptr) tmp = tmp->next;
            tmp->next = ret;
        }
    }
    return ret;
}

}  // namespace

Define *readPatterns(ParserCtxt *ctxt, xmlNodePtr nodes, int group) noexcept {
    Define *def = nullptr;
    Define *last = nullptr;
    for (; nodes != nullptr; nodes = nodes->next) {
        Define *cur;
        if (isRng(nodes, "element")) {
            cur = readElement(ctxt, nodes);
            // A failed element gives up the whole list, while other patterns that yield nothing
            // are skipped and reading goes on.
            if (cur == nullptr) return nullptr;
        } else {
            cur = readPattern(ctxt, nodes);
            if (cur == nullptr) continue;
        }
        if (def == nullptr) {
            def = last = cur;
            continue;
        }
        // Wraps a sequence that starts with an element, at its second pattern. For a, b, text with
        // group 1, the group is made at b around a, then b and text are chained behind a. As def
        // is now the group, the test can't hold again.
        if (group == 1 && def->type == kElement && def == last) {
            Define *grp = newKind(ctxt, nodes, kGroup);
            if (grp == nullptr) return nullptr;
            grp->content = last;
            def = grp;
        }
        last->next = cur;
        last = cur;
    }
    return def;
}

void addInterleave(ParserCtxt *ctxt, Define *def, int codeOnFailure) noexcept {
    // The table is shared by the whole parse and made on first use. A codeOnFailure of 0 selects
    // the memory report here and XML_RNGP_INTERLEAVE_ADD below.
    if (ctxt->interleaves == nullptr) {
        ctxt->interleaves = xmlHashCreate(10);
        if (ctxt->interleaves == nullptr) {
            if (codeOnFailure != 0)
                parserError(ctxt, def->node, codeOnFailure,
                            "Failed to create interleaves hash table\n");
            else
                parserMemoryError(ctxt, "create interleaves\n");
            return;
        }
    }
    xmlChar key[32];
    // The counter makes each key differ: at 7 the key is interleave7 and the counter moves to 8,
    // even if the entry then fails. The prefix takes 10 characters and a 32-bit int at most 11, so
    // 32 bytes are enough.
    xmlStrPrintf(key, sizeof(key), "interleave%d", ctxt->nbInterleaves++);
    if (xmlHashAddEntry(ctxt->interleaves, key, def) < 0)
        parserError(ctxt, def->node,
                    codeOnFailure != 0 ? codeOnFailure : XML_RNGP_INTERLEAVE_ADD,
                    "Failed to add %s to hash table\n", key);
}

}  // namespace ostrel2::relaxng
