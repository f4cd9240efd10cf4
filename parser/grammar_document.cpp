// The document driver: prolog, root element, epilog; the element start and
// end bookkeeping and the content loop, which walks nested elements without
// recursion; and the read driver of the read entry points.
#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "parser/doc_start_internal.h"
#include "parser/dtd_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"
#include "core/init_internal.h"
#include <ostrel2/tree.h>

using namespace ostrel2::grammar;

namespace {

// Offset in the whole input: the bytes already dropped from the window plus the place inside it.
// With 4000 consumed and the cursor 96 bytes past base this gives 4096.
unsigned long positionAt(const xmlParserCtxt *ctxt) {
    const xmlParserInput *in = ctxt->input;
    return ostrel2::parser::saturatingAdd(in->consumed,
                                          static_cast<unsigned long>(in->cur - in->base));
}

// Fatal error 77 for the innermost open element.
void prematureEnd(xmlParserCtxt *ctxt) {
    // The line comes from the record kept at the start tag, so the message names the place where
    // the element was opened. Without a record it is 0.
    int line = ctxt->pushTab != nullptr && ctxt->nameNr > 0 ? ctxt->pushTab[ctxt->nameNr - 1].line
                                                            : 0;
    ostrel2::parser::reportFatalStrIntStr(ctxt, XML_ERR_TAG_NOT_FINISHED,
                                          "Premature end of data in tag %s line %d\n",
                                          ctxt->name, line, nullptr);
}

void deliverEndElement(xmlParserCtxt *ctxt, const xmlChar *name, const xmlChar *prefix,
                       const xmlChar *URI) {
    xmlSAXHandler *sax = ctxt->sax;
    if (sax == nullptr || ctxt->disableSAX) return;
    // The mode alone picks the callback: in SAX2 mode a missing endElementNs does not fall back to
    // endElement.
    if (ctxt->sax2) {
        if (sax->endElementNs != nullptr) sax->endElementNs(ctxt->userData, name, prefix, URI);
    } else if (sax->endElement != nullptr) {
        sax->endElement(ctxt->userData, name);
    }
}

}  // namespace

extern "C" {

OSTREL2_API void xmlParseMisc(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // Leaves the cursor on the first thing that is neither white space, a processing instruction
    // nor a comment; the caller decides what that is. A halt inside one of the parsers ends the
    // loop as well.
    while (ctxt->instate != XML_PARSER_EOF) {
        xmlSkipBlankChars(ctxt);
        grow(ctxt);
        if (cur(ctxt) == '<' && nxt(ctxt, 1) == '?')
            xmlParsePI(ctxt);
        else if (startsWith(ctxt, "<!--"))
            xmlParseComment(ctxt);
        else
            break;
    }
}

}  // extern "C"

// Returns 0 when the element is open and its content follows, 1 when an empty-element tag has
// already closed it, and -1 when no element was opened.
int ostrel2::grammar::beginElement(xmlParserCtxt *ctxt) { return beginElementWorker(ctxt, 0); }

// The push parser halts when a tag has no name, and keeps the name of a tag
// whose end is missing open (its content follows it), where the pull parser
// leaves the tag behind.
int ostrel2::grammar::beginElementWorker(xmlParserCtxt *ctxt, int push) {
    if (ctxt->nameNr > static_cast<int>(xmlParserMaxDepth) &&
        (ctxt->options & XML_PARSE_HUGE) == 0) {
        parser::reportFatalInt(ctxt, XML_ERR_INTERNAL_ERROR,
                               "Excessive depth in document: %d use XML_PARSE_HUGE option\n",
                               static_cast<int>(xmlParserMaxDepth));
        xmlHaltParser(ctxt);
        return -1;
    }
    unsigned long beginPos = 0;
    unsigned long beginLine = 0;
    if (ctxt->record_info) {
        beginPos = positionAt(ctxt);
        beginLine = static_cast<unsigned long>(ctxt->input->line);
    }
    // The entry is pushed before the tag is read, inheriting the enclosing mode. Paths that
    // abandon the tag while the parse goes on must pop it again, or the stack would no longer
    // match the open elements.
    if (ctxt->spaceNr == 0 || *ctxt->space == -2)
        pushSpaceMode(ctxt, -1);
    else
        pushSpaceMode(ctxt, *ctxt->space);

    const int line = ctxt->input->line;
    // The binding count before the tag shows how many the tag itself added: 3 before and 5 after
    // means that 2 belong to this element and have to be popped with it.
    const int nsNr = ctxt->nsNr;
    const xmlChar *prefix = nullptr;
    const xmlChar *URI = nullptr;
    const xmlChar *name;
    if (ctxt->sax2) {
        int tlen = 0;
        name = parseStartTagNs(ctxt, &prefix, &URI, &tlen);
    } else {
        name = xmlParseStartTag(ctxt);
    }
    if (ctxt->instate == XML_PARSER_EOF) return -1;
    if (name == nullptr) {
        popSpaceMode(ctxt);
        if (ctxt->nsNr > nsNr) popNsBindings(ctxt, ctxt->nsNr - nsNr);
        if (push) {
            xmlHaltParser(ctxt);
            return -3;
        }
        return -1;
    }
    if (pushStartTagRecord(ctxt, name, prefix, URI, line, ctxt->nsNr - nsNr) == nullptr) {
        popSpaceMode(ctxt);
        if (ctxt->nsNr > nsNr) popNsBindings(ctxt, ctxt->nsNr - nsNr);
        return -1;
    }
    // Kept now because closing the element may change ctxt->node, while the position record below
    // still needs this one.
    xmlNode *node = ctxt->node;
    // Only a node that is the document's first child is checked as root. The &= keeps an earlier
    // validity failure.
    if (ctxt->validate && ctxt->wellFormed && ctxt->myDoc != nullptr && node != nullptr &&
        node == ctxt->myDoc->children)
        ctxt->valid &= validateRoot(ctxt);

    // No end tag will follow, so the end event is delivered here and the name, space mode and
    // namespace bindings are undone at once. The event comes first, while they are still in place.
    if (cur(ctxt) == '/' && nxt(ctxt, 1) == '>') {
        skipBytes(ctxt, 2);
        deliverEndElement(ctxt, name, prefix, URI);
        namePop(ctxt);
        popSpaceMode(ctxt);
        if (ctxt->nsNr > nsNr) popNsBindings(ctxt, ctxt->nsNr - nsNr);
        if (ctxt->record_info && node != nullptr) {
            xmlParserNodeInfo info{node, beginPos, beginLine, positionAt(ctxt),
                                   static_cast<unsigned long>(ctxt->input->line)};
            xmlParserAddNodeInfo(ctxt, &info);
        }
        return 1;
    }
    if (cur(ctxt) == '>') {
        skipBytes(ctxt, 1);
        if (ctxt->record_info && node != nullptr) {
            // The end is not known yet; finishElement looks this record up by its node and fills
            // in the two zeros.
            xmlParserNodeInfo info{node, beginPos, beginLine, 0, 0};
            xmlParserAddNodeInfo(ctxt, &info);
        }
        return 0;
    }
    if (push) {
        parser::reportFatalStr(ctxt, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s\n",
                               name);
        nodePop(ctxt);
        popSpaceMode(ctxt);
        return -2;
    }
    parser::reportFatalStrIntStr(ctxt, XML_ERR_GT_REQUIRED,
                                 "Couldn't find end of Start Tag %s line %d\n",
                                 name, line, nullptr);
    // The pull parser undoes everything that the start tag set up: node, name, space mode and
    // bindings. Content after the broken tag is then read as belonging to the parent.
    nodePop(ctxt);
    namePop(ctxt);
    popSpaceMode(ctxt);
    if (ctxt->nsNr > nsNr) popNsBindings(ctxt, ctxt->nsNr - nsNr);
    return -1;
}

void ostrel2::grammar::finishElement(xmlParserCtxt *ctxt) {
    // With no element open there is no record to match, so just the "</" is stepped over to move
    // the cursor forward.
    if (ctxt->nameNr <= 0) {
        if (cur(ctxt) == '<' && nxt(ctxt, 1) == '/') skipBytes(ctxt, 2);
        return;
    }
    // Taken before the end tag is handled, since afterwards the current node may already be the
    // parent.
    xmlNode *node = ctxt->node;
    if (ctxt->sax2) {
        // The end tag is matched against the top record, so the record must be read before namePop
        // removes it. The other branch has no pop of its own here.
        parseEndTagNs(ctxt, &ctxt->pushTab[ctxt->nameNr - 1]);
        namePop(ctxt);
    } else {
        xmlParseEndTag(ctxt);
    }
    if (ctxt->record_info && node != nullptr) {
        auto *info = const_cast<xmlParserNodeInfo *>(xmlParserFindNodeInfo(ctxt, node));
        if (info != nullptr) {
            info->end_pos = positionAt(ctxt);
            info->end_line = static_cast<unsigned long>(ctxt->input->line);
        }
    }
}

void ostrel2::grammar::parseContentLoop(xmlParserCtxt *ctxt) {
    // The depth on entry marks whose end tags belong to this loop. Entered with <a> open (depth 1)
    // on "<b></b></a>", the loop raises the depth to 2, finishes </b> because 2 > 1, and stops at
    // </a> because 1 <= 1, leaving it to the caller.
    const int nameNr = ctxt->nameNr;
    grow(ctxt);
    while (cur(ctxt) != 0 && ctxt->instate != XML_PARSER_EOF) {
        const xmlChar *p = ctxt->input->cur;
        if (*p == '<') {
            if (p[1] == '?') {
                xmlParsePI(ctxt);
            } else if (p[1] == '!') {
                if (startsWith(ctxt, "<![CDATA[")) {
                    xmlParseCDSect(ctxt);
                } else if (p[2] == '-' && p[3] == '-') {
                    xmlParseComment(ctxt);
                    // Content state is restored only if the parse was not halted; overwriting the
                    // EOF state would set it going again.
                    if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
                } else {
                    beginElement(ctxt);
                }
            } else if (p[1] == '/') {
                if (ctxt->nameNr <= nameNr) break;
                finishElement(ctxt);
            } else {
                // The result is not needed: an opened element shows in nameNr, and a halt is
                // caught by the loop condition.
                beginElement(ctxt);
            }
        } else if (*p == '&') {
            xmlParseReference(ctxt);
        } else {
            scanCharData(ctxt, 0);
        }
        keepWindow(ctxt);
    }
}

extern "C" {

OSTREL2_API void xmlParseContent(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    const int nameNr = ctxt->nameNr;
    ostrel2::grammar::parseContentLoop(ctxt);
    // More names open than on entry means that the input ended inside an element.
    if (ctxt->instate != XML_PARSER_EOF && ctxt->nameNr > nameNr) prematureEnd(ctxt);
}

OSTREL2_API void xmlParseElement(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // Any other result leaves no content to read: the element was either empty and already closed,
    // or never opened.
    if (ostrel2::grammar::beginElement(ctxt) != 0) return;
    ostrel2::grammar::parseContentLoop(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return;
    // The content loop stops at the end of the input or at this element's own end tag, and this
    // test tells the two apart.
    if (cur(ctxt) == 0) {
        prematureEnd(ctxt);
        return;
    }
    ostrel2::grammar::finishElement(ctxt);
}

OSTREL2_API int xmlParseDocument(xmlParserCtxt *ctxt) {
    ostrel2::ensureInitialised();
    if (ctxt == nullptr || ctxt->input == nullptr) return -1;
    grow(ctxt);
    // Done before any tag is read, because the element code picks its parser and callbacks by
    // ctxt->sax2.
    ostrel2::grammar::setupSAX2Mode(ctxt);
    if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
        ctxt->sax->setDocumentLocator(ctxt->userData, ostrel2::parser::defaultSaxLocator());
    if (ctxt->instate == XML_PARSER_EOF) return -1;

    // The first four bytes are used to guess the encoding only if none has been set already; a
    // shorter input skips the step.
    if (ctxt->encoding == nullptr && ctxt->input->end - ctxt->input->cur >= 4) {
        xmlCharEncoding enc = xmlDetectCharEncoding(ctxt->input->cur, 4);
        if (enc != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, enc);
    }
    if (cur(ctxt) == 0) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCUMENT_EMPTY, nullptr);
        return -1;
    }

    if (parseDocumentStart(ctxt, true) != 0) return -1;
    if (ctxt->myDoc != nullptr && ctxt->input->buf != nullptr &&
        ctxt->input->buf->compressed >= 0)
        ctxt->myDoc->compression = ctxt->input->buf->compressed;

    xmlParseMisc(ctxt);
    grow(ctxt);
    if (startsWith(ctxt, "<!DOCTYPE")) {
        // The value is 1 during the internal subset, 2 during the external one and 0 outside both.
        // Attribute parsing relies on it: an entity is recorded as checked only when it is 0.
        ctxt->inSubset = 1;
        xmlParseDocTypeDecl(ctxt);
        // The compatibility document of a halted parse goes too: nothing
        // else would free it.
        if (doctypeOpensSubset(ctxt)) {
            ctxt->instate = XML_PARSER_DTD;
            xmlParseInternalSubset(ctxt);
            if (ctxt->instate == XML_PARSER_EOF) {
                ostrel2::dtd::dropCompatDoc(ctxt);
                return -1;
            }
        }
        ctxt->inSubset = 2;
        if (ctxt->sax != nullptr && ctxt->sax->externalSubset != nullptr && !ctxt->disableSAX)
            ctxt->sax->externalSubset(ctxt->userData, ctxt->intSubName, ctxt->extSubSystem,
                                      ctxt->extSubURI);
        if (ctxt->instate == XML_PARSER_EOF) {
            ostrel2::dtd::dropCompatDoc(ctxt);
            return -1;
        }
        ctxt->inSubset = 0;
        ostrel2::grammar::pruneSpecialAttrs(ctxt);
        ctxt->instate = XML_PARSER_PROLOG;
        xmlParseMisc(ctxt);
        grow(ctxt);
    }
    // A missing root element is an error, but control still reaches the endDocument call and the
    // cleanup below.
    if (cur(ctxt) != '<') {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_DOCUMENT_EMPTY,
                                        "Start tag expected, '<' not found\n");
    } else {
        ctxt->instate = XML_PARSER_CONTENT;
        xmlParseElement(ctxt);
        if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_EPILOG;
        xmlParseMisc(ctxt);
        ostrel2::parser::checkDocumentEnd(ctxt);
        ctxt->instate = XML_PARSER_EOF;
    }

    // Called for malformed documents too, as neither wellFormed nor disableSAX is tested. The
    // early returns above do not get here.
    if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
        ctxt->sax->endDocument(ctxt->userData);

    ostrel2::dtd::dropCompatDoc(ctxt);
    // A memory failure halts the parse without touching the well-formed
    // flag; the document read so far is not the document, so it is no
    // success either.
    if (ctxt->errNo == XML_ERR_NO_MEMORY) ctxt->wellFormed = 0;
    if (ctxt->wellFormed) {
        if (ctxt->myDoc != nullptr) {
            ctxt->myDoc->properties |= XML_DOC_WELLFORMED;
            if (ctxt->valid) ctxt->myDoc->properties |= XML_DOC_DTDVALID;
            if (ctxt->nsWellFormed) ctxt->myDoc->properties |= XML_DOC_NSVALID;
            if (ctxt->options & XML_PARSE_OLD10) ctxt->myDoc->properties |= XML_DOC_OLD10;
        }
        return 0;
    }
    // A document that is not well formed is not reported as valid either.
    ctxt->valid = 0;
    return -1;
}

}  // extern "C"

xmlDoc *ostrel2::grammar::readWithContext(xmlParserCtxt *ctxt, const char *URL,
                                          const char *encoding, int options,
                                          int reuse) {
    parser::applyOptions(ctxt, options, encoding);
    // The caller's encoding is put in place before the first byte is parsed. A name without a
    // handler causes no switch.
    if (encoding != nullptr) {
        xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
        if (handler != nullptr) xmlSwitchToEncoding(ctxt, handler);
    }
    if (URL != nullptr && ctxt->input != nullptr && ctxt->input->filename == nullptr)
        ctxt->input->filename =
            reinterpret_cast<char *>(xmlStrdup(reinterpret_cast<const xmlChar *>(URL)));
    xmlParseDocument(ctxt);
    xmlDoc *ret = ctxt->myDoc;
    // A broken document is freed here unless recovery was asked for, in which case the partial
    // tree is returned.
    if (!ctxt->wellFormed && !ctxt->recovery) {
        if (ret != nullptr) xmlFreeDoc(ret);
        ret = nullptr;
    }
    // The tree is detached before the context is freed or used again, so it belongs to the caller
    // alone. Unless reuse is set, the context is freed here as well and must not be touched
    // afterwards.
    ctxt->myDoc = nullptr;
    if (!reuse) xmlFreeParserCtxt(ctxt);
    return ret;
}
