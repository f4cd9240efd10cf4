// Fills core's hook table (core/hooks_internal.h) with the services each
// family offers the layers below it. Installed when the library is loaded,
// before any caller can reach the library; the only place, with the rest of
// lib/, that names every family.
#include <ostrel2/catalog.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlreader.h>

#include "catalog/catalog_internal.h"
#include "core/hooks_internal.h"

namespace {

const xmlSAXLocator kDefaultLocator = {xmlSAX2GetPublicId, xmlSAX2GetSystemId,
                                       xmlSAX2GetLineNumber, xmlSAX2GetColumnNumber};

xmlChar *resolveFromCatalogs(const char *URL, const char *ID, xmlParserCtxtPtr ctxt) {
    return ostrel2::catalog::resolveForLoader(URL, ID, ctxt);
}

int catalogPolicy() { return ostrel2::catalog::policyForLoader(); }

bool catalogSetNoNetwork(bool on) { return ostrel2::catalog::setNoNetwork(on); }

const ostrel2::core::Hooks kHooks = {
    /* initialise */ xmlInitParser,
    /* nodeLine */ xmlGetLineNo,
    /* nodeContent */ xmlNodeGetContent,
    /* utf8ToHtml */ UTF8ToHtml,
    /* saxVersion */ xmlSAXVersion,
    /* saxGetEntity */ xmlSAX2GetEntity,
    /* saxEntityDecl */ xmlSAX2EntityDecl,
    /* saxIgnorableWhitespace */ xmlSAX2IgnorableWhitespace,
    /* saxStartElement */ xmlSAX2StartElement,
    /* saxEndElement */ xmlSAX2EndElement,
    /* saxLocator */ &kDefaultLocator,
    /* threadSaxHandler */ __xmlDefaultSAXHandler,
    /* threadSaxLocator */ __xmlDefaultSAXLocator,
    /* loadExternalSubset */ xmlParseDTD,
    /* resolveFromCatalogs */ resolveFromCatalogs,
    /* catalogPolicy */ catalogPolicy,
    /* catalogAddLocal */ xmlCatalogAddLocal,
    /* catalogFreeLocal */ xmlCatalogFreeLocal,
    /* catalogSetNoNetwork */ catalogSetNoNetwork,
    /* htmlCreateMemoryParserCtxt */ htmlCreateMemoryParserCtxt,
    /* htmlParseContent */ __htmlParseContent,
    /* readerLookupNamespace */ xmlTextReaderLookupNamespace,
};

// Runs before the library's other constructors and before any program
// using the library runs.
__attribute__((constructor(101))) void installLibraryHooks() {
    ostrel2::core::installHooks(&kHooks);
}

}  // namespace
