// The error channels and small accessors of the validation context, the
// readying of a context before each run, and the reporters the validator
// uses for its own inconsistencies and for allocation failures.
//
// A validation context and a schema parser context may hold one another:
// a parser context keeps a validation context to check facet and default
// values, a validation context without a schema keeps a parser context to
// assemble one from the instance's hints. The setters below walk that
// chain so that every context reached reports through the same callbacks.
#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/schemas.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "schemas/schemas_internal.h"

using namespace ostrel2;
using namespace ostrel2::schemas;

namespace {

// The links of one chain are owned by the context before them, so the
// chain cannot close on itself; the bound only keeps a corrupted record
// from turning a setter into an endless loop.
constexpr int kMaxChainLinks = 64;

// The printf-like walk from a validation context on.
void setValidChain(xmlSchemaValidCtxtPtr vctxt, xmlValidityErrorFunc err,
                   xmlValidityErrorFunc warn, void *data) noexcept {
    for (int links = 0; vctxt != nullptr && links < kMaxChainLinks; ++links) {
        vctxt->error = err;
        vctxt->warning = warn;
        vctxt->errCtxt = data;
        xmlSchemaParserCtxtPtr pctxt = vctxt->pctxt;
        if (pctxt == nullptr) return;
        pctxt->errorFunc = err;
        pctxt->warningFunc = warn;
        pctxt->errorData = data;
        vctxt = pctxt->validationCtxt;
    }
}

// The structured walk: validation contexts lose their printf-like
// callbacks, parser contexts keep theirs.
void setValidStructuredChain(xmlSchemaValidCtxtPtr vctxt, xmlStructuredErrorFunc serror,
                             void *data) noexcept {
    for (int links = 0; vctxt != nullptr && links < kMaxChainLinks; ++links) {
        vctxt->serror = serror;
        vctxt->error = nullptr;
        vctxt->warning = nullptr;
        vctxt->errCtxt = data;
        xmlSchemaParserCtxtPtr pctxt = vctxt->pctxt;
        if (pctxt == nullptr) return;
        pctxt->structuredErrorFunc = serror;
        pctxt->errorData = data;
        vctxt = pctxt->validationCtxt;
    }
}

}  // namespace

namespace ostrel2::schemas {

void validErrMemory(xmlSchemaValidCtxtPtr ctxt, const char *what) noexcept {
    if (ctxt != nullptr) {
        ctxt->nberrors++;
        ctxt->err = XML_SCHEMAV_INTERNAL;
    }
    errMemory(XML_FROM_SCHEMASV, what);
}

void reportValidationError(xmlSchemaValidCtxtPtr vctxt, int level, int code, xmlNodePtr node,
                           int line, const char *format, const xmlChar *str1,
                           const xmlChar *str2, const xmlChar *str3,
                           const xmlChar *str4) noexcept {
    xmlGenericErrorFunc channel;
    if (level == XML_ERR_WARNING) {
        channel = vctxt->warning;
    } else {
        vctxt->nberrors++;
        vctxt->err = code;
        channel = vctxt->error;
    }
    const char *file = nullptr;
    int col = 0;
    if (line == 0) {
        // Without a node the location is that of the streaming parser's
        // current input. The element information records, which come with
        // the validator, give the node of the current element (depth not
        // negative) ahead of that; until then a report without node falls
        // back to the input, the locator and the file name.
        if (node == nullptr && vctxt->depth >= 0 && vctxt->inode != nullptr)
            node = vctxt->inode->node;
        if (node == nullptr && vctxt->parserCtxt != nullptr &&
            vctxt->parserCtxt->input != nullptr) {
            file = vctxt->parserCtxt->input->filename;
            line = vctxt->parserCtxt->input->line;
            col = vctxt->parserCtxt->input->col;
        }
    } else {
        node = nullptr;
        if (vctxt->doc != nullptr && vctxt->doc->URL != nullptr)
            file = asChars(vctxt->doc->URL);
        else if (vctxt->parserCtxt != nullptr && vctxt->parserCtxt->input != nullptr)
            file = vctxt->parserCtxt->input->filename;
    }
    if (vctxt->locFunc != nullptr && (file == nullptr || line == 0)) {
        const char *locFile = nullptr;
        unsigned long locLine = 0;
        vctxt->locFunc(vctxt->locCtxt, &locFile, &locLine);
        if (file == nullptr) file = locFile;
        if (line == 0) line = static_cast<int>(locLine);
    }
    if (file == nullptr) file = asChars(vctxt->filename);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    __xmlRaiseError(vctxt->serror, channel, vctxt->errCtxt, vctxt, node, XML_FROM_SCHEMASV,
                    code, static_cast<xmlErrorLevel>(level), file, line, asChars(str1),
                    asChars(str2), asChars(str3), 0, col, format, asChars(str1), asChars(str2),
                    asChars(str3), asChars(str4));
#pragma GCC diagnostic pop
}

int createParserCtxtOnValidCtxt(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlSchemaParserCtxtPtr pctxt = newTemporaryParserCtxt();
    if (pctxt == nullptr) {
        vctxt->pctxt = nullptr;
        internalError(vctxt, "xmlSchemaCreatePCtxtOnVCtxt",
                      "failed to create a temp. parser context");
        return -1;
    }
    vctxt->pctxt = pctxt;
    // The new link reports through the callbacks of the others.
    pctxt->errorFunc = vctxt->error;
    pctxt->warningFunc = vctxt->warning;
    pctxt->errorData = vctxt->errCtxt;
    pctxt->structuredErrorFunc = vctxt->serror;
    return 0;
}

int prepareValidationRun(xmlSchemaValidCtxtPtr vctxt) noexcept {
    vctxt->err = 0;
    vctxt->nberrors = 0;
    vctxt->depth = -1;
    vctxt->skipDepth = -1;
    vctxt->hasKeyrefs = 0;
    vctxt->createIDCNodeTables = 0;
    if (vctxt->schema == nullptr) {
        vctxt->xsiAssemble = 1;
        if (vctxt->pctxt == nullptr && createParserCtxtOnValidCtxt(vctxt) == -1) return -1;
        xmlSchemaParserCtxtPtr pctxt = vctxt->pctxt;
        // The construction context of an earlier run built a schema that
        // run has freed: it cannot serve this one.
        if (pctxt->ownsConstruction && pctxt->construction != nullptr)
            freeConstructionCtxt(pctxt->construction);
        pctxt->construction = nullptr;
        pctxt->ownsConstruction = 0;
        xmlSchemaPtr schema = newSchema(pctxt);
        if (schema == nullptr) return -1;
        xmlSchemaConstructionCtxt *con = newConstructionCtxt(pctxt->dict);
        if (con == nullptr) {
            xmlSchemaFree(schema);
            return -1;
        }
        con->schema = schema;
        pctxt->construction = con;
        pctxt->ownsConstruction = 1;
        vctxt->schema = schema;
    }
    // The identity constraints of the schema's documents; a schema
    // assembled from hints gets those of each document as it is added.
    return idcAugmentSchema(vctxt);
}

}  // namespace ostrel2::schemas

extern "C" {

void xmlSchemaSetValidErrors(xmlSchemaValidCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                             xmlSchemaValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    setValidChain(ctxt, err, warn, ctx);
}

void xmlSchemaSetValidStructuredErrors(xmlSchemaValidCtxtPtr ctxt,
                                       xmlStructuredErrorFunc serror, void *ctx) {
    if (ctxt == nullptr) return;
    setValidStructuredChain(ctxt, serror, ctx);
}

int xmlSchemaGetValidErrors(xmlSchemaValidCtxtPtr ctxt, xmlSchemaValidityErrorFunc *err,
                            xmlSchemaValidityWarningFunc *warn, void **ctx) {
    if (ctxt == nullptr) return -1;
    if (err != nullptr) *err = ctxt->error;
    if (warn != nullptr) *warn = ctxt->warning;
    if (ctx != nullptr) *ctx = ctxt->errCtxt;
    return 0;
}

void xmlSchemaSetParserErrors(xmlSchemaParserCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                              xmlSchemaValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->errorFunc = err;
    ctxt->warningFunc = warn;
    ctxt->errorData = ctx;
    setValidChain(ctxt->validationCtxt, err, warn, ctx);
}

void xmlSchemaSetParserStructuredErrors(xmlSchemaParserCtxtPtr ctxt,
                                        xmlStructuredErrorFunc serror, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->structuredErrorFunc = serror;
    ctxt->errorData = ctx;
    setValidStructuredChain(ctxt->validationCtxt, serror, ctx);
}

int xmlSchemaGetParserErrors(xmlSchemaParserCtxtPtr ctxt, xmlSchemaValidityErrorFunc *err,
                             xmlSchemaValidityWarningFunc *warn, void **ctx) {
    if (ctxt == nullptr) return -1;
    if (err != nullptr) *err = ctxt->errorFunc;
    if (warn != nullptr) *warn = ctxt->warningFunc;
    if (ctx != nullptr) *ctx = ctxt->errorData;
    return 0;
}

int xmlSchemaSetValidOptions(xmlSchemaValidCtxtPtr ctxt, int options) {
    if (ctxt == nullptr) return -1;
    if ((options & ~XML_SCHEMA_VAL_VC_I_CREATE) != 0) return -1;
    ctxt->options = options;
    return 0;
}

int xmlSchemaValidCtxtGetOptions(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return -1;
    return ctxt->options;
}

xmlParserCtxtPtr xmlSchemaValidCtxtGetParserCtxt(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    return ctxt->parserCtxt;
}

void xmlSchemaValidateSetFilename(xmlSchemaValidCtxtPtr ctxt, const char *filename) {
    if (ctxt == nullptr) return;
    xmlFree(ctxt->filename);
    ctxt->filename = filename != nullptr ? xmlStrdup(asXml(filename)) : nullptr;
}

int xmlSchemaIsValid(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return -1;
    return ctxt->err == 0 ? 1 : 0;
}

}  // extern "C"
