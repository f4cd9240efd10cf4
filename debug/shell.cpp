// The shell loop: a prompt naming the current node, a line from the
// caller's reader cut into a command word and an argument, and the
// commands of the table below, several of which take an XPath expression
// evaluated with the current node as context node.
//
// Three places take text: the shell's output (listings, dumps, help), the
// generic error channel (messages about arguments and results) and, for the
// verdicts of "relaxng" alone, standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ostrel2/debug.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/xpath.h>
#include <ostrel2/xpathinternals.h>

#include "core/error_internal.h"
#include "core/prelude_internal.h"
#include "debug/debug_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;

// The loop's buffers, each with room for its NUL.
constexpr size_t kPromptSize = 500;
// Far longer than the longest word in kCommands, so a word cut at this limit can't turn into a
// known command.
constexpr size_t kWordSize = 100;  // a command word keeps its first 99 bytes
constexpr size_t kArgSize = 400;   // an argument its first 399
// xmlShellPwd is given a pointer to the buffer but no length, so printMatch and printPath depend
// on this size covering what it writes.
constexpr size_t kPathSize = 500;

// True for XML and HTML documents alike; cmdSet uses it to accept either as a parent for new
// content.
bool isDocument(const xmlNode *node) {
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// ---- the prompt and the command line ----

void makePrompt(const xmlShellCtxt *ctxt, char *prompt) {
    // The order of the tests matters: the shell's own document first, then the cases with no
    // usable name, and only then the name itself. An element b with prefix a gives "a:b > ". A
    // name too long for the buffer is cut by snprintf, which still ends it with a NUL.
    const xmlNode *node = ctxt->node;
    if (node != nullptr && node == reinterpret_cast<const xmlNode *>(ctxt->doc)) {
        std::snprintf(prompt, kPromptSize, "/ > ");
        return;
    }
    // The current node is null after cmdCd meets a namespace declaration. The type test has to
    // come before node->name, because a namespace record has no such field.
    if (node == nullptr || node->type == XML_NAMESPACE_DECL || node->name == nullptr) {
        std::snprintf(prompt, kPromptSize, "? > ");
        return;
    }
    // Elements and attributes are different structs, so each ns field is read through its own
    // type; for other kinds ns stays null and the plain name is used.
    const xmlNs *ns = nullptr;
    if (node->type == XML_ELEMENT_NODE)
        ns = node->ns;
    else if (node->type == XML_ATTRIBUTE_NODE)
        ns = reinterpret_cast<const xmlAttr *>(node)->ns;
    if (ns != nullptr && ns->prefix != nullptr)
        std::snprintf(prompt, kPromptSize, "%s:%s > ", asChars(ns->prefix), asChars(node->name));
    else
        std::snprintf(prompt, kPromptSize, "%s > ", asChars(node->name));
}

// Line ends are left out here, so skipping blanks never runs past the end of the line; endsWord
// and endsLine also stop at the NUL.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool endsWord(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsLine(char c) { return c == 0 || c == '\r' || c == '\n'; }

// Cuts line into the command word and the argument; the bytes beyond each
// buffer are read past and dropped.
void splitLine(const char *line, char *word, char *arg) {
    // The line "cat  //a b" gives the word "cat" and the argument "//a b": only the blanks before
    // the argument are skipped, and those inside or after it are kept. A line without an argument
    // leaves arg as an empty string, never unset, which the commands test with arg[0] == 0.
    const char *p = line;
    while (isBlank(*p)) p++;
    size_t n = 0;
    for (; !endsWord(*p); p++)
        if (n + 1 < kWordSize) word[n++] = *p;
    word[n] = 0;
    while (isBlank(*p)) p++;
    n = 0;
    for (; !endsLine(*p); p++)
        if (n + 1 < kArgSize) arg[n++] = *p;
    arg[n] = 0;
}

// ---- XPath arguments ----

// Evaluates expr with the current node as the context node, which is
// cleared again afterwards.
xmlXPathObjectPtr evaluate(xmlShellCtxtPtr ctxt, const char *expr) {
    // Set anew for each evaluation because cd may have moved the current node since the last one.
    // Clearing it afterwards matters because the node can go away: after a cd to its parent, "set"
    // frees it, and the context would be left pointing at freed memory.
    ctxt->xpathContext->node = ctxt->node;
    xmlXPathObjectPtr result = xmlXPathEval(asXml(expr), ctxt->xpathContext);
    ctxt->xpathContext->node = nullptr;
    return result;
}

// The node set of a result, or NULL once what came instead is reported.
xmlNodeSetPtr selectedNodes(xmlXPathObjectPtr result, const char *expr) {
    // The set returned still belongs to result, so the caller must finish with it before freeing
    // result. A node-set result whose nodeSet is null also returns NULL, but without a message;
    // cmdCd tests for that case itself.
    if (result == nullptr) {
        xmlGenericError(xmlGenericErrorContext, "%s: no such node\n", expr);
        return nullptr;
    }
    if (result->type != XPATH_NODESET) {
        xmlShellPrintXPathError(result->type, expr);
        return nullptr;
    }
    return result->nodeSet;
}

// Calls act on every node that expr selects.
template <class Act>
void forEachSelected(xmlShellCtxtPtr ctxt, const char *expr, Act act) {
    // The nodes are visited in the order the set holds them, and act also receives the position,
    // which cmdCat uses to place its separators. The result is freed only after the loop because
    // the set lives inside it. When there is no set, selectedNodes has dealt with the message and
    // act isn't called.
    xmlXPathObjectPtr result = evaluate(ctxt, expr);
    xmlNodeSetPtr set = selectedNodes(result, expr);
    if (set != nullptr)
        for (int i = 0; i < set->count; i++)
            if (set->nodes[i] != nullptr) act(set->nodes[i], i);
    xmlXPathFreeObject(result);
}

// ---- commands ----

struct Shell {
    // Shared with the loop in xmlShell: a command moves the current node by writing ctxt->node,
    // and the next prompt and the next evaluation pick it up from there.
    xmlShellCtxtPtr ctxt;
    // The same stream as ctxt->output, copied when the shell starts; xmlShell puts stdout in place
    // of a null one, so commands write to it without a test.
    FILE *out;
};

using Command = bool (*)(Shell &sh, char *arg);  // false: leave the loop

// The one command that returns false; "exit", "quit" and "bye" all lead here, and the cleanup is
// left to xmlShell.
bool cmdExit(Shell &, char *) { return false; }

// Plain text with no link to kCommands: a new command needs an entry in both. Some commands take
// two lines here, so the two tables don't match index by index.
constexpr const char *kHelp[] = {
    "\tbase         display XML base of the node\n",
    "\tsetbase URI  change the XML base of the node\n",
    "\tbye          leave shell\n",
    "\tcat [node]   display node or current node\n",
    "\tcd [path]    change directory to path or to root\n",
    "\tdir [path]   dumps information about the node (namespace, attributes, content)\n",
    "\tdu [path]    show the structure of the subtree under path or the current node\n",
    "\texit         leave shell\n",
    "\thelp         display this help\n",
    "\tfree         display memory usage\n",
    "\tload [name]  load a new document with name\n",
    "\tls [path]    list contents of path or the current directory\n",
    "\tset xml_fragment replace the current node content with the fragment parsed in context\n",
    "\txpath expr   evaluate the XPath expression in that context and print the result\n",
    "\tsetns nsreg  register a namespace to a prefix in the XPath evaluation context\n",
    "\t             format for nsreg is: prefix=[nsuri] (i.e. prefix= unsets a prefix)\n",
    "\tsetrootns    register all namespace found on the root element\n",
    "\t             the default namespace if any uses 'defaultns' prefix\n",
    "\tpwd          display current working directory\n",
    "\twhereis      display absolute path of [path] or current working directory\n",
    "\tquit         leave shell\n",
    "\tsave [name]  save this document to name or the original name\n",
    "\twrite [name] write the current node to the filename\n",
    "\tvalidate     check the document for errors\n",
    "\trelaxng rng  validate the document against the Relax-NG schemas\n",
    "\tgrep string  search for a string in the subtree\n",
};

bool cmdHelp(Shell &sh, char *) {
    for (const char *line : kHelp) std::fputs(line, sh.out);
    return true;
}

bool cmdValidate(Shell &sh, char *arg) {
    xmlShellValidate(sh.ctxt, arg, nullptr, nullptr);
    return true;
}

bool cmdLoad(Shell &sh, char *arg) {
    xmlShellLoad(sh.ctxt, arg, nullptr, nullptr);
    return true;
}

bool cmdRelaxng(Shell &sh, char *arg) {
    xmlShellCtxtPtr ctxt = sh.ctxt;
    xmlRelaxNGParserCtxtPtr pctxt = xmlRelaxNGNewParserCtxt(arg);
    xmlRelaxNGSetParserErrors(pctxt, xmlGenericError, xmlGenericError, nullptr);
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pctxt);
    // The parser context is needed only to build the schema, so it is released before the result
    // is checked, which covers the failure path as well.
    xmlRelaxNGFreeParserCtxt(pctxt);
    if (schema == nullptr) {
        xmlGenericError(xmlGenericErrorContext, "Relax-NG schema %s failed to compile\n", arg);
        return true;
    }
    xmlRelaxNGValidCtxtPtr vctxt = xmlRelaxNGNewValidCtxt(schema);
    xmlRelaxNGSetValidErrors(vctxt, xmlGenericError, xmlGenericError, nullptr);
    // Zero means the document is valid, a positive value that it isn't, and a negative one that
    // validation itself failed.
    int ret = xmlRelaxNGValidateDoc(vctxt, ctxt->doc);
    const char *name = ctxt->filename != nullptr ? ctxt->filename : "";
    if (ret == 0)
        std::fprintf(stderr, "%s validates\n", name);
    else if (ret > 0)
        std::fprintf(stderr, "%s fails to validate\n", name);
    else
        std::fprintf(stderr, "%s validation generated an internal error\n", name);
    // The validation context was made from the schema, so it goes first.
    xmlRelaxNGFreeValidCtxt(vctxt);
    xmlRelaxNGFree(schema);
    return true;
}

bool cmdSave(Shell &sh, char *arg) {
    xmlShellSave(sh.ctxt, arg, nullptr, nullptr);
    return true;
}

bool cmdWrite(Shell &sh, char *arg) {
    // Unlike the other commands that take a node, the argument here is a file name; the node
    // written is always the current one.
    if (arg[0] == 0)
        xmlGenericError(xmlGenericErrorContext, "Write command requires a filename argument\n");
    else
        xmlShellWrite(sh.ctxt, arg, sh.ctxt->node, nullptr);
    return true;
}

// The node after node in document order, not entering entity references
// (whose children are the entity's declaration); from an attribute, its
// element's children follow the last attribute. NULL at the end.
xmlNodePtr following(xmlNodePtr node) {
    // An element's attributes are not visited on the way down, only its children. A walk that
    // starts on an attribute goes through its text, the attributes after it, and then the
    // element's children.
    if (node->type != XML_ENTITY_REF_NODE && node->children != nullptr) return node->children;
    for (;;) {
        if (node->next != nullptr) return node->next;
        xmlNodePtr parent = node->parent;
        if (parent == nullptr) return nullptr;
        // Without this step the walk would climb from the last attribute to the element and go on
        // to the element's next sibling, missing its children. If the element has none, the climb
        // continues as usual.
        if (node->type == XML_ATTRIBUTE_NODE && parent->children != nullptr)
            return parent->children;
        node = parent;
    }
}

void printMatch(Shell &sh, xmlNodePtr pathNode, xmlNodePtr listed) {
    char path[kPathSize];
    // A node without a path still gets its line, with nothing before the " : ".
    if (xmlShellPwd(sh.ctxt, path, pathNode, nullptr) != 0) path[0] = 0;
    std::fprintf(sh.out, "%s : ", path);
    xmlShellList(sh.ctxt, nullptr, listed, nullptr);
}

// Looks at comments and text nodes only, starting with the current node; with no current node the
// loop doesn't run. The match is on content, so element and attribute names are not searched.
bool cmdGrep(Shell &sh, char *arg) {
    const xmlChar *wanted = asXml(arg);
    for (xmlNodePtr node = sh.ctxt->node; node != nullptr; node = following(node)) {
        if (node->type == XML_COMMENT_NODE) {
            if (xmlStrstr(node->content, wanted) != nullptr) printMatch(sh, node, node);
        } else if (node->type == XML_TEXT_NODE) {
            // A text node has no name to show, so its parent stands for it in both the path and
            // the listing. An element holding two matching text nodes is therefore printed twice.
            if (xmlStrstr(node->content, wanted) != nullptr) printMatch(sh, node->parent, node->parent);
        }
    }
    return true;
}

bool cmdFree(Shell &sh, char *arg) {
    int count = 0;
    // sscanf reads leading digits and ignores the rest, so "12x" gives 12, while "x" converts
    // nothing and gives 0, the same as no argument.
    if (arg[0] != 0 && std::sscanf(arg, "%d", &count) != 1) count = 0;
    xmlMemShow(sh.out, count);
    return true;
}

// The path of node and a line feed; nothing for a node without one.
void printPath(Shell &sh, xmlNodePtr node) {
    char path[kPathSize];
    if (xmlShellPwd(sh.ctxt, path, node, nullptr) == 0) std::fprintf(sh.out, "%s\n", path);
}

bool cmdPwd(Shell &sh, char *) {
    printPath(sh, sh.ctxt->node);
    return true;
}

// Shows the pattern that ls, dir, cat and whereis follow too: without an argument the current node
// is used directly and no XPath is evaluated; with one, the action runs once for each node
// selected.
bool cmdDu(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        xmlShellDu(sh.ctxt, nullptr, sh.ctxt->node, nullptr);
        return true;
    }
    forEachSelected(sh.ctxt, arg, [&sh](xmlNodePtr node, int) {
        xmlShellDu(sh.ctxt, nullptr, node, nullptr);
    });
    return true;
}

bool cmdBase(Shell &sh, char *) {
    xmlShellBase(sh.ctxt, nullptr, sh.ctxt->node, nullptr);
    return true;
}

// Replaces the content of the current node by the fragment, where the new
// nodes can stand: under an element, or under the document beside its DTD
// nodes, which stay linked because the document points at them.
bool cmdSet(Shell &sh, char *arg) {
    xmlNodePtr node = sh.ctxt->node;
    if (node == nullptr) {
        std::fputs("NULL\n", sh.out);
        return true;
    }
    // Set to null first because the || below may skip the parser, and the failure branch passes
    // list on either way.
    xmlNodePtr list = nullptr;
    bool takesContent = node->type == XML_ELEMENT_NODE || isDocument(node);
    if (!takesContent ||
        xmlParseInNodeContext(node, arg, static_cast<int>(std::strlen(arg)), 0, &list) != 0) {
        xmlFreeNodeList(list);
        std::fputs("failed to parse content\n", sh.out);
        return true;
    }
    // Old content is removed only once the fragment has parsed, so a failed "set" leaves the node
    // as it was. On success with the fragment <b/>, an element holding the text "x" loses that
    // text and then gains b.
    xmlNodePtr child = node->children;
    while (child != nullptr) {
        // Must be read before the child is freed, as its links are gone afterwards.
        xmlNodePtr next = child->next;
        if (child->type != XML_DTD_NODE) {
            // Unlinking first mends the links of the parent and siblings, so that none of them is
            // left pointing at the freed node.
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
    // A fragment that yields no nodes leaves nothing to add, and the old content is gone all the
    // same.
    if (list != nullptr) xmlAddChildList(node, list);
    return true;
}

void nsUsage(FILE *out) { std::fputs("setns: prefix=[nsuri] required\n", out); }

bool cmdSetns(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        xmlGenericError(xmlGenericErrorContext, "setns: prefix=[nsuri] required\n");
        return true;
    }
    // Takes several pairs separated by single blanks, cutting arg up in place. For "a=u b=v" the
    // first round registers a with u and the second b with v. An error stops the loop, but pairs
    // already registered stay so.
    char *item = arg;
    while (*item != 0) {
        char *end = std::strchr(item, ' ');
        // Ending the item here, before the search for '=', keeps that search inside one pair: in
        // "a b=v" the item "a" is rejected instead of borrowing the '=' of the next.
        if (end != nullptr) *end = 0;
        char *eq = std::strchr(item, '=');
        if (eq == nullptr) {
            nsUsage(sh.out);
            return true;
        }
        *eq = 0;
        const char *href = eq + 1;
        if (xmlXPathRegisterNs(sh.ctxt->xpathContext, asXml(item), asXml(href)) != 0) {
            std::fprintf(sh.out, "Error: unable to register NS with prefix=\"%s\" and href=\"%s\"\n",
                         item, href);
            return true;
        }
        if (end == nullptr) break;
        // After a trailing blank this points at the NUL, and the loop condition ends the command
        // without a complaint.
        item = end + 1;
    }
    return true;
}

bool cmdSetrootns(Shell &sh, char *) {
    xmlNodePtr root = xmlDocGetRootElement(sh.ctxt->doc);
    if (root == nullptr) return true;
    for (xmlNsPtr ns = root->nsDef; ns != nullptr; ns = ns->next) {
        // XPath 1.0 doesn't apply a default namespace to unprefixed names, so the default
        // declaration needs some prefix to be usable. For a root a with xmlns="u", the path
        // /defaultns:a then finds it.
        const xmlChar *prefix = ns->prefix != nullptr ? ns->prefix : asXml("defaultns");
        // The binding goes into the shell's own XPath context, so expressions given to later
        // commands can use it.
        xmlXPathRegisterNs(sh.ctxt->xpathContext, prefix, ns->href);
    }
    return true;
}

bool cmdXpath(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        xmlGenericError(xmlGenericErrorContext, "xpath: expression required\n");
        return true;
    }
    // Goes straight to evaluate and not through selectedNodes, because a number, string or Boolean
    // is a proper answer here and not an error.
    xmlXPathObjectPtr result = evaluate(sh.ctxt, arg);
    xmlXPathDebugDumpObject(sh.out, result, 0);
    xmlXPathFreeObject(result);
    return true;
}

bool cmdSetbase(Shell &sh, char *arg) {
    // With no current node the command does nothing and prints nothing.
    if (sh.ctxt->node != nullptr) xmlNodeSetBase(sh.ctxt->node, asXml(arg));
    return true;
}

bool cmdLs(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        xmlShellList(sh.ctxt, nullptr, sh.ctxt->node, nullptr);
        return true;
    }
    forEachSelected(sh.ctxt, arg, [&sh](xmlNodePtr node, int) {
        xmlShellList(sh.ctxt, nullptr, node, nullptr);
    });
    return true;
}

bool cmdDir(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        xmlShellDir(sh.ctxt, nullptr, sh.ctxt->node, nullptr);
        return true;
    }
    forEachSelected(sh.ctxt, arg, [&sh](xmlNodePtr node, int) {
        xmlShellDir(sh.ctxt, nullptr, node, nullptr);
    });
    return true;
}

bool cmdWhereis(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        printPath(sh, sh.ctxt->node);
        return true;
    }
    // A selected node for which no path can be given is passed over in silence by printPath.
    forEachSelected(sh.ctxt, arg, [&sh](xmlNodePtr node, int) { printPath(sh, node); });
    return true;
}

bool cmdCd(Shell &sh, char *arg) {
    xmlShellCtxtPtr ctxt = sh.ctxt;
    // A bare "cd" goes to the document node, not to the root element; makePrompt shows this as "/
    // > ".
    if (arg[0] == 0) {
        ctxt->node = reinterpret_cast<xmlNodePtr>(ctxt->doc);
        return true;
    }
    size_t len = std::strlen(arg);
    // A trailing slash isn't valid at the end of an XPath step, so "a/b/" is evaluated as "a/b".
    // The length test keeps a lone "/", which selects the document.
    if (len >= 2 && arg[len - 1] == '/') arg[len - 1] = 0;
    xmlXPathObjectPtr result = evaluate(ctxt, arg);
    // Tested first because selectedNodes returns NULL for this case without a message, and the
    // user would see nothing.
    if (result != nullptr && result->type == XPATH_NODESET && result->nodeSet == nullptr) {
        xmlGenericError(xmlGenericErrorContext, "%s is an empty Node Set\n", arg);
    } else if (xmlNodeSetPtr set = selectedNodes(result, arg); set != nullptr) {
        // The current node changes only when exactly one node is selected; two matches print the
        // count and leave it where it was.
        if (set->count == 1) {
            xmlNodePtr node = set->nodes[0];
            if (node != nullptr && node->type == XML_NAMESPACE_DECL) {
                xmlGenericError(xmlGenericErrorContext, "cannot cd to namespace\n");
                // A namespace record lacks the fields that commands read from the current node, so
                // it is never stored. The node becomes null instead, the prompt turns to "? > ",
                // and a bare "cd" leads back to the document.
                ctxt->node = nullptr;
            } else {
                ctxt->node = node;
            }
        } else {
            xmlGenericError(xmlGenericErrorContext, "%s is a %d Node Set\n", arg, set->count);
        }
    }
    xmlXPathFreeObject(result);
    return true;
}

bool cmdCat(Shell &sh, char *arg) {
    if (arg[0] == 0) {
        xmlShellCat(sh.ctxt, nullptr, sh.ctxt->node, nullptr);
        return true;
    }
    forEachSelected(sh.ctxt, arg, [&sh](xmlNodePtr node, int index) {
        // The separator goes before each node except the one at position 0, so a single result
        // prints without one.
        if (index > 0) std::fputs(" -------\n", sh.out);
        xmlShellCat(sh.ctxt, nullptr, node, nullptr);
    });
    return true;
}

struct CommandEntry {
    const char *word;
    Command run;
};

// Searched from the top for an exact, case-sensitive match, so abbreviations such as "l" are not
// accepted.
constexpr CommandEntry kCommands[] = {
    {"exit", cmdExit},       {"quit", cmdExit},     {"bye", cmdExit},
    {"help", cmdHelp},       {"validate", cmdValidate}, {"load", cmdLoad},
    {"relaxng", cmdRelaxng}, {"save", cmdSave},     {"write", cmdWrite},
    {"grep", cmdGrep},       {"free", cmdFree},     {"pwd", cmdPwd},
    {"du", cmdDu},           {"base", cmdBase},     {"set", cmdSet},
    {"setns", cmdSetns},     {"setrootns", cmdSetrootns}, {"xpath", cmdXpath},
    {"setbase", cmdSetbase}, {"ls", cmdLs},         {"dir", cmdDir},
    {"whereis", cmdWhereis}, {"cd", cmdCd},         {"cat", cmdCat},
};

// Runs one command line; false when it asks to leave.
bool runLine(Shell &sh, const char *line) {
    char word[kWordSize];
    // A private, writable copy: cmdSetns and cmdCd change their argument in place without touching
    // the caller's line.
    char arg[kArgSize];
    splitLine(line, word, arg);
    // An empty or blank line is no command and simply brings the next prompt.
    if (word[0] == 0) return true;
    for (const CommandEntry &entry : kCommands)
        if (std::strcmp(word, entry.word) == 0) return entry.run(sh, arg);
    xmlGenericError(xmlGenericErrorContext, "Unknown command %s\n", word);
    return true;
}

}  // namespace

extern "C" {

void xmlShell(xmlDocPtr doc, const char *filename, xmlShellInputFunc input, FILE *output) {
    // The document, its name and the reader are all required; without one of them the call returns
    // silently. Only output may be null.
    if (doc == nullptr || filename == nullptr || input == nullptr) return;
    auto *ctxt = static_cast<xmlShellCtxtPtr>(xmlMalloc(sizeof(xmlShellCtxt)));
    if (ctxt == nullptr) {
        ostrel2::errMemory(XML_FROM_CHECK, "creating the shell");
        return;
    }
    // Zeroing leaves xpathContext null when the name can't be copied, so the combined failure test
    // below reads a defined value.
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->doc = doc;
    ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
    ctxt->input = input;
    ctxt->output = output != nullptr ? output : stdout;
    // Zero marks the document as the caller's; the cleanup at the end frees the document only when
    // this has become non-zero.
    ctxt->loaded = 0;
    ctxt->filename = asChars(xmlStrdup(asXml(filename)));
    if (ctxt->filename != nullptr) ctxt->xpathContext = xmlXPathNewContext(doc);
    if (ctxt->filename == nullptr || ctxt->xpathContext == nullptr) {
        xmlFree(ctxt->filename);
        xmlFree(ctxt);
        return;
    }

    Shell sh{ctxt, ctxt->output};
    char prompt[kPromptSize];
    for (;;) {
        makePrompt(ctxt, prompt);
        char *line = ctxt->input(prompt);
        // A null line from the reader means the end of input and leaves the loop just as "exit"
        // does, with the same cleanup.
        if (line == nullptr) break;
        bool goOn = runLine(sh, line);
        // Each line belongs to the shell once returned and is released with the C library's free,
        // so the reader must allocate it with malloc or the like, not hand out a static buffer.
        std::free(line);
        if (!goOn) break;
    }

    // The XPath context refers to the document, so it is released before the document may be.
    xmlXPathFreeContext(ctxt->xpathContext);
    if (ctxt->loaded != 0) xmlFreeDoc(ctxt->doc);
    xmlFree(ctxt->filename);
    xmlFree(ctxt);
}

}  // extern "C"
