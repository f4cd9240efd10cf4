// The debug dumps of strings, nodes, attributes, namespaces, documents,
// DTDs, declarations and entities, and the checker that walks a document
// the same way printing nothing.
//
// The walk is iterative: a stack of sibling lists replaces the recursion
// over children and attribute values, so a tree of any depth is dumped and
// checked in constant C stack. A list whose last member is taken leaves the
// stack at once unless something remains to be done after it, so a chain of
// single children keeps the stack small.
#include <cstdio>
#include <cstring>

#include <ostrel2/debug.h>
#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/valid.h>

#include "core/error_internal.h"
#include "core/prelude_internal.h"
#include "debug/debug_internal.h"

namespace ostrel2::debug {

// Callers declare the context on the stack without a value, so every field is set here. check and
// options come out zero and doc and dict null: a caller that wants checking mode or kTextType sets
// it after this call, and the first checkNode that meets a node with a document fills in doc and
// dict.
void initCtxt(xmlDumpCtxt *ctxt, FILE *output, int depth) {
    ctxt->output = output;
    std::memset(ctxt->shift, ' ', 100);
    ctxt->shift[100] = 0;
    ctxt->depth = depth;
    ctxt->doc = nullptr;
    ctxt->node = nullptr;
    ctxt->dict = nullptr;
    ctxt->check = 0;
    ctxt->errors = 0;
    ctxt->nodict = 0;
    ctxt->options = 0;
}

// Prints the tail of the space string, two spaces a level: depth 3 gives width 6 and starts at
// shift[94], six spaces before the NUL.
void indent(xmlDumpCtxt *ctxt, int depth) {
    if (ctxt->check || depth <= 0) return;
    // The cap keeps the index 100 - width from going below zero: depth 50 and depth 60 both give
    // width 100 and start at shift[0].
    int width = depth < kMaxIndent ? 2 * depth : 2 * kMaxIndent;
    std::fputs(&ctxt->shift[100 - width], ctxt->output);
}

namespace {

// Counts bytes read from the string, not characters written: a byte above 0x7F takes three
// characters in the output.
constexpr int kStringBytes = 40;

// Writes a string on one line. Tabs and line ends become spaces, and each byte from 0x80 up is
// written as "#" and its hex value, so the UTF-8 pair C3 A9 comes out as "#C3#A9".
void writeDumpString(FILE *out, const xmlChar *str) {
    if (str == nullptr) {
        std::fputs("(NULL)", out);
        return;
    }
    int i = 0;
    // The count is tested before the byte is read, and the loop stops at the NUL, so nothing past
    // the end of a short string is touched.
    for (; i < kStringBytes && str[i] != 0; i++) {
        xmlChar c = str[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            std::fputc(' ', out);
        else if (c >= 0x80)
            std::fprintf(out, "#%X", c);
        else
            std::fputc(c, out);
    }
    // Here i is at the NUL or at the first byte left out. A string of exactly 40 bytes has its NUL
    // at str[40] and gets no dots; one of 41 bytes gets them.
    if (str[i] != 0) std::fputs("...", out);
}

}  // namespace

void dumpString(xmlDumpCtxt *ctxt, const xmlChar *str) {
    if (ctxt->check) return;
    writeDumpString(ctxt->output, str);
}

}  // namespace ostrel2::debug

namespace {

using namespace ostrel2;
using namespace ostrel2::debug;

// Text for a "%s" of the fixed formats.
const char *text(const xmlChar *s) { return s != nullptr ? asChars(s) : "(null)"; }

// Writes a piece of a line without indentation. The text goes through fputs, so a "%" in it, as in
// a content model, stays literal.
void put(xmlDumpCtxt *ctxt, const char *s) {
    if (!ctxt->check) std::fputs(s, ctxt->output);
}

// An indented line (nothing in checking mode).
void putLine(xmlDumpCtxt *ctxt, int depth, const char *line) {
    if (ctxt->check) return;
    indent(ctxt, depth);
    std::fputs(line, ctxt->output);
}

// A line with one string argument, indented (nothing in checking mode).
void putLine(xmlDumpCtxt *ctxt, int depth, const char *format, const xmlChar *arg) {
    if (ctxt->check) return;
    indent(ctxt, depth);
    // format is used as a printf format here, so it must be a fixed text with a single "%s"; a
    // null argument prints as "(null)".
    std::fprintf(ctxt->output, format, text(arg));
}

// One namespace record: its line, or the fault that makes it unfit to print. A wrong type or a
// missing href is reported in both modes, while the null message and the normal line belong to the
// dump alone.
void dumpNamespace(xmlDumpCtxt *ctxt, xmlNsPtr ns, int depth) {
    if (ns == nullptr) {
        if (!ctxt->check) {
            indent(ctxt, depth);
            std::fputs("namespace node is NULL\n", ctxt->output);
        }
        return;
    }
    // The report is located at ctxt->node, which is still the node the walk was at: a namespace
    // record is not a tree node and is not put there.
    if (ns->type != XML_NAMESPACE_DECL) {
        report(ctxt, XML_CHECK_NOT_NS_DECL, "Node is not a namespace declaration");
        return;
    }
    if (ns->href == nullptr) {
        // A null prefix marks the default namespace, so the prefix is tested before it is used in
        // the message.
        if (ns->prefix != nullptr)
            reportString(ctxt, XML_CHECK_NO_HREF, "Incomplete namespace %s href=NULL\n", ns->prefix);
        else
            report(ctxt, XML_CHECK_NO_HREF, "Incomplete default namespace href=NULL\n");
        return;
    }
    // Tested only after the faults above, so that a check still counts them.
    if (ctxt->check) return;
    indent(ctxt, depth);
    if (ns->prefix != nullptr)
        std::fprintf(ctxt->output, "namespace %s href=", asChars(ns->prefix));
    else
        std::fputs("default namespace href=", ctxt->output);
    dumpString(ctxt, ns->href);
    std::fputc('\n', ctxt->output);
}

// An empty list prints nothing; the "namespace node is NULL" line of dumpNamespace cannot come
// from here.
void dumpNamespaceList(xmlDumpCtxt *ctxt, xmlNsPtr ns, int depth) {
    for (; ns != nullptr; ns = ns->next) dumpNamespace(ctxt, ns, depth);
}

// The entity an entity reference stands for.
void dumpEntity(xmlDumpCtxt *ctxt, xmlEntityPtr ent, int depth) {
    // A reference whose entity was not found arrives here as null and adds no line.
    if (ctxt->check || ent == nullptr) return;
    FILE *out = ctxt->output;
    indent(ctxt, depth);
    switch (ent->etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
        std::fputs("INTERNAL_GENERAL_ENTITY ", out);
        break;
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        std::fputs("EXTERNAL_GENERAL_PARSED_ENTITY ", out);
        break;
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
        std::fputs("EXTERNAL_GENERAL_UNPARSED_ENTITY ", out);
        break;
    case XML_INTERNAL_PARAMETER_ENTITY:
        std::fputs("INTERNAL_PARAMETER_ENTITY ", out);
        break;
    case XML_EXTERNAL_PARAMETER_ENTITY:
        std::fputs("EXTERNAL_PARAMETER_ENTITY ", out);
        break;
    // Types without a case of their own, the predefined entities among them, are shown by number.
    default:
        std::fprintf(out, "ENTITY_%d ! ", static_cast<int>(ent->etype));
        break;
    }
    std::fprintf(out, "%s\n", text(ent->name));
    if (ent->ExternalID != nullptr) putLine(ctxt, depth, "ExternalID=%s\n", ent->ExternalID);
    if (ent->SystemID != nullptr) putLine(ctxt, depth, "SystemID=%s\n", ent->SystemID);
    if (ent->URI != nullptr) putLine(ctxt, depth, "URI=%s\n", ent->URI);
    if (ent->content != nullptr) {
        indent(ctxt, depth);
        std::fputs("content=", out);
        dumpString(ctxt, ent->content);
        std::fputc('\n', out);
    }
}

// The DTD's own line and its checks; its declarations are left to the caller, which walks
// dtd->children.
void dumpDtdNode(xmlDumpCtxt *ctxt, xmlDtdPtr dtd, int depth) {
    // Returns before any other field is read and without checkNode, since the record may be of
    // another kind.
    if (dtd->type != XML_DTD_NODE) {
        report(ctxt, XML_CHECK_NOT_DTD, "Node is not a DTD");
        return;
    }
    if (!ctxt->check) {
        FILE *out = ctxt->output;
        indent(ctxt, depth);
        if (dtd->name != nullptr)
            std::fprintf(out, "DTD(%s)", asChars(dtd->name));
        else
            std::fputs("DTD", out);
        if (dtd->ExternalID != nullptr) std::fprintf(out, ", PUBLIC %s", asChars(dtd->ExternalID));
        if (dtd->SystemID != nullptr) std::fprintf(out, ", SYSTEM %s", asChars(dtd->SystemID));
        std::fputc('\n', out);
    }
    // Outside the mode test: the links and the document of the DTD are checked in a dump as well.
    // The cast relies on the record beginning with the same fields as a node.
    checkNode(ctxt, reinterpret_cast<xmlNodePtr>(dtd));
}

// Size of the stack buffer that takes the text of a content model; the same number is passed to
// the call that fills it, as its limit.
constexpr int kContentBuffer = 5000;

// The line is built from pieces that are silent in checking mode, so the missing name and the
// final checkNode are what remains of it in a check.
void dumpElementDecl(xmlDumpCtxt *ctxt, xmlElementPtr elem, int depth) {
    indent(ctxt, depth);
    put(ctxt, "ELEMDECL(");
    if (elem->name != nullptr)
        dumpString(ctxt, elem->name);
    else
        report(ctxt, XML_CHECK_NO_NAME, "Element declaration has no name");
    put(ctxt, ")");
    if (!ctxt->check) {
        switch (elem->etype) {
        case XML_ELEMENT_TYPE_UNDEFINED:
            put(ctxt, ", UNDEFINED");
            break;
        case XML_ELEMENT_TYPE_EMPTY:
            put(ctxt, ", EMPTY");
            break;
        case XML_ELEMENT_TYPE_ANY:
            put(ctxt, ", ANY");
            break;
        case XML_ELEMENT_TYPE_MIXED:
        case XML_ELEMENT_TYPE_ELEMENT:
            put(ctxt, ", MIXED ");
            break;
        }
        if (elem->content != nullptr) {
            char buf[kContentBuffer];
            // Makes the buffer a valid empty string before the call, which is handed it together
            // with its size.
            buf[0] = 0;
            xmlSnprintfElementContent(buf, kContentBuffer, elem->content, 1);
            put(ctxt, buf);
        }
        put(ctxt, "\n");
    }
    checkNode(ctxt, reinterpret_cast<xmlNodePtr>(elem));
}

// An enumeration of seven values prints as "(a|b|c|d|e...)", one of exactly five as "(a|b|c|d|e)".
constexpr int kEnumerationShown = 5;

// The missing names are tested outside the mode tests, so both modes report them; the types,
// values and default are for the dump alone.
void dumpAttributeDecl(xmlDumpCtxt *ctxt, xmlAttributePtr attr, int depth) {
    FILE *out = ctxt->output;
    indent(ctxt, depth);
    if (attr->name != nullptr) {
        if (!ctxt->check) std::fprintf(out, "ATTRDECL(%s)", asChars(attr->name));
    } else {
        report(ctxt, XML_CHECK_NO_NAME, "Node attribute declaration has no name");
    }
    if (attr->elem != nullptr) {
        if (!ctxt->check) std::fprintf(out, " for %s", asChars(attr->elem));
    } else {
        report(ctxt, XML_CHECK_NO_ELEM, "Node attribute declaration has no element name");
    }
    if (!ctxt->check) {
        // Indexed by the attribute type, so the order must follow the enumeration, whose first
        // type has the value 1; entry 0 is a filler.
        static const char *const kTypes[] = {
            nullptr,    " CDATA",    " ID",      " IDREF",        " IDREFS",   " ENTITY",
            " ENTITIES", " NMTOKEN", " NMTOKENS", " ENUMERATION", " NOTATION "};
        int type = static_cast<int>(attr->atype);
        // Keeps the index inside the eleven entries and off the null one; a type out of range
        // prints no type name.
        if (type >= 1 && type <= 10) std::fputs(kTypes[type], out);
        if (attr->tree != nullptr) {
            int shown = 0;
            xmlEnumerationPtr cur = attr->tree;
            // The loop ends either at the end of the list or after five values. A cur that is not
            // null afterwards means that values were left out, which the next line shows with
            // dots.
            for (; cur != nullptr && shown < kEnumerationShown; cur = cur->next, shown++)
                std::fprintf(out, shown == 0 ? " (%s" : "|%s", text(cur->name));
            std::fputs(cur != nullptr ? "...)" : ")", out);
        }
        switch (attr->def) {
        case XML_ATTRIBUTE_REQUIRED:
            std::fputs(" REQUIRED", out);
            break;
        case XML_ATTRIBUTE_IMPLIED:
            std::fputs(" IMPLIED", out);
            break;
        case XML_ATTRIBUTE_FIXED:
            std::fputs(" FIXED", out);
            break;
        default:
            break;
        }
        // The default goes through dumpString, so a long one is cut after 40 bytes and the closing
        // quote follows the dots.
        if (attr->defaultValue != nullptr) {
            std::fputc('"', out);
            dumpString(ctxt, attr->defaultValue);
            std::fputc('"', out);
        }
        std::fputc('\n', out);
    }
    checkNode(ctxt, reinterpret_cast<xmlNodePtr>(attr));
}

// Each case of the type switch ends the line itself, so the identifiers and the content that
// follow start on lines of their own.
void dumpEntityDecl(xmlDumpCtxt *ctxt, xmlEntityPtr ent, int depth) {
    indent(ctxt, depth);
    put(ctxt, "ENTITYDECL(");
    if (ent->name != nullptr)
        dumpString(ctxt, ent->name);
    else
        report(ctxt, XML_CHECK_NO_NAME, "Entity declaration has no name");
    put(ctxt, ")");
    if (!ctxt->check) {
        switch (ent->etype) {
        case XML_INTERNAL_GENERAL_ENTITY:
            put(ctxt, ", internal\n");
            break;
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
            put(ctxt, ", external parsed\n");
            break;
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            put(ctxt, ", unparsed\n");
            break;
        case XML_INTERNAL_PARAMETER_ENTITY:
            put(ctxt, ", parameter\n");
            break;
        case XML_EXTERNAL_PARAMETER_ENTITY:
            put(ctxt, ", external parameter\n");
            break;
        case XML_INTERNAL_PREDEFINED_ENTITY:
            put(ctxt, ", predefined\n");
            break;
        default:
            // An unknown type still ends its line.
            put(ctxt, "\n");
            break;
        }
        if (ent->ExternalID != nullptr) putLine(ctxt, depth, " ExternalID=%s\n", ent->ExternalID);
        if (ent->SystemID != nullptr) putLine(ctxt, depth, " SystemID=%s\n", ent->SystemID);
        if (ent->URI != nullptr) putLine(ctxt, depth, " URI=%s\n", ent->URI);
        // The content is cut by dumpString, unlike in the listing made by entityLine, which prints
        // it whole.
        if (ent->content != nullptr) {
            indent(ctxt, depth);
            put(ctxt, " content=");
            dumpString(ctxt, ent->content);
            put(ctxt, "\n");
        }
    }
    checkNode(ctxt, reinterpret_cast<xmlNodePtr>(ent));
}

// The first line of a document header: its kind, or the fault of a record
// that is no document; false when nothing more may be read of it.
bool checkDocument(xmlDumpCtxt *ctxt, xmlDocPtr doc) {
    // A null document is no fault: the dump says so, while a check prints nothing and counts
    // nothing.
    if (doc == nullptr) {
        put(ctxt, "DOCUMENT == NULL !\n");
        return false;
    }
    // Set before the switch, so that the reports below are located at this record.
    ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
    switch (doc->type) {
    case XML_DOCUMENT_NODE:
        put(ctxt, "DOCUMENT\n");
        return true;
    case XML_HTML_DOCUMENT_NODE:
        put(ctxt, "HTML DOCUMENT\n");
        return true;
    case XML_ELEMENT_NODE:
        report(ctxt, XML_CHECK_FOUND_ELEMENT, "Misplaced ELEMENT node\n");
        break;
    case XML_ATTRIBUTE_NODE:
        report(ctxt, XML_CHECK_FOUND_ATTRIBUTE, "Misplaced ATTRIBUTE node\n");
        break;
    case XML_TEXT_NODE:
        report(ctxt, XML_CHECK_FOUND_TEXT, "Misplaced TEXT node\n");
        break;
    case XML_CDATA_SECTION_NODE:
        report(ctxt, XML_CHECK_FOUND_CDATA, "Misplaced CDATA node\n");
        break;
    case XML_ENTITY_REF_NODE:
        report(ctxt, XML_CHECK_FOUND_ENTITYREF, "Misplaced ENTITYREF node\n");
        break;
    case XML_ENTITY_NODE:
        report(ctxt, XML_CHECK_FOUND_ENTITY, "Misplaced ENTITY node\n");
        break;
    case XML_PI_NODE:
        report(ctxt, XML_CHECK_FOUND_PI, "Misplaced PI node\n");
        break;
    case XML_COMMENT_NODE:
        report(ctxt, XML_CHECK_FOUND_COMMENT, "Misplaced COMMENT node\n");
        break;
    case XML_DOCUMENT_TYPE_NODE:
        report(ctxt, XML_CHECK_FOUND_DOCTYPE, "Misplaced DOCTYPE node\n");
        break;
    case XML_DOCUMENT_FRAG_NODE:
        report(ctxt, XML_CHECK_FOUND_FRAGMENT, "Misplaced FRAGMENT node\n");
        break;
    case XML_NOTATION_NODE:
        report(ctxt, XML_CHECK_FOUND_NOTATION, "Misplaced NOTATION node\n");
        break;
    // Takes the types without a case above, such as declarations, DTDs and XInclude marks, and
    // puts the number in the message.
    default:
        reportInt(ctxt, XML_CHECK_UNKNOWN_NODE, "Unknown node type %d\n",
                  static_cast<int>(doc->type));
        break;
    }
    // Any other record is smaller than a document: its fields end here.
    return false;
}

// The header of a document. False from checkDocument is passed on and must stop the caller from
// reading the record any further.
bool dumpDocumentHead(xmlDumpCtxt *ctxt, xmlDocPtr doc) {
    if (!checkDocument(ctxt, doc)) return false;
    if (!ctxt->check) {
        FILE *out = ctxt->output;
        auto field = [&](const char *label, const xmlChar *value) {
            // Absent fields are left out rather than printed as "(NULL)".
            if (value == nullptr) return;
            std::fputs(label, out);
            dumpString(ctxt, value);
            std::fputc('\n', out);
        };
        field("name=", asXml(doc->name));
        field("version=", doc->version);
        field("encoding=", doc->encoding);
        field("URL=", doc->URL);
        // Also for -1, "not declared".
        if (doc->standalone != 0) std::fputs("standalone=true\n", out);
    }
    // Runs in both modes: in a check nothing is printed, but a record of the wrong type or without
    // an href is still reported.
    dumpNamespaceList(ctxt, doc->oldNs, ctxt->depth);
    return true;
}

// ---- The walk -----------------------------------------------------------------

// What is left to do once a list is walked.
enum class After : unsigned char {
    // A list of this kind can leave the stack as soon as its last member is taken; the other two
    // stay until their members are fully walked.
    Nothing,
    CheckOwner,   // the attribute whose value it was gets its checks
    OwnerRest,    // the element whose attributes they were goes on
};

// One sibling list in progress. The frames below it on the stack are lists to be resumed once it
// is done.
struct Frame {
    xmlNodePtr cursor;  // next member to take, NULL when done
    // Node that finish goes back to; null for lists with After::Nothing.
    xmlNodePtr owner;
    int depth;          // depth of the members
    bool attributes;    // members are attributes
    bool single;        // only the first member
    bool ownerDescends; // OwnerRest: the owner's children are walked
    After after;
};

// The explicit stack behind all walks. An entry method pushes the first list or starts the first
// node, then run takes members from the top frame until the stack is empty. Whatever a member
// pushes lies above its own list, so it is handled before the next sibling and the output keeps
// document order.
class Walker {
public:
    explicit Walker(xmlDumpCtxt *ctxt) : ctxt_(ctxt) {}
    ~Walker() {
        // Only a stack that has grown lives on the heap; inline_ goes with the object.
        if (frames_ != inline_) xmlFree(frames_);
    }
    // A copy would hold a frames_ pointing into the other object, or two owners of one heap block.
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    // The list is marked single, so the siblings after node are not taken.
    void subtree(xmlNodePtr node, int depth) {
        pushList(node, nullptr, depth, false, true, After::Nothing);
        run();
    }
    // Starts at node and follows its next links. A null node gives an empty list, which run drops
    // without a line.
    void list(xmlNodePtr node, int depth) {
        pushList(node, nullptr, depth, false, false, After::Nothing);
        run();
    }
    // No frame is made for the node itself, but begin may have pushed its attributes, and run is
    // needed to walk them and then finish the node.
    void oneNode(xmlNodePtr node, int depth) {
        begin(node, depth, false);
        run();
    }
    void attributes(xmlAttrPtr attr, int depth, bool single) {
        pushList(reinterpret_cast<xmlNodePtr>(attr), nullptr, depth, true, single,
                 After::Nothing);
        run();
    }

private:
    // Enough for most trees without an allocation: a frame is kept only while something is left to
    // do in its list.
    static constexpr int kInlineFrames = 32;

    // False means that the stack could not grow and the list will not be walked. The fault is
    // already counted by then, and a caller with checks still to make goes on to make them at
    // once.
    bool pushList(xmlNodePtr first, xmlNodePtr owner, int depth, bool attrs, bool single,
                  After after, bool ownerDescends = false) {
        if (count_ == capacity_ && !grow()) return false;
        frames_[count_++] = Frame{first, owner, depth, attrs, single, ownerDescends, after};
        return true;
    }

    // Doubles the stack: 32 frames become 64, then 128.
    bool grow() {
        // Bounds the int arithmetic: a capacity of 2^26 may still double to 2^27, and the next
        // growth is refused.
        if (capacity_ > (1 << 26)) return fail();
        int capacity = capacity_ * 2;
        // inline_ is part of the object and cannot be passed to xmlRealloc, so the first growth
        // allocates a block and later ones resize it.
        void *mem = frames_ == inline_
                        ? xmlMalloc(sizeof(Frame) * static_cast<size_t>(capacity))
                        : xmlRealloc(frames_, sizeof(Frame) * static_cast<size_t>(capacity));
        // After a failed xmlRealloc the old block is still valid; frames_ is left as it was, so
        // the lists already on the stack are still walked and the destructor frees the block.
        if (mem == nullptr) return fail();
        // Must come before frames_ is changed, as the test compares the old pointer. Copying the
        // whole array is right because growth happens only when it is full.
        if (frames_ == inline_) std::memcpy(mem, inline_, sizeof(inline_));
        frames_ = static_cast<Frame *>(mem);
        capacity_ = capacity;
        return true;
    }

    // The rest of that subtree is left out: counted as a fault, so that a
    // check never passes a tree it did not see whole.
    bool fail() {
        ctxt_->errors++;
        errMemory(XML_FROM_CHECK, "walking the tree", ctxt_->node);
        return false;
    }

    // A namespace record has no children field, so its type must be tested before the pointer is
    // read. The children of an entity reference belong to the entity's declaration, not to this
    // place in the tree, and are left out.
    static bool entersChildren(const xmlNode *node) {
        return node->type != XML_NAMESPACE_DECL && node->type != XML_ENTITY_REF_NODE &&
               node->children != nullptr;
    }

    void run() {
        while (count_ > 0) {
            // This reference is good only until something is pushed, since a push may move the
            // stack. Everything needed from the frame is therefore read or changed before the
            // member is started.
            Frame &f = frames_[count_ - 1];
            xmlNodePtr node = f.cursor;
            if (node == nullptr) {
                // Copied before the frame is dropped: finish may push a list of children into the
                // same slot.
                Frame done = f;
                count_--;
                finish(done);
                continue;
            }
            // A namespace record has no sibling link where nodes have one.
            xmlNodePtr next = f.single || node->type == XML_NAMESPACE_DECL ? nullptr : node->next;
            const int depth = f.depth;
            const bool attrs = f.attributes;
            // With nothing left to do, the frame goes before the member is started and the
            // member's children reuse its slot. A thousand elements nested as only children,
            // without attributes, thus need one frame at a time.
            if (next == nullptr && f.after == After::Nothing)
                count_--;
            else
                f.cursor = next;
            if (attrs)
                beginAttribute(reinterpret_cast<xmlAttrPtr>(node), depth);
            else
                begin(node, depth, true);
        }
    }

    // Runs when the last member of a list and all below it are done, for the lists that had
    // something waiting.
    void finish(const Frame &done) {
        switch (done.after) {
        case After::Nothing:
            break;
        case After::CheckOwner:
            // Also moves the location of reports from the value's nodes back to the attribute.
            checkNode(ctxt_, done.owner);
            break;
        case After::OwnerRest:
            // Attributes are pushed one level deeper than their element, so those at depth 3 lead
            // back to an element at depth 2.
            rest(done.owner, done.depth - 1, done.ownerDescends);
            break;
        }
    }

    // In a dump the nodes of the value come first and the attribute's checks wait for the end of
    // their list. In a check the value is not walked and the attribute is checked at once.
    void beginAttribute(xmlAttrPtr attr, int depth) {
        xmlDumpCtxt *ctxt = ctxt_;
        ctxt->node = reinterpret_cast<xmlNodePtr>(attr);
        if (!ctxt->check) {
            indent(ctxt, depth);
            std::fputs("ATTRIBUTE ", ctxt->output);
        }
        if (attr->name != nullptr)
            dumpString(ctxt, attr->name);
        else
            report(ctxt, XML_CHECK_NO_NAME, "Attribute has no name");
        put(ctxt, "\n");
        // If the push fails, control falls through to checkNode, so the attribute gets its checks
        // even though its value is left out.
        if (!ctxt->check && attr->children != nullptr &&
            pushList(attr->children, reinterpret_cast<xmlNodePtr>(attr), depth + 1, false, false,
                     After::CheckOwner))
            return;
        checkNode(ctxt, reinterpret_cast<xmlNodePtr>(attr));
    }

    // The node's own line; true for the kinds that go on with their
    // namespaces, attributes, content and checks.
    bool head(xmlNodePtr node, int depth) {
        xmlDumpCtxt *ctxt = ctxt_;
        FILE *out = ctxt->output;
        // Reports are located at a tree node; for a namespace record the previous one is kept.
        if (node->type != XML_NAMESPACE_DECL) ctxt->node = node;
        switch (node->type) {
        case XML_ELEMENT_NODE:
            if (!ctxt->check) {
                indent(ctxt, depth);
                std::fputs("ELEMENT ", out);
                if (node->ns != nullptr && node->ns->prefix != nullptr) {
                    dumpString(ctxt, node->ns->prefix);
                    std::fputc(':', out);
                }
                dumpString(ctxt, node->name);
                std::fputc('\n', out);
            }
            return true;
        case XML_ATTRIBUTE_NODE:
            indent(ctxt, depth);
            // Attributes hang on the properties of an element, so one met in a list of nodes is
            // out of place. This line is written in checking mode as well, where indent adds
            // nothing before it.
            std::fputs("Error, ATTRIBUTE found here\n", out);
            checkNode(ctxt, node);
            return false;
        case XML_TEXT_NODE:
            if (!ctxt->check) {
                indent(ctxt, depth);
                // Compared by pointer: the library's text nodes share these name strings, and
                // checkNode tests the names the same way.
                std::fputs(node->name == xmlStringTextNoenc ? "TEXT no enc" : "TEXT", out);
                if ((ctxt->options & kTextType) == 0)
                    std::fputc('\n', out);
                else if (node->content == reinterpret_cast<xmlChar *>(&node->properties))
                    std::fputs(" compact\n", out);
                else if (node->content != nullptr && ctxt->dict != nullptr &&
                         xmlDictOwns(ctxt->dict, node->content) == 1)
                    std::fputs(" interned\n", out);
                else
                    std::fputc('\n', out);
            }
            return true;
        case XML_CDATA_SECTION_NODE:
            putLine(ctxt, depth, "CDATA_SECTION\n");
            return true;
        case XML_ENTITY_REF_NODE:
            putLine(ctxt, depth, "ENTITY_REF(%s)\n", node->name);
            return true;
        case XML_ENTITY_NODE:
            putLine(ctxt, depth, "ENTITY\n");
            return true;
        case XML_PI_NODE:
            putLine(ctxt, depth, "PI %s\n", node->name);
            return true;
        case XML_COMMENT_NODE:
            putLine(ctxt, depth, "COMMENT\n");
            return true;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            indent(ctxt, depth);
            std::fputs("Error, DOCUMENT found here\n", out);
            checkNode(ctxt, node);
            return false;
        case XML_DOCUMENT_TYPE_NODE:
            putLine(ctxt, depth, "DOCUMENT_TYPE\n");
            return true;
        case XML_DOCUMENT_FRAG_NODE:
            putLine(ctxt, depth, "DOCUMENT_FRAG\n");
            return true;
        case XML_NOTATION_NODE:
            putLine(ctxt, depth, "NOTATION\n");
            return true;
        case XML_DTD_NODE:
            // DTDs and declarations call checkNode in their own functions. False keeps begin from
            // checking them twice, and it still walks their children.
            dumpDtdNode(ctxt, reinterpret_cast<xmlDtdPtr>(node), depth);
            return false;
        case XML_ELEMENT_DECL:
            dumpElementDecl(ctxt, reinterpret_cast<xmlElementPtr>(node), depth);
            return false;
        case XML_ATTRIBUTE_DECL:
            dumpAttributeDecl(ctxt, reinterpret_cast<xmlAttributePtr>(node), depth);
            return false;
        case XML_ENTITY_DECL:
            dumpEntityDecl(ctxt, reinterpret_cast<xmlEntityPtr>(node), depth);
            return false;
        case XML_NAMESPACE_DECL:
            dumpNamespace(ctxt, reinterpret_cast<xmlNsPtr>(node), depth);
            return false;
        case XML_XINCLUDE_START:
            // Only the mark is printed: the XInclude marks get neither the content line nor
            // checkNode.
            putLine(ctxt, depth, "INCLUDE START\n");
            return false;
        case XML_XINCLUDE_END:
            putLine(ctxt, depth, "INCLUDE END\n");
            return false;
        }
        // Reached by a type value that no case above covers.
        reportInt(ctxt, XML_CHECK_UNKNOWN_NODE, "Unknown node type %d\n",
                  static_cast<int>(node->type));
        return false;
    }

    // A subtree (or with descend false one node) from its start.
    void begin(xmlNodePtr node, int depth, bool descend) {
        // Only oneNode can bring a null node here; run handles null cursors itself.
        if (node == nullptr) {
            putLine(ctxt_, depth, "node is NULL\n");
            return;
        }
        // The kinds that head finished need no more than their children, and those only when
        // descend is set.
        if (!head(node, depth)) {
            if (descend && entersChildren(node))
                pushList(node->children, nullptr, depth + 1, false, false, After::Nothing);
            return;
        }
        // Written in both modes; the fault itself is counted later by checkNode.
        if (node->doc == nullptr) {
            indent(ctxt_, depth);
            std::fputs("PBM: doc == NULL !!!\n", ctxt_->output);
        }
        if (node->type == XML_ELEMENT_NODE) {
            // Comes while ctxt->node is still the element, as set by head, so that faults in its
            // declarations are located there.
            dumpNamespaceList(ctxt_, node->nsDef, depth + 1);
            // Once the attributes are pushed, the rest of the element waits in their frame, with
            // descend kept in ownerDescends. If the push fails, the rest is done right here and
            // the element still gets its checks and children.
            if (node->properties != nullptr &&
                pushList(reinterpret_cast<xmlNodePtr>(node->properties), node, depth + 1, true,
                         false, After::OwnerRest, descend))
                return;
        }
        rest(node, depth, descend);
    }

    // After the attributes: the entity or the content, the checks, then
    // the children.
    void rest(xmlNodePtr node, int depth, bool descend) {
        xmlDumpCtxt *ctxt = ctxt_;
        if (node->type == XML_ENTITY_REF_NODE) {
            // Looked up by name in the document, not taken from the children of the reference; in
            // checking mode dumpEntity drops the result.
            dumpEntity(ctxt, xmlGetDocEntity(node->doc, node->name), depth + 1);
        } else if (node->type != XML_ELEMENT_NODE && node->content != nullptr && !ctxt->check) {
            indent(ctxt, depth + 1);
            std::fputs("content=", ctxt->output);
            dumpString(ctxt, node->content);
            std::fputc('\n', ctxt->output);
        }
        // Before the children are pushed, so that the document and dictionary it records are known
        // when their lines are written.
        checkNode(ctxt, node);
        if (descend && entersChildren(node))
            pushList(node->children, nullptr, depth + 1, false, false, After::Nothing);
    }

    // Not owned: the context lives on the stack of the entry function and must outlast the walker.
    xmlDumpCtxt *ctxt_;
    Frame inline_[kInlineFrames];
    // Points at inline_ until the first growth, then at a heap block that the destructor frees.
    Frame *frames_ = inline_;
    // Frames in use; the top one is frames_[count_ - 1].
    int count_ = 0;
    int capacity_ = kInlineFrames;
};

// ---- Entities of a document -------------------------------------------------

void entityLine(void *payload, void *data, const xmlChar *) {
    // Called by xmlHashScan for each entry of an entity table: payload is the entity and data the
    // context passed to the scan.
    auto *ctxt = static_cast<xmlDumpCtxt *>(data);
    auto *ent = static_cast<xmlEntityPtr>(payload);
    if (ctxt->check) return;
    FILE *out = ctxt->output;
    if (ent == nullptr) {
        std::fputs("Entity is NULL", out);
        return;
    }
    // Gives the report of an unknown type its location.
    ctxt->node = reinterpret_cast<xmlNodePtr>(ent);
    std::fprintf(out, "%s : ", text(ent->name));
    switch (ent->etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
        std::fputs("INTERNAL GENERAL, ", out);
        break;
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        std::fputs("EXTERNAL PARSED, ", out);
        break;
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
        std::fputs("EXTERNAL UNPARSED, ", out);
        break;
    case XML_INTERNAL_PARAMETER_ENTITY:
        std::fputs("INTERNAL PARAMETER, ", out);
        break;
    case XML_EXTERNAL_PARAMETER_ENTITY:
        std::fputs("EXTERNAL PARAMETER, ", out);
        break;
    // The predefined type has no case here and is reported like an unknown one; the line then goes
    // on with the other fields.
    default:
        reportInt(ctxt, XML_CHECK_ENTITY_TYPE, "Unknown entity type %d\n",
                  static_cast<int>(ent->etype));
        break;
    }
    if (ent->ExternalID != nullptr) std::fprintf(out, "ID \"%s\"", asChars(ent->ExternalID));
    if (ent->SystemID != nullptr) std::fprintf(out, "SYSTEM \"%s\"", asChars(ent->SystemID));
    if (ent->orig != nullptr) std::fprintf(out, "\n orig \"%s\"", asChars(ent->orig));
    // Printed whole and with its line breaks, not cut or escaped as dumpString would.
    if (ent->content != nullptr) std::fprintf(out, "\n content \"%s\"", asChars(ent->content));
    std::fputc('\n', out);
}

void dumpSubsetEntities(xmlDumpCtxt *ctxt, xmlDtdPtr subset, const char *which) {
    // A subset without an entity table is treated like a missing subset. A table that exists but
    // is empty prints the heading with nothing below it.
    if (subset != nullptr && subset->entities != nullptr) {
        if (!ctxt->check) std::fprintf(ctxt->output, "Entities in %s subset\n", which);
        xmlHashScan(static_cast<xmlHashTablePtr>(subset->entities), entityLine, ctxt);
    } else if (!ctxt->check) {
        std::fprintf(ctxt->output, "No entities in %s subset\n", which);
    }
}

// For the entry points that fall back to standard output. The dumps of attributes, of one node and
// of entities return at once on a null output instead.
FILE *orStdout(FILE *output) { return output != nullptr ? output : stdout; }

}  // namespace

extern "C" {

// Works without a context, so neither indentation nor checking mode plays a part; a null string
// prints "(NULL)".
void xmlDebugDumpString(FILE *output, const xmlChar *str) {
    writeDumpString(orStdout(output), str);
}

void xmlDebugDumpAttr(FILE *output, xmlAttrPtr attr, int depth) {
    if (output == nullptr) return;
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, output, depth);
    // Answered here because the walker would take a null attribute for an empty list and print
    // nothing.
    if (attr == nullptr) {
        indent(&ctxt, depth);
        std::fputs("Attr is NULL", output);
        return;
    }
    // The flag true stops after this attribute; its siblings are not shown.
    Walker(&ctxt).attributes(attr, depth, true);
}

void xmlDebugDumpAttrList(FILE *output, xmlAttrPtr attr, int depth) {
    if (output == nullptr) return;
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, output, depth);
    // A null attr is an empty list and leaves the output empty.
    Walker(&ctxt).attributes(attr, depth, false);
}

// Shows the node with its namespaces, its attributes and their values, but not its children.
void xmlDebugDumpOneNode(FILE *output, xmlNodePtr node, int depth) {
    if (output == nullptr) return;
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, output, depth);
    Walker(&ctxt).oneNode(node, depth);
}

void xmlDebugDumpNode(FILE *output, xmlNodePtr node, int depth) {
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, orStdout(output), depth);
    // A null cursor would pass through the walker unseen, so the message is written here.
    if (node == nullptr) {
        putLine(&ctxt, depth, "node is NULL\n");
        return;
    }
    Walker(&ctxt).subtree(node, depth);
}

void xmlDebugDumpNodeList(FILE *output, xmlNodePtr node, int depth) {
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, orStdout(output), depth);
    // Takes node and the siblings after it, each with its subtree; those before it are not looked
    // for.
    Walker(&ctxt).list(node, depth);
}

void xmlDebugDumpDocumentHead(FILE *output, xmlDocPtr doc) {
    // Returns without a word, whereas xmlDebugDumpDocument prints a line for a null document.
    if (doc == nullptr) return;
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, orStdout(output), 0);
    ctxt.options |= kTextType;
    dumpDocumentHead(&ctxt, doc);
}

}  // extern "C"

namespace {

// The header, then the children of a document one level deeper.
void walkDocument(xmlDumpCtxt *ctxt, xmlDocPtr doc) {
    // Shared by the dump and the check, which differ only in the context they pass. False also
    // covers a null document, so doc is not read after it.
    if (!dumpDocumentHead(ctxt, doc)) return;
    // The document itself does not go through checkNode; its children do, and their links to it
    // are tested there.
    if (doc->children != nullptr) Walker(ctxt).list(doc->children, ctxt->depth + 1);
}

}  // namespace

extern "C" {

void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc) {
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, orStdout(output), 0);
    // Must follow initCtxt, which clears the options.
    ctxt.options |= kTextType;
    walkDocument(&ctxt, doc);
}

void xmlDebugDumpDTD(FILE *output, xmlDtdPtr dtd) {
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, orStdout(output), 0);
    ctxt.options |= kTextType;
    if (dtd == nullptr) {
        std::fputs("DTD is NULL\n", ctxt.output);
        return;
    }
    // The DTD's line stands at depth 0, its declarations one level deeper.
    dumpDtdNode(&ctxt, dtd, 0);
    if (dtd->children == nullptr)
        std::fputs("    DTD is empty\n", ctxt.output);
    else
        Walker(&ctxt).list(dtd->children, 1);
}

void xmlDebugDumpEntities(FILE *output, xmlDocPtr doc) {
    if (output == nullptr || doc == nullptr) return;
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, output, 0);
    // The subsets may be read only from a real document; for any other record the fault is
    // reported and the listing ends here.
    if (!checkDocument(&ctxt, doc)) return;
    dumpSubsetEntities(&ctxt, doc->intSubset, "internal");
    dumpSubsetEntities(&ctxt, doc->extSubset, "external");
}

// Walks the document in checking mode and returns the number of faults counted, including a walk
// cut short for lack of memory. The faults go out through the error handler; output receives only
// the few lines that checking mode does not silence. A null document gives 0.
int xmlDebugCheckDocument(FILE *output, xmlDocPtr doc) {
    xmlDumpCtxt ctxt;
    initCtxt(&ctxt, orStdout(output), 0);
    // Set after initCtxt, which resets it, and before the walk, since every printing helper looks
    // at it.
    ctxt.check = 1;
    walkDocument(&ctxt, doc);
    return ctxt.errors;
}

}  // extern "C"
