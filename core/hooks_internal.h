// The one way a lower layer of the library reaches a higher one.
//
// The folders are layers (cmake/sources.cmake gives the order): an object
// may call its own folder and the folders below it, never one above. A few
// services point upward by nature — the start-up sequence, which names every
// family; the line and text of a node in an error report; the HTML output
// encoder behind the encoding registry; the default SAX handlers, which the
// parser installs; the catalogs behind the entity loader; the parser behind
// whole-document DTD validation; the HTML parser behind fragments parsed in
// an HTML node's context. Each is a slot of this table. lib/ fills the table
// once, when the library is loaded and before any caller can reach it; a
// slot left empty means the family is not linked in, and the caller falls
// back as its comment says.
#ifndef OSTREL2_CORE_HOOKS_INTERNAL_H
#define OSTREL2_CORE_HOOKS_INTERNAL_H

#include <ostrel2/forward.h>
#include <ostrel2/parser.h>

namespace ostrel2::core {

struct Hooks {
    // lib: the once-only start-up (xmlInitParser). Empty: nothing to run.
    void (*initialise)();

    // tree: the line number and the text content of a node, for the
    // location of an error report. Empty: the node's own line field, no href.
    long (*nodeLine)(const xmlNode *node);
    xmlChar *(*nodeContent)(const xmlNode *node);

    // htmltables: the converter of the "HTML" output encoding. Empty: the
    // encoding has no converter.
    int (*utf8ToHtml)(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);

    // sax2: the default handlers the parser installs and compares with, and
    // the default locator. Empty: contexts get no default handler.
    int (*saxVersion)(xmlSAXHandler *handler, int version);
    xmlEntityPtr (*saxGetEntity)(void *ctx, const xmlChar *name);
    void (*saxEntityDecl)(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                          const xmlChar *systemId, xmlChar *content);
    void (*saxIgnorableWhitespace)(void *ctx, const xmlChar *ch, int len);
    void (*saxStartElement)(void *ctx, const xmlChar *name, const xmlChar **atts);
    void (*saxEndElement)(void *ctx, const xmlChar *name);
    const xmlSAXLocator *saxLocator;
    // The calling thread's default handler and locator (the exported
    // records on the main thread).
    xmlSAXHandler *(*threadSaxHandler)();
    xmlSAXLocator *(*threadSaxLocator)();

    // parser: the reader of a missing external subset for whole-document
    // validation. Empty: the subset is reported as not loadable.
    xmlDtdPtr (*loadExternalSubset)(const xmlChar *publicId, const xmlChar *systemId);

    // catalog: the catalog step of the entity loader, the policy, and a
    // document's own catalogs (the oasis-xml-catalog instruction, freed with
    // the context). Empty: no catalog is asked.
    xmlChar *(*resolveFromCatalogs)(const char *URL, const char *ID, xmlParserCtxtPtr ctxt);
    int (*catalogPolicy)();
    void *(*catalogAddLocal)(void *catalogs, const xmlChar *URL);
    void (*catalogFreeLocal)(void *catalogs);
    // Marks the calling thread as fetching no network catalog (on) and
    // returns the previous mark.
    bool (*catalogSetNoNetwork)(bool on);

    // html: parsing content in the context of a node of an HTML document.
    // Empty: such a parse fails as if the context could not be made.
    xmlParserCtxtPtr (*htmlCreateMemoryParserCtxt)(const char *buffer, int size);
    void (*htmlParseContent)(void *ctxt);

    // stream: the namespace bound to a prefix at the pull reader's node, for
    // XML Schema validation driven by the reader (new string or NULL).
    // Empty: nothing is bound.
    xmlChar *(*readerLookupNamespace)(xmlTextReaderPtr reader, const xmlChar *prefix);
};

// The table in force; every slot empty until lib/ installs it.
const Hooks &hooks() noexcept;

// Installs the table (lib/ only, once, while the library loads).
void installHooks(const Hooks *table) noexcept;

}  // namespace ostrel2::core

#endif  // OSTREL2_CORE_HOOKS_INTERNAL_H
