// The HTML push parser: chunks are appended to the context's input and a
// state machine runs the pull parser's productions only once the construct
// they need is complete in the buffer. The look-ahead memory (how far the
// last scan went, and inside which quote it stopped) lets each call resume
// its scan where the previous one gave up.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/encoding_internal.h"
#include "htmltables/htmltables_internal.h"
#include "html/html_parse_internal.h"
#include "parser/parser_internal.h"
#include "parser/push_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"

namespace ostrel2::html {

namespace {

using ostrel2::asXml;
// Feeds a document piece by piece into one context: htmlCreatePushParserCtxt attaches the buffer,
// and htmlParseChunk adds bytes or converts pending ones, then lets tryOrFinish work on them. The
// state in ctxt->instate picks the production to run. When a construct is still incomplete, the
// cursor stays at its first byte and checkIndex keeps the scan offset, so a later call enters the
// same state again. The terminate flag lifts most of these waits, closes the open elements and
// ends the document. XML_PARSER_EOF marks a finished document and guards against a second
// endDocument.
inline bool isBlank(int c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
inline bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Covers only the handler table and the disable flag; a single callback may still be null, so
// callers test that as well.
bool saxOn(const xmlParserCtxt *ctxt) { return ctxt->sax != nullptr && !ctxt->disableSAX; }

// Counts from the cursor, so a value kept in a variable is stale once a production has moved it or
// the input has grown.
std::ptrdiff_t avail(const xmlParserCtxt *ctxt) { return ctxt->input->end - ctxt->input->cur; }

// The word must be given in upper case, since only the input is folded. Input that runs out gives
// false just like a mismatch: "<!DOCT" does not match DOCTYPE, so callers that may get more bytes
// need a length test of their own.
bool upperAt(const xmlParserCtxt *ctxt, int from, const char *word) {
    const xmlChar *p = ctxt->input->cur + from;
    for (int i = 0; word[i] != 0; i++) {
        if (p + i >= ctxt->input->end) return false;
        if (upper(p[i]) != word[i]) return false;
    }
    return true;
}

using ostrel2::push::scanAhead;

// The end of a comment: "-->" or "--!>".
std::ptrdiff_t scanCommentEnd(xmlParserCtxt *ctxt) {
    // Results are offsets from the cursor, and -1 asks for more input. The callers here only look
    // at the sign, as parseComment finds the end again itself.
    const xmlChar *base = ctxt->input->cur;
    std::ptrdiff_t len = avail(ctxt);
    // The cursor is at "<!--": the end is looked for after the opener, and
    // an opener closed at once ("<!-->", "<!--->") needs nothing more.
    if (len < 5) return -1;
    if (base[4] == '>') return 4;
    if (base[4] == '-') {
        // "<!---" may still become "<!--->", which the sixth byte decides.
        if (len < 6) return -1;
        if (base[5] == '>') return 4;
    }
    // Offset 4 is the first byte after the opener, so the opener's own dashes cannot count as a
    // closing pair. A larger value is the point where an earlier call stopped.
    if (ctxt->checkIndex < 4) ctxt->checkIndex = 4;
    for (;;) {
        std::ptrdiff_t mark = scanAhead(ctxt, '-', '-', false);
        if (mark < 0) return -1;
        // The pair is the last thing buffered, so the byte that decides is not there yet. With
        // "<!--a--" the pair is at 5 and the length is 7; storing 5 makes the next call find the
        // same pair again.
        if (mark + 2 >= len) {
            ctxt->checkIndex = mark;
            return -1;
        }
        if (base[mark + 2] == '>') return mark;
        if (base[mark + 2] == '!') {
            if (mark + 3 >= len) {
                ctxt->checkIndex = mark;
                return -1;
            }
            if (base[mark + 3] == '>') return mark;
        }
        // Advances by one, not two, because dashes can overlap. In "<!--a--->" the pair at 5 is
        // followed by '-', but the pair at 6 is followed by '>' and ends the comment.
        ctxt->checkIndex = mark + 1;
    }
}

// The state changes before the callback runs, and callers that could come here twice test for
// XML_PARSER_EOF first. The callback does not depend on disableSAX, so a handler gets its
// endDocument even after SAX was turned off.
void finishDocument(xmlParserCtxt *ctxt) {
    ctxt->instate = XML_PARSER_EOF;
    if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
        ctxt->sax->endDocument(ctxt->userData);
}

void skipNul(xmlParserCtxt *ctxt) {
    ctxt->input->cur++;
    parser::advanceCol(ctxt->input);
}

// Handles states that tryOrFinish has no case for. It must leave such a state, because no byte is
// consumed here and the loop would otherwise come straight back. The scan offset is cleared since
// it belonged to some other construct.
void reportInternalState(xmlParserCtxt *ctxt) {
    const char *msg = nullptr;
    xmlParserInputState next = XML_PARSER_CONTENT;
    switch (ctxt->instate) {
    case XML_PARSER_PI: msg = "HPP: internal error, state == PI\n"; break;
    case XML_PARSER_DTD: msg = "HPP: internal error, state == DTD\n"; break;
    case XML_PARSER_COMMENT: msg = "HPP: internal error, state == COMMENT\n"; break;
    case XML_PARSER_CDATA_SECTION: msg = "HPP: internal error, state == CDATA\n"; break;
    case XML_PARSER_ENTITY_DECL: msg = "HPP: internal error, state == ENTITY_DECL\n"; break;
    case XML_PARSER_ENTITY_VALUE: msg = "HPP: internal error, state == ENTITY_VALUE\n"; break;
    case XML_PARSER_ATTRIBUTE_VALUE:
        msg = "HPP: internal error, state == ATTRIBUTE_VALUE\n";
        next = XML_PARSER_START_TAG;
        break;
    case XML_PARSER_SYSTEM_LITERAL:
        msg = "HPP: internal error, state == XML_PARSER_SYSTEM_LITERAL\n";
        break;
    case XML_PARSER_IGNORE: msg = "HPP: internal error, state == XML_PARSER_IGNORE\n"; break;
    case XML_PARSER_PUBLIC_LITERAL:
        msg = "HPP: internal error, state == XML_PARSER_LITERAL\n";
        break;
    default: msg = "HPP: internal error\n"; break;
    }
    parseErr(ctxt, XML_ERR_INTERNAL_ERROR, msg, nullptr, nullptr);
    ctxt->instate = next;
    ctxt->checkIndex = 0;
}

// One pass of the machine over what is buffered.
void tryOrFinish(xmlParserCtxt *ctxt, int terminate) {
    // Within the switch, "break" runs the loop again on what is left, while "goto done" ends the
    // pass, either to wait for more input or because the document is over.
    for (;;) {
        xmlParserInput *in = ctxt->input;
        if (in == nullptr) break;
        std::ptrdiff_t left = avail(ctxt);
        // Open elements are closed before the document ends, so their endElement calls come ahead
        // of endDocument.
        if (left == 0 && terminate) {
            autoCloseOnEnd(ctxt);
            if (ctxt->nameNr == 0 && ctxt->instate != XML_PARSER_EOF) finishDocument(ctxt);
        }
        if (left < 1) break;
        xmlChar cur = in->cur[0];
        if (cur == 0) {
            skipNul(ctxt);
            continue;
        }
        switch (ctxt->instate) {
        case XML_PARSER_EOF:
            goto done;
        case XML_PARSER_START: {
            // The first bytes tell the encoding, as for the pull parser.
            if (ctxt->encoding == nullptr && in->buf != nullptr && in->buf->encoder == nullptr &&
                ctxt->charset != XML_CHAR_ENCODING_UTF8) {
                // Detection looks at four bytes. A shorter start waits, and if the input ends
                // there, it is parsed without detection.
                if (left < 4 && !terminate) goto done;
                if (left >= 4) {
                    xmlCharEncoding enc = xmlDetectCharEncoding(in->cur, 4);
                    if (enc != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, enc);
                    in = ctxt->input;
                    // After a switch there may be no converted byte to read yet. The state is
                    // still START, and startDocument has not been called, so the next call can
                    // begin here again.
                    if (avail(ctxt) < 1) goto done;
                }
            }
            skipBlanks(ctxt);
            // A DOCTYPE cut short, such as "<!DOC", gives false here. The document then starts in
            // the MISC state, which waits for the remaining letters and parses the declaration
            // there.
            bool doctype = avail(ctxt) >= 2 && in->cur[0] == '<' && in->cur[1] == '!' &&
                           upperAt(ctxt, 2, "DOCTYPE");
            // Waiting comes first, so that the document starts only once.
            if (doctype && !terminate && scanAhead(ctxt, '>', 0, true) < 0) goto done;
            // The locator is handed over before startDocument, so that handler can already ask it
            // for a position.
            if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
                ctxt->sax->setDocumentLocator(ctxt->userData, &xmlDefaultSAXLocator);
            if (saxOn(ctxt) && ctxt->sax->startDocument != nullptr)
                ctxt->sax->startDocument(ctxt->userData);
            if (doctype) {
                parseDocTypeDecl(ctxt);
                ctxt->instate = XML_PARSER_PROLOG;
            } else {
                ctxt->instate = XML_PARSER_MISC;
            }
            break;
        }
        case XML_PARSER_MISC:
        case XML_PARSER_PROLOG: {
            skipBlanks(ctxt);
            left = avail(ctxt);
            bool misc = ctxt->instate == XML_PARSER_MISC;
            if (misc) {
                if (left == 0) goto done;
                if (left == 1 && !terminate) goto done;
            } else if (left == 0 || (left == 1 && !terminate)) {
                // A last single byte is content, as in misc: waiting for a
                // second one that never comes would drop it.
                goto done;
            }
            const xmlChar *p = in->cur;
            if (left >= 4 && p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
                if (!terminate && scanCommentEnd(ctxt) < 0) goto done;
                parseComment(ctxt);
            } else if (left >= 2 && p[0] == '<' && p[1] == '?') {
                // A processing instruction ends at the first '>' here, with no '?' needed before
                // it, and quotes do not hide that '>'.
                if (!terminate && scanAhead(ctxt, '>', 0, false) < 0) goto done;
                parsePI(ctxt);
            } else if (misc && left >= 9 && p[0] == '<' && p[1] == '!' &&
                       upperAt(ctxt, 2, "DOCTYPE")) {
                // Nine bytes are "<!" and the seven letters of DOCTYPE, the least that can match.
                // The waiting branch below uses the same limit in MISC, but 4, the length of
                // "<!--", in the prolog, where no DOCTYPE is looked for any more.
                if (!terminate && scanAhead(ctxt, '>', 0, true) < 0) goto done;
                parseDocTypeDecl(ctxt);
                ctxt->instate = XML_PARSER_PROLOG;
            } else if (p[0] == '<' && p[1] == '!' && left < (misc ? 9 : 4) && !terminate) {
                // Too short to tell yet; at the end it is read as content.
                goto done;
            } else {
                // Nothing is consumed: the content state looks at the same bytes again and decides
                // what they are.
                ctxt->instate = XML_PARSER_CONTENT;
            }
            break;
        }
        case XML_PARSER_EPILOG: {
            const xmlChar *p = in->cur;
            if (isBlank(p[0])) {
                parseCharData(ctxt);
                goto done;
            }
            if (left < 2) goto done;
            if (left >= 4 && p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
                if (!terminate && scanCommentEnd(ctxt) < 0) goto done;
                parseComment(ctxt);
            } else if (p[0] == '<' && p[1] == '?') {
                if (!terminate && scanAhead(ctxt, '>', 0, false) < 0) goto done;
                parsePI(ctxt);
            } else if (p[0] == '<' && p[1] == '!' && left < 4) {
                goto done;
            } else {
                // Anything but blanks, comments and processing instructions after the last open
                // element was closed ends the document. The error is stored directly, without
                // parseErr, and the remaining bytes stay unread.
                ctxt->errNo = XML_ERR_DOCUMENT_END;
                ctxt->wellFormed = 0;
                finishDocument(ctxt);
                goto done;
            }
            break;
        }
        case XML_PARSER_START_TAG: {
            if (left == 1 && !terminate) goto done;
            // The state can be set without a look at the input, as reportInternalState does after
            // an attribute value, so the '<' is checked here.
            if (cur != '<') {
                ctxt->instate = XML_PARSER_CONTENT;
                break;
            }
            if (in->cur[1] == '/') {
                ctxt->instate = XML_PARSER_END_TAG;
                ctxt->checkIndex = 0;
                break;
            }
            // The last argument makes the scan pass over quoted text: in <a title="x>y"> the '>'
            // after x does not count as the end of the tag.
            if (!terminate && scanAhead(ctxt, '>', 0, true) < 0) goto done;
            xmlParserNodeInfo info{};
            if (ctxt->record_info) {
                // The start position has to be taken now, because parseStartTag moves the cursor
                // past the tag.
                info.begin_pos = cursorOffset(ctxt);
                info.begin_line = static_cast<unsigned long>(in->line);
            }
            int failed = parseStartTag(ctxt);
            in = ctxt->input;
            const xmlChar *name = ctxt->name;
            // A dropped tag leaves no current name when nothing was open
            // (no implied elements): it is told by the result, not by the
            // name, so that what follows is read as content.
            if (failed == 1) {
                // A dropped tag: its end goes with it.
                if (in->cur[0] == '/' && in->cur + 1 < in->end && in->cur[1] == '>') {
                    in->cur += 2;
                    parser::advanceCol(in, 2);
                } else if (in->cur < in->end && *in->cur == '>')
                    nextChar(ctxt);
                ctxt->instate = XML_PARSER_CONTENT;
                break;
            }
            if (failed == -1 || name == nullptr) {
                if (in->cur < in->end && *in->cur == '>') nextChar(ctxt);
                ctxt->instate = XML_PARSER_CONTENT;
                break;
            }
            // An unknown tag is reported but kept. With no table row it cannot count as empty, so
            // it stays open until something closes it.
            const htmlElementInfo *elem = htmlTagLookup(name);
            if (elem == nullptr)
                parseErr(ctxt, XML_HTML_UNKNOWN_TAG, "Tag %s invalid\n", name, nullptr);
            // "/>" ends the element at once, whether or not the table calls it empty, so <b/>
            // gives a start and an end event with no content.
            if (in->cur + 1 < in->end && in->cur[0] == '/' && in->cur[1] == '>') {
                in->cur += 2;
                parser::advanceCol(in, 2);
                if (saxOn(ctxt) && ctxt->sax->endElement != nullptr)
                    ctxt->sax->endElement(ctxt->userData, name);
                popName(ctxt);
                ctxt->instate = XML_PARSER_CONTENT;
                break;
            }
            if (in->cur < in->end && in->cur[0] == '>') {
                nextChar(ctxt);
            } else {
                parseErr(ctxt, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s\n", name,
                         nullptr);
                if (xmlStrEqual(name, ctxt->name)) {
                    nodePop(ctxt);
                    popName(ctxt);
                }
                if (ctxt->record_info) nodeInfoPush(ctxt, &info);
                ctxt->instate = XML_PARSER_CONTENT;
                break;
            }
            // An empty element such as br gets its endElement without waiting for an end tag.
            // Popping the name makes the parent current again, so text that follows belongs to the
            // parent.
            if (elem != nullptr && elem->empty) {
                if (saxOn(ctxt) && ctxt->sax->endElement != nullptr)
                    ctxt->sax->endElement(ctxt->userData, name);
                popName(ctxt);
            }
            if (ctxt->record_info) nodeInfoPush(ctxt, &info);
            ctxt->instate = XML_PARSER_CONTENT;
            break;
        }
        case XML_PARSER_CONTENT: {
            // A last single character is text, except inside script or
            // style, where it is raw text like the rest (as pulled).
            if (left == 1 && terminate && !xmlStrEqual(ctxt->name, asXml("script")) &&
                !xmlStrEqual(ctxt->name, asXml("style"))) {
                // The readers give it the same blank test, paragraph and
                // character checks as any other text; a last '<' or '&' is
                // text too, as pulled.
                if (cur == '<') {
                    if (saxOn(ctxt) && ctxt->sax->characters != nullptr)
                        ctxt->sax->characters(ctxt->userData, asXml("<"), 1);
                    nextChar(ctxt);
                } else if (cur == '&') {
                    parseReference(ctxt);
                } else {
                    parseCharData(ctxt);
                }
                break;
            }
            // Tested before any markup, because inside script and style a '<' opens no tag: "<b>"
            // there stays text, and only "</" matters.
            bool raw = xmlStrEqual(ctxt->name, asXml("script")) || xmlStrEqual(ctxt->name, asXml("style"));
            if (left < 2 && !(raw && terminate)) goto done;
            const xmlChar *p = in->cur;
            if (raw) {
                if (!terminate) {
                    std::ptrdiff_t idx = scanAhead(ctxt, '<', '/', false);
                    if (idx < 0) goto done;
                    // "</" is the last thing buffered, so no byte of the name can be compared. For
                    // "var a;</" the index is 6 and the length 8; keeping 6 saves rescanning the
                    // text before it.
                    if (idx + 2 >= avail(ctxt)) {
                        ctxt->checkIndex = idx;
                        goto done;
                    }
                    // The text up to a "</" that does not end the element
                    // is parsed in one go; the scan resumes past it.
                }
                parseScript(ctxt, !terminate);
                in = ctxt->input;
                // parseScript stopped at a "</" whose name is still incomplete. In recovery mode
                // the whole name is needed, which makes 8 bytes for script (6 + 2) and 7 for
                // style; otherwise 3 bytes are enough.
                if (!terminate && avail(ctxt) >= 2 && in->cur[0] == '<' && in->cur[1] == '/' &&
                    avail(ctxt) < (ctxt->recovery ? xmlStrlen(ctxt->name) + 2 : 3)) {
                    ctxt->checkIndex = 0;
                    goto done;
                }
                if (avail(ctxt) >= 2 && in->cur[0] == '<' && in->cur[1] == '/') {
                    ctxt->instate = XML_PARSER_END_TAG;
                    ctxt->checkIndex = 0;
                }
                break;
            }
            if (p[0] == '<' && p[1] == '!') {
                if (left < 4) goto done;
                if (upperAt(ctxt, 2, "DOCTYPE")) {
                    if (!terminate && scanAhead(ctxt, '>', 0, true) < 0) goto done;
                    // The declaration is parsed even though it is misplaced, which takes its bytes
                    // out of the content.
                    parseErr(ctxt, XML_HTML_STRUCURE_ERROR, "Misplaced DOCTYPE declaration\n",
                             asXml("DOCTYPE"), nullptr);
                    parseDocTypeDecl(ctxt);
                } else if (p[2] == '-' && p[3] == '-') {
                    if (!terminate && scanCommentEnd(ctxt) < 0) goto done;
                    parseComment(ctxt);
                } else {
                    if (!terminate && scanAhead(ctxt, '>', 0, false) < 0) goto done;
                    parseErr(ctxt, XML_HTML_INCORRECTLY_OPENED_COMMENT,
                             "Incorrectly opened comment\n", nullptr, nullptr);
                    // Something like "<!foo>" is dropped up to and including the '>', and no
                    // comment event is sent for it.
                    while (ctxt->input->cur < ctxt->input->end && *ctxt->input->cur != '>')
                        nextChar(ctxt);
                    if (ctxt->input->cur < ctxt->input->end) nextChar(ctxt);
                }
            } else if (p[0] == '<' && p[1] == '?') {
                if (!terminate && scanAhead(ctxt, '>', 0, false) < 0) goto done;
                parsePI(ctxt);
            } else if (p[0] == '<' && p[1] == '/') {
                ctxt->instate = XML_PARSER_END_TAG;
                // The offset may come from a search for another mark. Kept, it could start the
                // search for '>' too far on and miss the right one.
                ctxt->checkIndex = 0;
            } else if (p[0] == '<' && isLetter(p[1])) {
                ctxt->instate = XML_PARSER_START_TAG;
                ctxt->checkIndex = 0;
            } else if (p[0] == '<') {
                // A '<' before anything but a letter, '/', '!' or '?' is text. In "a < b" it is
                // sent as a characters call of its own, and " b" is handled as the next run of
                // text.
                if (saxOn(ctxt) && ctxt->sax->characters != nullptr)
                    ctxt->sax->characters(ctxt->userData, asXml("<"), 1);
                nextChar(ctxt);
            } else {
                // Text waits until the next '<' is buffered, so a reference split between chunks,
                // "&am" and then "p;", is whole when parseReference reads it. The price is that
                // long text without markup is delivered late.
                if (!terminate && scanAhead(ctxt, '<', 0, false) < 0) goto done;
                ctxt->checkIndex = 0;
                // The callbacks run inside this loop, so the state is checked each time round in
                // case the parser was stopped meanwhile.
                while (ctxt->instate != XML_PARSER_EOF && ctxt->input->cur < ctxt->input->end &&
                       *ctxt->input->cur != '<') {
                    if (*ctxt->input->cur == '&')
                        parseReference(ctxt);
                    else
                        parseCharData(ctxt);
                }
            }
            break;
        }
        case XML_PARSER_END_TAG: {
            if (left < 2) goto done;
            if (!terminate && scanAhead(ctxt, '>', 0, false) < 0) goto done;
            parseEndTag(ctxt);
            // The name stack decides, not the tag just read: one end tag may close several
            // elements, and only an empty stack means that the outermost one is closed.
            ctxt->instate = ctxt->nameNr == 0 ? XML_PARSER_EPILOG : XML_PARSER_CONTENT;
            ctxt->checkIndex = 0;
            break;
        }
        default:
            reportInternalState(ctxt);
            break;
        }
    }
done:
    // A case that used up the last byte and jumped here has missed the same test at the top of the
    // loop.
    if (ctxt->input != nullptr && avail(ctxt) == 0 && terminate) {
        autoCloseOnEnd(ctxt);
        if (ctxt->nameNr == 0 && ctxt->instate != XML_PARSER_EOF) finishDocument(ctxt);
    }
    // The default can only be chosen once the content is over, and only a parse that built a tree
    // has a document to put it in.
    if (!(ctxt->options & HTML_PARSE_NODEFDTD) && ctxt->myDoc != nullptr &&
        (terminate || ctxt->instate == XML_PARSER_EOF || ctxt->instate == XML_PARSER_EPILOG))
        addDefaultDoctype(ctxt);
}

}  // namespace

}  // namespace ostrel2::html

using namespace ostrel2::html;

extern "C" {

// The first chunk is only stored: no handler is called before htmlParseChunk. Null is returned if
// any part cannot be set up.
htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void *user_data,
                                           const char *chunk, int size, const char *filename,
                                           xmlCharEncoding enc) {
    ostrel2::ensureInitialised();
    xmlParserInputBuffer *buf = xmlAllocParserInputBuffer(enc);
    if (buf == nullptr) return nullptr;
    xmlParserCtxt *ctxt = htmlNewSAXParserCtxt(sax, user_data);
    if (ctxt == nullptr) {
        // The context does not hold the buffer yet, so it has to be freed separately.
        xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    // With a known UTF-8 input or an encoder, the buffer yields UTF-8. Setting the charset also
    // makes the START state skip its detection.
    if (enc == XML_CHAR_ENCODING_UTF8 || buf->encoder != nullptr)
        ctxt->charset = XML_CHAR_ENCODING_UTF8;
    int attached = ostrel2::push::attachInput(ctxt, buf, filename);
    if (attached != 0) {
        if (attached == -1) xmlErrMemory(ctxt, "couldn't allocate a new input stream\n");
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (size > 0 && chunk != nullptr) ostrel2::push::appendChunk(ctxt->input, chunk, size);
    ctxt->progressive = 1;
    return ctxt;
}

// Returns the error number stored in the context, so an error from an earlier chunk is still
// returned by later calls that succeed. The last call may carry data together with terminate, or
// have size 0. Once the document is finished, further chunks are ignored.
int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    if (ctxt == nullptr || ctxt->input == nullptr) {
        parseErr(ctxt, XML_ERR_INTERNAL_ERROR, "htmlParseChunk: context error\n", nullptr,
                 nullptr);
        return XML_ERR_INTERNAL_ERROR;
    }
    xmlParserInput *in = ctxt->input;
    // Drops input already read once more than 4096 bytes of it have piled up. checkIndex counts
    // from the cursor, not from the buffer's base, so a suspended scan keeps its place.
    if (in->buf != nullptr && ctxt->instate != XML_PARSER_EOF &&
        in->cur - in->base > 4096)
        xmlParserShrink(ctxt);
    in = ctxt->input;
    if (size > 0 && chunk != nullptr && in->buf != nullptr && ctxt->instate != XML_PARSER_EOF) {
        if (ostrel2::push::appendChunk(in, chunk, size) < 0) {
            xmlErrMemory(ctxt, nullptr);
            return ctxt->errNo;
        }
    } else if (ctxt->instate != XML_PARSER_EOF && in->buf != nullptr) {
        // With no new data, raw bytes that still wait for conversion are converted now, so that
        // tryOrFinish can see them.
        if (ostrel2::push::convertPending(in, terminate) < 0) {
            parseErr(ctxt, XML_ERR_INVALID_ENCODING, "encoder error\n", nullptr, nullptr);
            return XML_ERR_INVALID_ENCODING;
        }
    }
    tryOrFinish(ctxt, terminate);
    // A construct that never ends must not make the buffer grow without
    // bound: past the window limit the parse stops, as the XML parser does.
    if (ctxt->instate != XML_PARSER_EOF && ctxt->input != nullptr &&
        !(ctxt->options & XML_PARSE_HUGE) &&
        ctxt->input->end - ctxt->input->cur > ostrel2::parser::kMaxLookup) {
        // The size is tested after the pass, so only bytes the machine had to leave unread count;
        // a large chunk that was consumed does not.
        ostrel2::parser::reportInternal(ctxt, "Huge input lookup", nullptr);
        xmlHaltParser(ctxt);
    }
    // Reached when unread bytes kept tryOrFinish from ending the document, for instance a final
    // "<!x", which is too short for the content state. Only MISC and EPILOG may stop like this
    // without an error.
    if (terminate && ctxt->instate != XML_PARSER_EOF) {
        if (ctxt->instate != XML_PARSER_EPILOG && ctxt->instate != XML_PARSER_MISC) {
            ctxt->errNo = XML_ERR_DOCUMENT_END;
            ctxt->wellFormed = 0;
        }
        finishDocument(ctxt);
    }
    return ctxt->errNo;
}

}  // extern "C"
