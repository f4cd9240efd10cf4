// The HTML pull drivers: the content loop, the element driver and the
// document driver.
#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "html/html_cursor_internal.h"
#include "htmltables/htmltables_internal.h"
#include "html/html_parse_internal.h"
#include "parser/parser_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"

namespace ostrel2::html {

namespace {

using namespace cursor;

// Drives HTML parsing by pulling input and firing SAX callbacks as constructs are recognised. The
// document driver settles the encoding and reads the prolog, then enters the same content loop
// that the element driver enters after its start tag. The loop handles end tags and implied
// closings itself and passes other constructs on, start tags among them. Its guide is the stack of
// open names in the context: it keeps a copy of the top name and depth, and a difference from the
// context tells it that an element was closed elsewhere.
void shrink(xmlParserCtxt *ctxt) {
    xmlParserInput *in = ctxt->input;
    // Both limits must hold: more than two chunks already read behind the cursor and less than two
    // still ahead of it.
    if (!ctxt->progressive && in->cur - in->base > 2 * INPUT_CHUNK &&
        in->end - in->cur < 2 * INPUT_CHUNK)
        xmlParserShrink(ctxt);
}

// Reads the name after the '<' without moving the cursor, so the tag can still be parsed
// afterwards. For "<DiV class" it looks up "div" with i = 3. The result belongs to the dictionary
// and must not be freed.
const xmlChar *peekName(xmlParserCtxt *ctxt) {
    xmlChar buf[100];
    const xmlChar *p = ctxt->input->cur + 1;
    int c = *p;
    if (!isLetter(c) && c != '_' && c != ':') return nullptr;
    int i = 0;
    // The bound matches the size of buf, so a longer name is cut to its first 100 bytes.
    while (i < 100) {
        c = p[i];
        if (!(isLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' ||
              c == '.'))
            break;
        buf[i] = static_cast<xmlChar>((c >= 'A' && c <= 'Z') ? c + 32 : c);
        i++;
    }
    const xmlChar *ret = xmlDictLookup(ctxt->dict, buf, i);
    if (ret == nullptr) xmlErrMemory(ctxt, nullptr);
    return ret;
}

// Completes the position record of an element that was closed, and closes
// everything at the end of the input.
void finishElementParsing(xmlParserCtxt *ctxt) {
    if (ctxt->node != nullptr && ctxt->record_info && ctxt->nodeInfo != nullptr) {
        ctxt->nodeInfo->end_pos = cursorOffset(ctxt);
        ctxt->nodeInfo->end_line = static_cast<unsigned long>(ctxt->input->line);
        ctxt->nodeInfo->node = ctxt->node;
        // The record is handed over before the pop, because ctxt->nodeInfo is the stack top that
        // the pop removes.
        xmlParserAddNodeInfo(ctxt, ctxt->nodeInfo);
        nodeInfoPop(ctxt);
    }
    if (atEnd(ctxt)) autoCloseOnEnd(ctxt);
}

// A start tag with what follows it up to its content.
void parseElementStart(xmlParserCtxt *ctxt) {
    // The start position has to be taken before parseStartTag moves the cursor; it is pushed
    // later, once the fate of the tag is known.
    xmlParserNodeInfo info{};
    if (ctxt->record_info) {
        info.begin_pos = cursorOffset(ctxt);
        info.begin_line = static_cast<unsigned long>(ctxt->input->line);
    }
    // A result of -1, or no open name afterwards, abandons the tag; 1 means it was dropped;
    // otherwise ctxt->name is the element just opened.
    int failed = parseStartTag(ctxt);
    const xmlChar *name = ctxt->name;
    if (failed == -1 || name == nullptr) {
        if (!atEnd(ctxt) && CUR(ctxt) == '>') nextChar(ctxt);
        return;
    }
    if (failed == 1) {
        // A dropped tag: its end goes with it, the open element stays.
        if (CUR(ctxt) == '/' && NXT(ctxt, 1) == '>')
            ctxt->input->cur += 2;
        else if (!atEnd(ctxt) && CUR(ctxt) == '>')
            nextChar(ctxt);
        return;
    }
    // An unknown tag is reported but still handled as an element, so elem can be null from here
    // on.
    const htmlElementInfo *elem = htmlTagLookup(name);
    if (elem == nullptr) parseErr(ctxt, XML_HTML_UNKNOWN_TAG, "Tag %s invalid\n", name, nullptr);
    if (CUR(ctxt) == '/' && NXT(ctxt, 1) == '>') {
        ctxt->input->cur += 2;
        // The cursor was moved directly rather than through nextChar, so the column has to follow
        // by the same two.
        parser::advanceCol(ctxt->input, 2);
        if (saxOn(ctxt) && ctxt->sax->endElement != nullptr)
            ctxt->sax->endElement(ctxt->userData, name);
        popName(ctxt);
        return;
    }
    if (!atEnd(ctxt) && CUR(ctxt) == '>') {
        nextChar(ctxt);
    } else {
        parseErr(ctxt, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s\n", name, nullptr);
        if (xmlStrEqual(name, ctxt->name)) {
            nodePop(ctxt);
            popName(ctxt);
        }
        if (ctxt->record_info) nodeInfoPush(ctxt, &info);
        finishElementParsing(ctxt);
        return;
    }
    // An empty element such as br gets its end event at once and leaves the name stack, so the
    // content loop never sees it as open.
    if (elem != nullptr && elem->empty) {
        if (saxOn(ctxt) && ctxt->sax->endElement != nullptr)
            ctxt->sax->endElement(ctxt->userData, name);
        popName(ctxt);
        return;
    }
    // The element stays open; this record waits on the stack until its end position is filled in.
    if (ctxt->record_info) nodeInfoPush(ctxt, &info);
}

// One construct of content other than an end tag; shared by the loops.
void parseContentItem(xmlParserCtxt *ctxt, const xmlChar *currentNode, bool *stop) {
    // This test precedes the markup tests, so a '<' or '&' inside script or style goes to
    // parseScript and not to the branches below.
    if (!atEnd(ctxt) &&
        (xmlStrEqual(currentNode, asXml("script")) || xmlStrEqual(currentNode, asXml("style")))) {
        parseScript(ctxt);
        return;
    }
    if (CUR(ctxt) == '<' && NXT(ctxt, 1) == '!') {
        if (upperIs(ctxt, "<!DOCTYPE")) {
            parseErr(ctxt, XML_HTML_STRUCURE_ERROR, "Misplaced DOCTYPE declaration\n", asXml("DOCTYPE"),
                     nullptr);
            parseDocTypeDecl(ctxt);
        } else if (NXT(ctxt, 2) == '-' && NXT(ctxt, 3) == '-') {
            parseComment(ctxt);
        } else {
            // Something like "<!foo>" is skipped through its '>' and leaves no event other than
            // the error.
            parseErr(ctxt, XML_HTML_INCORRECTLY_OPENED_COMMENT, "Incorrectly opened comment\n",
                     nullptr, nullptr);
            while (!atEnd(ctxt) && CUR(ctxt) != '>' && ctxt->instate != XML_PARSER_EOF)
                nextChar(ctxt);
            if (!atEnd(ctxt) && CUR(ctxt) == '>') nextChar(ctxt);
        }
    } else if (CUR(ctxt) == '<' && NXT(ctxt, 1) == '?') {
        parsePI(ctxt);
    } else if (CUR(ctxt) == '<' && isLetter(NXT(ctxt, 1))) {
        parseElementStart(ctxt);
    } else if (CUR(ctxt) == '<') {
        // A '<' that opens nothing is text: in "a < b" it is delivered as a single character. The
        // "</" case was already taken by contentLoop.
        if (saxOn(ctxt) && ctxt->sax->characters != nullptr)
            ctxt->sax->characters(ctxt->userData, asXml("<"), 1);
        nextChar(ctxt);
    } else if (CUR(ctxt) == '&') {
        parseReference(ctxt);
    } else if (atEnd(ctxt)) {
        autoCloseOnEnd(ctxt);
        *stop = true;
    } else {
        parseCharData(ctxt);
    }
}

// The content loop; with stopDepth >= 0 it returns once the name stack
// is no deeper than that (the element driver's element was closed).
void contentLoop(xmlParserCtxt *ctxt, int stopDepth) {
    // currentNode and depth mirror the top of the name stack as the loop last saw it.
    const xmlChar *currentNode = ctxt->name;
    int depth = ctxt->nameNr;
    while (ctxt->instate != XML_PARSER_EOF) {
        grow(ctxt);
        // Tested before anything is parsed, so the loop returns without touching what follows the
        // closed element. With stopDepth 0 it ends as soon as no name is open.
        if (stopDepth >= 0 && ctxt->nameNr <= stopDepth) return;
        const xmlChar *before = ctxt->input->cur;
        int nameNr = ctxt->nameNr;
        if (CUR(ctxt) == '<' && NXT(ctxt, 1) == '/') {
            // If the mirror is not refreshed here, a changed stack is noticed by the comparison
            // further down.
            if (parseEndTag(ctxt) && (currentNode != nullptr || ctxt->nameNr == 0)) {
                currentNode = ctxt->name;
                depth = ctxt->nameNr;
            }
            continue;
        }
        if (CUR(ctxt) == '<' && (isLetter(NXT(ctxt, 1)) || NXT(ctxt, 1) == '_' ||
                                 NXT(ctxt, 1) == ':')) {
            const xmlChar *name = peekName(ctxt);
            // The first character was checked just above, so null here means the dictionary lookup
            // failed.
            if (name == nullptr) break;
            if (ctxt->name != nullptr && htmltables::startCloses(ctxt->name, name)) {
                // The cursor still stands on the '<', so the next round examines the same tag
                // against the new top name. This relies on autoClose removing an open name;
                // otherwise the loop would repeat forever.
                autoClose(ctxt, name);
                continue;
            }
        }
        // An element was closed outside the end tag branch, for example depth is 3 but nameNr is 2
        // after autoClose. Its record is finished before more content is read.
        if (ctxt->name != nullptr && (depth > ctxt->nameNr || currentNode != ctxt->name)) {
            finishElementParsing(ctxt);
            currentNode = ctxt->name;
            depth = ctxt->nameNr;
            continue;
        }
        bool stop = false;
        parseContentItem(ctxt, currentNode, &stop);
        if (stop) break;
        // A deeper stack means the item opened an element that stays open. An empty element is
        // popped again and leaves the mirror as it was.
        if (ctxt->name != currentNode && ctxt->nameNr > nameNr) {
            currentNode = ctxt->name;
            depth = ctxt->nameNr;
        }
        // Every step either consumes input or changes the open elements.
        if (ctxt->input->cur == before && ctxt->nameNr == nameNr && !atEnd(ctxt)) nextChar(ctxt);
        shrink(ctxt);
        grow(ctxt);
    }
}

}  // namespace

}  // namespace ostrel2::html

using namespace ostrel2::html;

extern "C" {

void __htmlParseContent(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // A stop depth of -1 switches the depth test off, so the loop runs to the end of the input or
    // a halt.
    contentLoop(ctxt, -1);
}

void htmlParseElement(htmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) {
        parseErr(ctxt, XML_ERR_INTERNAL_ERROR, "htmlParseElement: context error\n", nullptr,
                 nullptr);
        return;
    }
    if (ctxt->instate == XML_PARSER_EOF) return;
    // Comparing with this depth shows whether the tag left an element open. The loop is then given
    // nameNr - 1 and not depth, so it ends when the innermost new element closes.
    int depth = ctxt->nameNr;
    const xmlChar *before = ctxt->name;
    parseElementStart(ctxt);
    // Parsed content only when the element stayed open.
    if (ctxt->nameNr > depth && ctxt->name != before) contentLoop(ctxt, ctxt->nameNr - 1);
    finishElementParsing(ctxt);
}

// Returns 1 without a usable context, 0 for a document with wellFormed still set and -1 once an
// error has cleared it.
int htmlParseDocument(htmlParserCtxtPtr ctxt) {
    ostrel2::ensureInitialised();
    if (ctxt == nullptr || ctxt->input == nullptr) {
        parseErr(ctxt, XML_ERR_INTERNAL_ERROR, "htmlParseDocument: context error\n", nullptr,
                 nullptr);
        return 1;
    }
    grow(ctxt);
    if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
        ctxt->sax->setDocumentLocator(ctxt->userData, &xmlDefaultSAXLocator);
    // Detection looks at the first four bytes, so it must run before blanks are skipped, and it
    // gives way to an encoding already set.
    if (ctxt->encoding == nullptr && ctxt->input->end - ctxt->input->cur >= 4) {
        xmlCharEncoding enc = xmlDetectCharEncoding(ctxt->input->cur, 4);
        if (enc != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, enc);
    }
    skipBlanks(ctxt);
    // An empty document is an error but does not end the run: the start and end events are still
    // considered below.
    if (atEnd(ctxt))
        parseErr(ctxt, XML_ERR_DOCUMENT_EMPTY, "Document is empty\n", nullptr, nullptr);
    if (saxOn(ctxt) && ctxt->sax->startDocument != nullptr)
        ctxt->sax->startDocument(ctxt->userData);

    // Reads comments and processing instructions on either side of the DOCTYPE. Each round tries
    // both parsers, and one that leaves the cursor in place ends the loop.
    auto miscs = [&]() {
        while (ctxt->instate != XML_PARSER_EOF &&
               ((CUR(ctxt) == '<' && NXT(ctxt, 1) == '!' && NXT(ctxt, 2) == '-' &&
                 NXT(ctxt, 3) == '-') ||
                (CUR(ctxt) == '<' && NXT(ctxt, 1) == '?'))) {
            const xmlChar *before = ctxt->input->cur;
            parseComment(ctxt);
            parsePI(ctxt);
            skipBlanks(ctxt);
            if (ctxt->input->cur == before) break;
        }
    };
    miscs();
    // A DOCTYPE is accepted at this point; one met later in the content loop is reported as
    // misplaced.
    if (upperIs(ctxt, "<!DOCTYPE")) parseDocTypeDecl(ctxt);
    skipBlanks(ctxt);
    miscs();

    contentLoop(ctxt, -1);
    if (atEnd(ctxt)) autoCloseOnEnd(ctxt);

    if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
        ctxt->sax->endDocument(ctxt->userData);
    addDefaultDoctype(ctxt);
    return ctxt->wellFormed ? 0 : -1;
}

}  // extern "C"
