// Input streams: the constructors over I/O buffers, entities, strings and
// files, and their release.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/prelude_internal.h"
#include "io/io_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::parser {

// Builds parser input streams, each starting as the zeroed record from xmlNewInputStream and then
// pointed at its text. Most constructors attach an I/O buffer and let xmlBufResetInput set the
// read pointers; the entity one reads the entity's own content with no buffer. The result is
// handed to the caller without being pushed on the context's input stack, and null means failure.
// A buffer attached to a stream belongs to it from then on, and xmlFreeInputStream releases both
// together.
const xmlChar kEmptyInput[1] = {0};

namespace {

void debugEntities(const char *format, const void *arg) {
    if (xmlParserDebugEntities == 0) return;
    xmlGenericError(xmlGenericErrorContext, format, arg);
}

}  // namespace

}  // namespace ostrel2::parser

using ostrel2::parser::debugEntities;

namespace {

using ostrel2::asChars;
using ostrel2::asXml;

}  // namespace

extern "C" {

xmlParserInputPtr xmlNewInputStream(xmlParserCtxtPtr ctxt) {
    auto *input = static_cast<xmlParserInput *>(xmlMalloc(sizeof(xmlParserInput)));
    if (input == nullptr) {
        xmlErrMemory(ctxt, "couldn't allocate a new input stream\n");
        return nullptr;
    }
    // Zeroing leaves every pointer null, so a constructor fills in only what it uses and a
    // half-built stream can still go to xmlFreeInputStream.
    std::memset(input, 0, sizeof(xmlParserInput));
    input->line = 1;
    input->col = 1;
    // Set apart from the zeroed fields, so that an unset value differs from 0.
    input->standalone = -1;
    // Ids count up per context: with input_id at 4, this stream takes 4 and the next takes 5.
    // Without a context the id stays 0.
    if (ctxt != nullptr) input->id = ctxt->input_id++;
    return input;
}

// Takes over buf only on success; after a null return it is still the caller's to free. The result
// of the encoding switch is not examined, so a failed switch still returns the stream.
xmlParserInputPtr xmlNewIOInputStream(xmlParserCtxtPtr ctxt, xmlParserInputBufferPtr buf,
                                      xmlCharEncoding enc) {
    if (buf == nullptr) return nullptr;
    if (xmlParserDebugEntities != 0)
        xmlGenericError(xmlGenericErrorContext, "new input from I/O\n");
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) return nullptr;
    input->filename = nullptr;
    input->buf = buf;
    // Comes before the switch below, which needs a stream that already points at its text.
    xmlBufResetInput(buf->buffer, input);
    if (enc != XML_CHAR_ENCODING_NONE) {
        // The stream is not stacked yet, so the switch is made on it rather
        // than on whatever input the context reads now.
        if (ctxt != nullptr) ctxt->input = input;
        xmlSwitchEncoding(ctxt, enc);
        // Back to the top of the stack, which a failed switch may have
        // unwound.
        if (ctxt != nullptr)
            ctxt->input = ctxt->inputNr > 0 ? ctxt->inputTab[ctxt->inputNr - 1] : nullptr;
    }
    return input;
}

xmlParserInputPtr xmlNewEntityInputStream(xmlParserCtxtPtr ctxt, xmlEntityPtr entity) {
    if (entity == nullptr) {
        ostrel2::parser::reportInternal(ctxt, "xmlNewEntityInputStream entity = NULL\n", nullptr);
        return nullptr;
    }
    debugEntities("new input from entity: %s\n", entity->name);
    // Without content in memory, only the two external parsed kinds can be loaded from their
    // identifiers. The other kinds listed are reported and give null.
    if (entity->content == nullptr) {
        switch (entity->etype) {
            case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
            case XML_EXTERNAL_PARAMETER_ENTITY: {
                xmlParserInput *input =
                    xmlLoadExternalEntity(asChars(entity->URI), asChars(entity->ExternalID), ctxt);
                if (input != nullptr) input->entity = entity;
                return input;
            }
            case XML_INTERNAL_GENERAL_ENTITY:
                ostrel2::parser::reportInternal(ctxt, "Internal entity %s without content !\n",
                                                entity->name);
                break;
            case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
                ostrel2::parser::reportInternal(ctxt, "Cannot parse entity %s\n", entity->name);
                break;
            case XML_INTERNAL_PARAMETER_ENTITY:
                ostrel2::parser::reportInternal(ctxt,
                                                "Internal parameter entity %s without content !\n",
                                                entity->name);
                break;
            case XML_INTERNAL_PREDEFINED_ENTITY:
                ostrel2::parser::reportInternal(ctxt, "Predefined entity %s without content !\n",
                                                entity->name);
                break;
        }
        return nullptr;
    }
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) return nullptr;
    // Copied because xmlFreeInputStream frees the filename, while the entity keeps its own URI.
    if (entity->URI != nullptr) input->filename = asChars(xmlStrdup(entity->URI));
    // The length is measured once and kept in the entity for later streams. A nonzero length is
    // taken as it stands, without a scan for the terminator.
    if (entity->length == 0) entity->length = xmlStrlen(entity->content);
    // The text is borrowed: buf and the free callback stay null, so releasing the stream leaves
    // the content alone, and the entity must outlive the stream. For content "abc", end lands at
    // content + 3, on the terminator.
    input->base = entity->content;
    input->cur = entity->content;
    input->length = entity->length;
    input->end = entity->content + entity->length;
    input->entity = entity;
    return input;
}

xmlParserInputPtr xmlNewStringInputStream(xmlParserCtxtPtr ctxt, const xmlChar *buffer) {
    if (buffer == nullptr) {
        ostrel2::parser::reportInternal(ctxt, "xmlNewStringInputStream string = NULL\n", nullptr);
        return nullptr;
    }
    // The precision caps the trace at 30 bytes, however long the string is.
    debugEntities("new fixed input: %.30s\n", buffer);
    xmlParserInputBuffer *buf =
        xmlParserInputBufferCreateMem(asChars(buffer), xmlStrlen(buffer), XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) {
        // The buffer is not attached yet, so nothing else would free it. xmlNewInputStream has
        // already reported the memory error.
        xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    input->buf = buf;
    xmlBufResetInput(buf->buffer, input);
    return input;
}

// Opens the file as a buffer, wraps it in a stream, passes that through the HTTP check and then
// settles its name and directory. A context is required, since the last step reads and may set its
// directory.
xmlParserInputPtr xmlNewInputFromFile(xmlParserCtxtPtr ctxt, const char *filename) {
    if (ctxt == nullptr) return nullptr;
    debugEntities("new input from file: %s\n", filename);
    xmlParserInputBuffer *buf =
        xmlParserInputBufferCreateFilename(filename, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) {
        // A null name gets its own message, as it cannot be passed to %s.
        if (filename == nullptr)
            __xmlLoaderErr(ctxt, "failed to load external entity: NULL filename \n", nullptr);
        else
            __xmlLoaderErr(ctxt, "failed to load external entity \"%s\"\n", filename);
        return nullptr;
    }
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    input->buf = buf;
    xmlBufResetInput(buf->buffer, input);
    // Named before the HTTP check, so that a refused reply names its URL.
    if (filename != nullptr) input->filename = asChars(xmlStrdup(asXml(filename)));
    // The check hands the stream back through its result, so the earlier pointer is not used again
    // once this gives null.
    input = xmlCheckHTTPInput(ctxt, input);
    if (input == nullptr) return nullptr;

    // A redirect may have renamed the stream; its own name wins.
    xmlChar *name = xmlStrdup(input->filename != nullptr ? asXml(input->filename) : asXml(filename));
    char *directory = xmlParserGetDirectory(asChars(name));
    // Freed only now, because name was copied from it above; name in turn lives until the path and
    // directory have been derived from it.
    xmlFree(const_cast<char *>(input->filename));
    input->filename = asChars(xmlCanonicPath(name));
    xmlFree(const_cast<char *>(input->directory));
    input->directory = directory;
    xmlFree(name);
    xmlBufResetInput(input->buf->buffer, input);
    // The context gets its own copy, since the stream frees its directory on release. Only the
    // first one sticks: after "/docs/a.xml" has set "/docs", opening "/lib/b.xml" leaves it
    // unchanged.
    if (ctxt->directory == nullptr && directory != nullptr)
        ctxt->directory = reinterpret_cast<char *>(xmlStrdup(asXml(directory)));
    return input;
}

// Releases the stream with its strings and buffer, but not the entity it may refer to.
void xmlFreeInputStream(xmlParserInputPtr input) {
    if (input == nullptr) return;
    xmlFree(const_cast<char *>(input->filename));
    xmlFree(const_cast<char *>(input->directory));
    xmlFree(const_cast<xmlChar *>(input->encoding));
    xmlFree(const_cast<xmlChar *>(input->version));
    // The callback frees base for streams whose text has an owner-supplied release; the
    // constructors here leave it null. It must run before the record holding both pointers is
    // freed.
    if (input->free != nullptr && input->base != nullptr)
        input->free(const_cast<xmlChar *>(input->base));
    if (input->buf != nullptr) xmlFreeParserInputBuffer(input->buf);
    xmlFree(input);
}

}  // extern "C"
