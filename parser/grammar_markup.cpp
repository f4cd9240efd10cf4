// Comments, processing instructions, CDATA sections, and the XML and text
// declarations with the switch of decoder.
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"

using namespace ostrel2::grammar;

namespace {

// A growable text buffer of the comment, PI and CDATA scanners; the
// doubling happens when the length plus 5 reaches the size, so a
// four-byte character and the terminator always fit.
struct TextBuffer {
    // Owned by the struct and released by its destructor, so an early return frees the text. It
    // stays null until init() succeeds, which the comment scanner uses to tell whether any text
    // was collected yet.
    xmlChar *data = nullptr;
    // Bytes of text in use, without the terminator; append() and the comment fast path keep it
    // below `size`.
    int len = 0;
    int size = 0;
    ~TextBuffer() { xmlFree(data); }
    bool init(xmlParserCtxt *ctxt, int n) {
        data = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<size_t>(n)));
        if (data == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return false;
        }
        size = n;
        len = 0;
        // Terminated at once, so an empty buffer already reads as a valid string.
        data[0] = 0;
        return true;
    }
    // Makes room for one more character. With size 100, a length of 94 passes (99 < 100), while a
    // length of 95 doubles the block to 200. On failure the error has been reported, and the old
    // block stays in `data` for the destructor.
    bool reserve(xmlParserCtxt *ctxt) {
        if (len + 5 < size) return true;
        int newSize = size;
        // One doubling may not be enough, because the comment fast path can allocate as little as
        // 2 bytes: with len 1 and size 2 the loop goes 2, 4, 8 before 6 fits.
        while (len + 5 >= newSize) {
            // Tested before doubling, since a signed overflow of newSize would be undefined.
            if (newSize > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return false;
            }
            newSize *= 2;
        }
        // The result goes to a temporary first: a failed realloc leaves the old block valid, and
        // overwriting `data` would leak it.
        auto *tmp = static_cast<xmlChar *>(xmlRealloc(data, static_cast<size_t>(newSize)));
        if (tmp == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return false;
        }
        data = tmp;
        size = newSize;
        return true;
    }
    // Adds a code point as UTF-8 without terminating the text; call text() before reading `data`
    // as a string. A false return means that the failure has already been reported, so callers
    // just leave.
    bool append(xmlParserCtxt *ctxt, int c) {
        if (!reserve(ctxt)) return false;
        len = copyChar(data, len, c);
        return true;
    }
    const xmlChar *text() {
        // There is room for this byte because reserve() counts the terminator along with the
        // longest character.
        data[len] = 0;
        return data;
    }
};

// Passed to the comment handler when the fast path never created a buffer, so that it does not
// receive a null pointer.
const xmlChar *kEmpty = reinterpret_cast<const xmlChar *>("");

// Puts back the state saved on entry, except after a halt: XML_PARSER_EOF is how the scanners
// learn that parsing has stopped, and overwriting it would set the parser going again.
void restoreState(xmlParserCtxt *ctxt, xmlParserInputState state) {
    if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = state;
}

// A section whose end is in the buffered bytes and that holds only
// characters the copying loop of xmlParseCDSect keeps as they stand
// (well-formed UTF-8 of XML Char values other than CR) is delivered from
// the input, with the cursor, line and column where that loop leaves them.
// Of a window that refills, only a section that the loop would read
// without a refill. False: nothing was read, the loop reads the section.
bool deliverCDataInPlace(xmlParserCtxt *ctxt, int maxLength) {
    // The loop below reads the raw window bytes as UTF-8, so an input in any other character set
    // needs the decoding loop.
    if (ctxt->charset != XML_CHAR_ENCODING_UTF8) return false;
    xmlParserInput *in = ctxt->input;
    const xmlChar *start = in->cur;
    // The search is bounded by the window length and not by a zero byte; a zero byte before the
    // hit is refused by the check below.
    const void *hit = memmem(start, static_cast<size_t>(in->end - start), "]]>", 3);
    if (hit == nullptr) return false;
    const xmlChar *stop = static_cast<const xmlChar *>(hit);
    // An oversized section is left to the copying loop, which reports the limit.
    if (stop - start > maxLength) return false;
    // The margin matches currentChar(), which hands over to xmlCurrentChar once fewer than
    // kInputChunk bytes remain.
    if (windowRefills(ctxt) && in->end - (stop + 3) < kInputChunk) return false;
    // Position counters are kept in locals until the whole section has been accepted: a refusal
    // halfway must leave the input untouched, because the copying loop then starts again from the
    // same cursor.
    int line = in->line;
    int col = in->col;
    for (const xmlChar *q = start; q < stop;) {
        const xmlChar b = *q;
        if ((b >= 0x20 && b < 0x80) || b == 0x09) {
            col = countForward(col);
            q++;
        } else if (b == 0x0A) {
            line = countForward(line);
            col = 1;
            q++;
        } else if (b >= 0x80) {
            // The three bytes of "]]>" follow: a sequence is read whole.
            const int l = ostrel2::chars::utf8XmlCharLength(q);
            if (l == 0) return false;
            // The column counts characters, not bytes: a three-byte sequence moves q by 3 but
            // takes a single column step.
            col = countForward(col);
            q += l;
        } else {
            return false;
        }
    }
    // The position is committed before the callback, so a handler that asks for it sees the place
    // after "]]>", as it does on the copying path.
    in->cur = stop + 3;
    in->line = line;
    in->col = countForward(col, 3);
    xmlSAXHandler *sax = ctxt->sax;
    // With no handler table, or with SAX disabled, the section is still consumed; only the
    // delivery is dropped.
    if (sax != nullptr && !ctxt->disableSAX) {
        const int len = static_cast<int>(stop - start);
        // The pointer leads into the input window and the text has no terminator, so the handler
        // must go by the length. Without a cdataBlock handler the section is delivered as ordinary
        // characters.
        if (sax->cdataBlock != nullptr)
            sax->cdataBlock(ctxt->userData, start, len);
        else if (sax->characters != nullptr)
            sax->characters(ctxt->userData, start, len);
    }
    // Comes after the callback and goes through restoreState, so a halt requested by the handler
    // is kept.
    restoreState(ctxt, XML_PARSER_CONTENT);
    return true;
}

// Decoding path of comments; buf holds what the fast path collected.
void parseCommentComplex(xmlParserCtxt *ctxt, TextBuffer &buf, int inputid) {
    const int maxLength = maxTextLength(ctxt);
    // init() would replace the block and reset the length, so it runs only when the fast path left
    // no text to continue.
    if (buf.data == nullptr && !buf.init(ctxt, 100)) return;
    // Three characters are held at a time, q the oldest, then r, then c at the cursor. Only q is
    // ever appended, so the two hyphens of "-->" are still in q and r when the '>' shows up and
    // never reach the text.
    int ql = 0, rl = 0, l = 0;
    int q = currentChar(ctxt, &ql);
    // Zero is tested before isXmlChar so that the end of the input is reported as an unterminated
    // comment and not as an invalid character.
    if (q == 0) goto not_terminated;
    if (!isXmlChar(q)) {
        ostrel2::parser::reportFatalInt(ctxt, XML_ERR_INVALID_CHAR,
                                        "xmlParseComment: invalid xmlChar value %d\n",
                                        q);
        // The parser state is not restored here; xmlParseComment does that after this function
        // returns, whatever the outcome.
        return;
    }
    nextDecoded(ctxt, ql);
    {
        int r = currentChar(ctxt, &rl);
        if (r == 0) goto not_terminated;
        if (!isXmlChar(r)) {
            ostrel2::parser::reportFatalInt(ctxt, XML_ERR_INVALID_CHAR,
                                            "xmlParseComment: invalid xmlChar value %d\n", r);
            return;
        }
        nextDecoded(ctxt, rl);
        int c = currentChar(ctxt, &l);
        if (c == 0) goto not_terminated;
        // For "ab-->" the triples are (a, b, -), (b, -, -) and (-, -, >): a and b are appended,
        // and the third triple ends the loop with "ab" in the buffer.
        while (isXmlChar(c) && (c != '>' || r != '-' || q != '-')) {
            // A double hyphen inside the text is reported, but scanning goes on and the hyphens
            // are kept: "a--b-->" collects "a--b".
            if (r == '-' && q == '-') ostrel2::parser::reportFatal(ctxt, XML_ERR_HYPHEN_IN_COMMENT,
                                                                   nullptr);
            if (!buf.append(ctxt, q)) return;
            // The limit is in bytes and includes what the fast path had already collected.
            if (buf.len > maxLength) {
                ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_COMMENT_NOT_FINISHED,
                                                "Comment too big found");
                return;
            }
            q = r;
            ql = rl;
            r = c;
            rl = l;
            nextDecoded(ctxt, l);
            c = currentChar(ctxt, &l);
        }
        // Terminates the text, which both the error message and the handler below read as a
        // string.
        buf.text();
        // Reading a character can halt the parser; in that case nothing more is reported or
        // delivered.
        if (ctxt->instate == XML_PARSER_EOF) return;
        if (c == 0) {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_COMMENT_NOT_FINISHED,
                                            "Comment not terminated \n<!--%.50s\n", buf.data);
        } else if (!isXmlChar(c)) {
            ostrel2::parser::reportFatalInt(ctxt, XML_ERR_INVALID_CHAR,
                                            "xmlParseComment: invalid xmlChar value %d\n", c);
        } else {
            // The terminator has to come from the input that held "<!--"; a different id means
            // that an entity began or ended inside the comment.
            if (inputid != ctxt->input->id)
                ostrel2::parser::reportFatalMsg(
                    ctxt, XML_ERR_ENTITY_BOUNDARY,
                    "Comment doesn't start and stop in the same entity\n");
            // The final '>' was only looked at, so the cursor still has to pass it before the
            // handler runs.
            xmlNextChar(ctxt);
            if (ctxt->sax != nullptr && ctxt->sax->comment != nullptr && !ctxt->disableSAX)
                ctxt->sax->comment(ctxt->userData, buf.data);
        }
        return;
    }
// Reached when the input ends before three characters could be read.
not_terminated:
    ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment not terminated\n");
}

// Targets that begin with "xml" but do not draw the prefix warning of xmlParsePITarget. The match
// is exact and case-sensitive, so "XML-stylesheet" still gets the warning.
bool isReservedPITarget(const xmlChar *name) {
    static const char *const kReserved[] = {"xml-stylesheet", "xml-model", nullptr};
    for (int i = 0; kReserved[i] != nullptr; i++)
        if (xmlStrEqual(name, reinterpret_cast<const xmlChar *>(kReserved[i]))) return true;
    return false;
}

// The start of a pseudo-attribute of an XML or text declaration: its name,
// '=' between optional blanks, and the opening quote, which is returned
// after stepping over it. 0 when the name is not at the cursor (nothing
// reported) or when the '=' or the quote is missing (reported).
xmlChar openPseudoAttribute(xmlParserCtxt *ctxt, const char *name) {
    // Only a prefix is compared: for "versions=" the name matches, and the leftover 's' is then
    // reported as a missing '='.
    if (!startsWith(ctxt, name)) return 0;
    skipBytes(ctxt, static_cast<int>(std::strlen(name)));
    xmlSkipBlankChars(ctxt);
    if (cur(ctxt) != '=') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_EQUAL_REQUIRED, nullptr);
        return 0;
    }
    xmlNextChar(ctxt);
    xmlSkipBlankChars(ctxt);
    // Callers compare the closing quote with this value, so a literal opened by '"' is not closed
    // by an apostrophe.
    const xmlChar quote = cur(ctxt);
    if (quote != '"' && quote != '\'') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_STRING_NOT_STARTED, nullptr);
        return 0;
    }
    xmlNextChar(ctxt);
    return quote;
}

}  // namespace

extern "C" {

// The cursor is on "<!--".
OSTREL2_API void xmlParseComment(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    if (cur(ctxt) != '<' || nxt(ctxt, 1) != '!') return;
    skipBytes(ctxt, 2);
    if (cur(ctxt) != '-' || nxt(ctxt, 1) != '-') return;
    // Saved so that the exits below can return to the caller's state; comments occur in several
    // contexts, hence no fixed state to go back to.
    xmlParserInputState state = ctxt->instate;
    ctxt->instate = XML_PARSER_COMMENT;
    int inputid = ctxt->input->id;
    skipBytes(ctxt, 2);
    grow(ctxt);

    const int maxLength = maxTextLength(ctxt);
    TextBuffer buf;
    xmlParserInput *input = ctxt->input;
    // `in` runs ahead of input->cur. Line and column advance together with `in`, while the cursor
    // stays at the first byte not yet copied, so the bytes between the two are the pending text.
    const xmlChar *in = input->cur;
    do {
        if (*in == 0x0A) {
            do {
                advanceLine(input);
                in++;
            } while (*in == 0x0A);
        }
    get_more: {
        // Fast path: bytes of the kCommentFast class need no decoding and are copied in blocks.
        const xmlChar *run = in;
        while (hasClass(*in, kCommentFast)) in++;
        advanceCol(input, in - run);
        if (*in == 0x0A) {
            do {
                advanceLine(input);
                in++;
            } while (*in == 0x0A);
            // Line feeds do not end a block: text and line breaks are gathered over many lines and
            // copied in one go.
            goto get_more;
        }
        int nbchar = static_cast<int>(in - input->cur);
        // Text is collected here only if a comment handler exists; otherwise `buf` stays null and
        // the bytes are just stepped over.
        if (nbchar > 0 && ctxt->sax != nullptr && ctxt->sax->comment != nullptr) {
            if (buf.data == nullptr) {
                // A double hyphen right after the run most likely ends the comment, so the block
                // is sized exactly: " hi " followed by "-->" takes 4 + 1 = 5 bytes. In other cases
                // 100 spare bytes are left for further runs.
                int n = (*in == '-' && in[1] == '-') ? nbchar + 1 : nbchar + 100;
                if (!buf.init(ctxt, n)) {
                    restoreState(ctxt, state);
                    return;
                }
            } else if (buf.len + nbchar + 1 >= buf.size) {
                // Written as a subtraction so that the test itself cannot overflow; once it
                // passes, the sum below fits an int.
                if (buf.size > INT_MAX - buf.len - nbchar - 100) {
                    xmlErrMemory(ctxt, nullptr);
                    restoreState(ctxt, state);
                    return;
                }
                // Adding the old size makes the block at least double. With size 110, 10 bytes
                // used and a run of 200, the new size is 110 + 10 + 200 + 100 = 420.
                int newSize = buf.size + buf.len + nbchar + 100;
                auto *tmp = static_cast<xmlChar *>(xmlRealloc(buf.data, static_cast<size_t>(newSize)));
                if (tmp == nullptr) {
                    xmlErrMemory(ctxt, nullptr);
                    restoreState(ctxt, state);
                    return;
                }
                buf.data = tmp;
                // Must be kept in step with the block, as the decoding path relies on it in
                // reserve().
                buf.size = newSize;
            }
            std::memcpy(buf.data + buf.len, input->cur, static_cast<size_t>(nbchar));
            buf.len += nbchar;
            buf.data[buf.len] = 0;
        }
        if (buf.len > maxLength) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_COMMENT_NOT_FINISHED,
                                            "Comment too big found");
            restoreState(ctxt, state);
            return;
        }
        // All bytes before `in` are now in the buffer or deliberately dropped, so the cursor can
        // catch up.
        input->cur = in;
        if (*in == 0x0A) {
            in++;
            advanceLine(input);
        }
        // Normalises CR LF unless this input keeps its carriage returns. The cursor is put on the
        // line feed, so the CR is left out and the LF opens the next block: "a\r\nb" is collected
        // as "a\nb".
        if (*in == 0x0D && !ostrel2::parser::keepsCarriageReturns(input)) {
            in++;
            if (*in == 0x0A) {
                input->cur = in;
                in++;
                advanceLine(input);
                goto get_more;
            }
            // A lone CR is not handled here. It fails the loop condition below and so goes to the
            // decoding path.
            in--;
        }
        // Needs the cursor brought up to date above, since the window is shrunk and refilled
        // around input->cur.
        keepWindow(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) return;
        // The window may have moved in memory, which makes the old pointers stale; both are taken
        // again from the context.
        input = ctxt->input;
        in = input->cur;
        // Three cases: "-->" ends the comment, "--" without '>' is reported and stepped into, and
        // a single hyphen is plain text. In the last two only `in` moves on, so the hyphen is
        // copied with the next block: after "a", the rest of "a-b-->" adds "-b".
        if (*in == '-') {
            if (in[1] == '-') {
                if (in[2] == '>') {
                    if (input->id != inputid)
                        ostrel2::parser::reportFatalMsg(
                            ctxt, XML_ERR_ENTITY_BOUNDARY,
                            "comment doesn't start and stop in the same entity\n");
                    // Steps over "-->" before the callback, so the handler sees the position after
                    // the comment.
                    skipBytes(ctxt, 3);
                    if (ctxt->sax != nullptr && ctxt->sax->comment != nullptr &&
                        !ctxt->disableSAX)
                        ctxt->sax->comment(ctxt->userData,
                                           buf.data != nullptr ? buf.text() : kEmpty);
                    restoreState(ctxt, state);
                    return;
                }
                if (buf.data != nullptr)
                    ostrel2::parser::reportFatalStr(
                        ctxt, XML_ERR_HYPHEN_IN_COMMENT,
                        "Double hyphen within comment: <!--%.50s\n", buf.text());
                else
                    ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_HYPHEN_IN_COMMENT,
                                                    "Double hyphen within comment\n");
                // Checked after the report, since a halted parser must not be read any further.
                if (ctxt->instate == XML_PARSER_EOF) return;
                input = ctxt->input;
            }
            in++;
            advanceCol(input);
        }
    }
    } while (*in == 0x09 || *in == 0x0A || (*in >= 0x20 && *in <= 0x7F));
    // Hyphens stepped over after the cursor are read again by the decoding path.
    input->col -= static_cast<int>(in - input->cur);
    // The cursor is on the first byte not yet collected, so the decoding path continues the text
    // without a gap or a repeat.
    parseCommentComplex(ctxt, buf, inputid);
    restoreState(ctxt, state);
}

// The cursor is just after "<?".
OSTREL2_API const xmlChar *xmlParsePITarget(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) return nullptr;
    // The tests run left to right and stop at the first mismatch, so a name shorter than three
    // letters is not read past its terminator.
    if ((name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M') &&
        (name[2] == 'l' || name[2] == 'L')) {
        if (name[3] == 0) {
            if (name[0] == 'x' && name[1] == 'm' && name[2] == 'l')
                ostrel2::parser::reportFatalMsg(
                    ctxt, XML_ERR_RESERVED_XML_NAME,
                    "XML declaration allowed only at the start of the document\n");
            else
                ostrel2::parser::reportFatal(ctxt, XML_ERR_RESERVED_XML_NAME, nullptr);
            // The name is returned in spite of the error so that xmlParsePI can read on to "?>"; a
            // null would make it report a missing target as well.
            return name;
        }
        // Longer names that begin with "xml" in any letter case only draw a warning.
        if (!isReservedPITarget(name))
            ostrel2::parser::reportWarning(
                ctxt, XML_ERR_RESERVED_XML_NAME, "xmlParsePITarget: invalid name prefix 'xml'\n",
                nullptr);
    }
    // A namespace error that does not reject the name, which is returned all the same.
    if (std::strchr(reinterpret_cast<const char *>(name), ':') != nullptr)
        ostrel2::parser::reportNsError(ctxt, XML_NS_ERR_COLON,
                                       "colons are forbidden from PI names '%s'\n", name,
                                       nullptr, nullptr);
    return name;
}

}  // extern "C"

// Reads the pseudo-attribute catalog="..." from the data of a catalog instruction and adds its
// value to the context's catalogs. Blanks are allowed around each part: for catalog = 'c.xml' the
// copied value is c.xml. Trailing text other than blanks discards the whole instruction.
void ostrel2::grammar::parseCatalogPI(xmlParserCtxt *ctxt, const xmlChar *data) {
    const xmlChar *p = data;
    auto skip = [&]() {
        while (isBlankByte(*p)) p++;
    };
    auto syntaxError = [&]() {
        parser::reportWarning(ctxt, XML_WAR_CATALOG_PI, "Catalog PI syntax error: %s\n", data);
    };
    skip();
    if (xmlStrncmp(p, reinterpret_cast<const xmlChar *>("catalog"), 7) != 0) {
        syntaxError();
        return;
    }
    p += 7;
    skip();
    if (*p != '=') return;
    p++;
    skip();
    xmlChar quote = *p;
    if (quote != '"' && quote != '\'') {
        syntaxError();
        return;
    }
    p++;
    const xmlChar *start = p;
    while (*p != 0 && *p != quote) p++;
    // The scan stopped at the terminator instead of the quote, so the literal is not closed.
    if (*p != quote) {
        syntaxError();
        return;
    }
    // A private copy, needed because the data has no terminator at the closing quote; it is freed
    // on both ways out below.
    xmlChar *url = xmlStrndup(start, static_cast<int>(p - start));
    p++;
    skip();
    if (*p != 0) {
        syntaxError();
        xmlFree(url);
        return;
    }
    if (url != nullptr) {
        // The returned value replaces the old one, as adding an entry may yield a new list.
        ctxt->catalogs = catalogAddLocal(ctxt->catalogs, url);
        xmlFree(url);
    }
}

extern "C" {

// The cursor is on "<?".
OSTREL2_API void xmlParsePI(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    if (cur(ctxt) != '<' || nxt(ctxt, 1) != '?') return;
    // Remembered to check at "?>" that the instruction ends in the input where it began.
    int inputid = ctxt->input->id;
    xmlParserInputState state = ctxt->instate;
    ctxt->instate = XML_PARSER_PI;
    skipBytes(ctxt, 2);

    const xmlChar *target = xmlParsePITarget(ctxt);
    if (target == nullptr) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_PI_NOT_STARTED, nullptr);
        restoreState(ctxt, state);
        return;
    }
    xmlSAXHandler *sax = ctxt->sax;
    // An instruction without data passes null to the handler, while one with only blanks after the
    // target goes through the buffer: `<?a?>` gives null and `<?a ?>` an empty string.
    if (cur(ctxt) == '?' && nxt(ctxt, 1) == '>') {
        if (inputid != ctxt->input->id)
            ostrel2::parser::reportFatalMsg(
                ctxt, XML_ERR_ENTITY_BOUNDARY,
                "PI declaration doesn't start and stop in the same entity\n");
        skipBytes(ctxt, 2);
        if (sax != nullptr && !ctxt->disableSAX && sax->processingInstruction != nullptr)
            sax->processingInstruction(ctxt->userData, target, nullptr);
        restoreState(ctxt, state);
        return;
    }

    const int maxLength = maxTextLength(ctxt);
    TextBuffer buf;
    if (!buf.init(ctxt, 100)) {
        restoreState(ctxt, state);
        return;
    }
    // A missing blank is reported, but the data is still read from the cursor on.
    if (xmlSkipBlankChars(ctxt) == 0)
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "ParsePI: PI %s space expected\n", target);
    int l = 0;
    int c = currentChar(ctxt, &l);
    // c is decoded but not yet stepped over, so nxt(ctxt, 1) is the byte after it. A '?' not
    // followed by '>' therefore stays in the data, as in "a?b".
    while (isXmlChar(c) && (c != '?' || nxt(ctxt, 1) != '>')) {
        if (!buf.append(ctxt, c)) {
            restoreState(ctxt, state);
            return;
        }
        if (buf.len > maxLength) {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_PI_NOT_FINISHED, "PI %s too big found",
                                            target);
            restoreState(ctxt, state);
            return;
        }
        nextDecoded(ctxt, l);
        c = currentChar(ctxt, &l);
    }
    buf.text();
    if (ctxt->instate == XML_PARSER_EOF) return;
    // The loop stops on '?' only when '>' follows; with any other character here, the input ended
    // or held an invalid character.
    if (c != '?') {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_PI_NOT_FINISHED,
                                        "ParsePI: PI %s never end ...\n", target);
    } else {
        if (inputid != ctxt->input->id)
            ostrel2::parser::reportFatalMsg(
                ctxt, XML_ERR_ENTITY_BOUNDARY,
                "PI declaration doesn't start and stop in the same entity\n");
        skipBytes(ctxt, 2);
        // The saved state is tested because instate is XML_PARSER_PI by now. A catalog instruction
        // counts only in the START and MISC states; elsewhere it is just delivered like any other.
        if ((state == XML_PARSER_START || state == XML_PARSER_MISC) &&
            xmlStrEqual(target, reinterpret_cast<const xmlChar *>("oasis-xml-catalog"))) {
            // Under policies other than 2 and 3 a document cannot add catalogs of its own.
            int policy = catalogPolicy();
            if (policy == 2 || policy == 3) ostrel2::grammar::parseCatalogPI(ctxt, buf.data);
        }
        sax = ctxt->sax;
        if (sax != nullptr && !ctxt->disableSAX && sax->processingInstruction != nullptr)
            sax->processingInstruction(ctxt->userData, target, buf.data);
    }
    restoreState(ctxt, state);
}

// The cursor is on "<![CDATA[".
OSTREL2_API void xmlParseCDSect(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    if (!startsWith(ctxt, "<![")) return;
    skipBytes(ctxt, 3);
    if (!startsWith(ctxt, "CDATA[")) return;
    skipBytes(ctxt, 6);
    // No earlier state is saved: the section is left for XML_PARSER_CONTENT.
    ctxt->instate = XML_PARSER_CDATA_SECTION;

    const int maxLength = maxTextLength(ctxt);
    // A false return has moved nothing, so the loop below reads the section from its first
    // character.
    if (deliverCDataInPlace(ctxt, maxLength)) return;
    // The same sliding triple as in the comment decoder, here r, s and c, with only the oldest
    // appended. For "x]]]>" x and the first ']' are appended, and the triple (], ], >) ends the
    // loop with "x]".
    int rl = 0, sl = 0, l = 0;
    int r = currentChar(ctxt, &rl);
    if (!isXmlChar(r)) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_CDATA_NOT_FINISHED, nullptr);
        restoreState(ctxt, XML_PARSER_CONTENT);
        return;
    }
    nextDecoded(ctxt, rl);
    int s = currentChar(ctxt, &sl);
    if (!isXmlChar(s)) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_CDATA_NOT_FINISHED, nullptr);
        restoreState(ctxt, XML_PARSER_CONTENT);
        return;
    }
    nextDecoded(ctxt, sl);
    TextBuffer buf;
    if (!buf.init(ctxt, 100)) return;
    int c = currentChar(ctxt, &l);
    while (isXmlChar(c) && (r != ']' || s != ']' || c != '>')) {
        if (!buf.append(ctxt, r)) return;
        if (buf.len > maxLength) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_CDATA_NOT_FINISHED,
                                            "CData section too big found\n");
            restoreState(ctxt, XML_PARSER_CONTENT);
            return;
        }
        r = s;
        rl = sl;
        s = c;
        sl = l;
        nextDecoded(ctxt, l);
        c = currentChar(ctxt, &l);
    }
    buf.text();
    if (ctxt->instate == XML_PARSER_EOF) return;
    // A valid c can only leave the loop as the '>' of "]]>", so this is the end of the input or an
    // invalid character.
    if (!isXmlChar(c)) {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_CDATA_NOT_FINISHED,
                                        "CData section not finished\n%.50s\n",
                                        buf.data);
    } else {
        // Steps over the '>' still at the cursor; the two brackets were passed inside the loop.
        nextDecoded(ctxt, l);
        xmlSAXHandler *sax = ctxt->sax;
        if (sax != nullptr && !ctxt->disableSAX) {
            if (sax->cdataBlock != nullptr)
                sax->cdataBlock(ctxt->userData, buf.data, buf.len);
            else if (sax->characters != nullptr)
                sax->characters(ctxt->userData, buf.data, buf.len);
        }
    }
    restoreState(ctxt, XML_PARSER_CONTENT);
}

// ---- XML and text declarations ------------------------------------------

OSTREL2_API xmlChar *xmlParseVersionNum(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    xmlChar c = cur(ctxt);
    // A digit and a dot are required, further digits are optional, so "1." is accepted. A mismatch
    // returns null without a report and leaves the cursor in place; the caller decides what that
    // means.
    if (!(c >= '0' && c <= '9') || nxt(ctxt, 1) != '.') return nullptr;
    int size = 10;
    xmlChar *buf = newScanBuffer(ctxt, size);
    if (buf == nullptr) return nullptr;
    int len = 0;
    buf[len++] = c;
    xmlNextChar(ctxt);
    buf[len++] = '.';
    xmlNextChar(ctxt);
    c = cur(ctxt);
    while (c >= '0' && c <= '9') {
        // Keeps a byte for the terminator: with size 10, the tenth character (len 9) triggers the
        // growth to 20.
        if (len + 1 >= size) {
            // growScanBuffer has already freed the block and reported the failure.
            if (!growScanBuffer(ctxt, buf, size)) return nullptr;
        }
        buf[len++] = c;
        xmlNextChar(ctxt);
        c = cur(ctxt);
    }
    buf[len] = 0;
    return buf;
}

// Null without a report means that "version" is not at the cursor. A missing closing quote is
// reported, but the number read so far is still returned. The caller owns the string.
OSTREL2_API xmlChar *xmlParseVersionInfo(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    const xmlChar quote = openPseudoAttribute(ctxt, "version");
    if (quote == 0) return nullptr;
    xmlChar *version = xmlParseVersionNum(ctxt);
    if (cur(ctxt) != quote)
        ostrel2::parser::reportFatal(ctxt, XML_ERR_STRING_NOT_CLOSED, nullptr);
    else
        xmlNextChar(ctxt);
    return version;
}

// Reads a letter followed by letters, digits, '.', '_' or '-', and stops at the first other byte,
// which the caller checks against its quote. Returns a new string that the caller must free or
// store, or null after a reported failure.
OSTREL2_API xmlChar *xmlParseEncName(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    const int maxLength = maxNameLength(ctxt);
    xmlChar c = cur(ctxt);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENCODING_NAME, nullptr);
        return nullptr;
    }
    int size = 10;
    int len = 0;
    xmlChar *buf = newScanBuffer(ctxt, size);
    if (buf == nullptr) return nullptr;
    buf[len++] = c;
    xmlNextChar(ctxt);
    c = cur(ctxt);
    while ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-') {
        if (len + 1 >= size) {
            if (!growScanBuffer(ctxt, buf, size)) return nullptr;
        }
        buf[len++] = c;
        // Checked after the byte is stored: 50000 bytes are allowed, or 10000000 with
        // XML_PARSE_HUGE. The buffer still belongs to this function, so it is freed here.
        if (len > maxLength) {
            ostrel2::parser::reportFatal(ctxt, XML_ERR_NAME_TOO_LONG, "EncName");
            xmlFree(buf);
            return nullptr;
        }
        xmlNextChar(ctxt);
        c = cur(ctxt);
    }
    buf[len] = 0;
    return buf;
}

// The width of the code units an encoding name stands for: 2 for UTF-16
// and UCS-2, 4 for UCS-4, 0 for any other (byte-oriented) encoding.
static int unitWidth(const char *name) {
    // A null name counts as byte-oriented. Only the start of the name is compared, ignoring case,
    // so "utf-16le" gives 2 and "UTF-8" gives 0.
    if (name == nullptr) return 0;
    struct Family {
        const char *prefix;
        int width;
    };
    static const Family families[] = {{"UTF-16", 2}, {"UTF16", 2}, {"UCS-2", 2},
                                      {"UCS2", 2},   {"ISO-10646-UCS-2", 2},
                                      {"UCS-4", 4},  {"UCS4", 4},  {"ISO-10646-UCS-4", 4}};
    for (const Family &f : families)
        if (xmlStrncasecmp(reinterpret_cast<const xmlChar *>(name),
                           reinterpret_cast<const xmlChar *>(f.prefix),
                           static_cast<int>(std::strlen(f.prefix))) == 0)
            return f.width;
    return 0;
}

// Reads the encoding declaration and switches the decoder where the name calls for it. The
// returned name belongs to the context (UTF-8 and UTF-16 labels) or to the input (other names), so
// callers must not free it. Null covers an absent, malformed, ignored or unsupported declaration;
// the unsupported case is told apart by ctxt->errNo.
OSTREL2_API const xmlChar *xmlParseEncodingDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    xmlSkipBlankChars(ctxt);
    const xmlChar quote = openPseudoAttribute(ctxt, "encoding");
    if (quote == 0) return nullptr;
    xmlChar *encoding = xmlParseEncName(ctxt);
    if (cur(ctxt) != quote) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_STRING_NOT_CLOSED, nullptr);
        xmlFree(encoding);
        return nullptr;
    }
    xmlNextChar(ctxt);
    if (encoding == nullptr) return nullptr;
    // Decided only after the closing quote has been passed, so the cursor is ready for the
    // standalone declaration even when the name is dropped.
    if (ctxt->options & XML_PARSE_IGNORE_ENC) {
        xmlFree(encoding);
        return nullptr;
    }

    auto named = [&](const char *a) {
        return xmlStrcasecmp(encoding, reinterpret_cast<const xmlChar *>(a)) == 0;
    };
    if (named("UTF-16") || named("UTF16")) {
        // With no encoding set and no encoder on the buffer, the bytes are being read undecoded,
        // which a UTF-16 label contradicts. The name is recorded even after this report.
        if (ctxt->encoding == nullptr && ctxt->input->buf != nullptr &&
            ctxt->input->buf->encoder == nullptr)
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INVALID_ENCODING,
                                            "Document labelled UTF-16 but has UTF-8 content\n");
        // The old name may be a dictionary string, which must not be freed on its own.
        if (ctxt->encoding != nullptr) ostrel2::parser::freeUnlessDict(ctxt, ctxt->encoding);
        ctxt->encoding = encoding;
        return encoding;
    }
    // UTF-8 is the parser's own form, so the name is recorded and no decoder is looked up.
    if (named("UTF-8") || named("UTF8")) {
        if (ctxt->encoding != nullptr) ostrel2::parser::freeUnlessDict(ctxt, ctxt->encoding);
        ctxt->encoding = encoding;
        return encoding;
    }

    xmlParserInput *input = ctxt->input;
    // The input owns its encoding name. The new one is stored before the handler is looked up, so
    // it stays with the input even when the lookup fails and null is returned.
    if (input->encoding != nullptr) xmlFree(const_cast<xmlChar *>(input->encoding));
    input->encoding = encoding;
    // Text that is read in units of two or four bytes (the decoder was
    // chosen by a byte-order mark or by the first characters) goes on in
    // them whatever the declaration says: the declaration itself was read
    // that way. A switch could only apply to the bytes not yet decoded,
    // and how many those are depends on how the input arrived. A name of
    // another width contradicts the bytes, as a UTF-16 label does on UTF-8.
    const xmlParserInputBuffer *inbuf = input->buf;
    const int width =
        inbuf != nullptr && inbuf->encoder != nullptr ? unitWidth(inbuf->encoder->name) : 0;
    // With a UTF-16 encoder, the label "UCS-2" has the same width and passes, while "ISO-8859-1"
    // has width 0 and is reported. In both cases the name is returned and the decoder stays.
    if (width != 0) {
        if (unitWidth(reinterpret_cast<const char *>(encoding)) != width)
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_INVALID_ENCODING,
                                            width == 2
                                                ? "Document labelled %s but has UTF-16 content\n"
                                                : "Document labelled %s but has UCS-4 content\n",
                                            encoding);
        return encoding;
    }
    xmlCharEncodingHandler *handler =
        xmlFindCharEncodingHandler(reinterpret_cast<const char *>(encoding));
    // The error code matters to the callers: both declaration parsers test errNo for it and stop
    // reading the declaration.
    if (handler == nullptr) {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNSUPPORTED_ENCODING,
                                        "Unsupported encoding %s\n",
                                        encoding);
        return nullptr;
    }
    if (xmlSwitchToEncoding(ctxt, handler) < 0) {
        // Set by hand so that a failed switch stops the callers in the same way as an unknown
        // name.
        ctxt->errNo = XML_ERR_UNSUPPORTED_ENCODING;
        return nullptr;
    }
    return encoding;
}

// Returns 1 for "yes", 0 for "no" and -2 when the declaration is absent or its value is neither. A
// missing closing quote is reported without changing the value already read.
OSTREL2_API int xmlParseSDDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return -2;
    xmlSkipBlankChars(ctxt);
    const xmlChar quote = openPseudoAttribute(ctxt, "standalone");
    if (quote == 0) return -2;
    int standalone = -2;
    if (cur(ctxt) == 'n' && nxt(ctxt, 1) == 'o') {
        standalone = 0;
        skipBytes(ctxt, 2);
    } else if (cur(ctxt) == 'y' && nxt(ctxt, 1) == 'e' && nxt(ctxt, 2) == 's') {
        standalone = 1;
        skipBytes(ctxt, 3);
    } else {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_STANDALONE_VALUE, nullptr);
    }
    if (cur(ctxt) != quote)
        ostrel2::parser::reportFatal(ctxt, XML_ERR_STRING_NOT_CLOSED, nullptr);
    else
        xmlNextChar(ctxt);
    return standalone;
}

// The end of a declaration: "?>", or '>' and the rest up to the next '>'.
static void finishDeclaration(xmlParserCtxt *ctxt) {
    if (cur(ctxt) == '?' && nxt(ctxt, 1) == '>') {
        skipBytes(ctxt, 2);
    } else if (cur(ctxt) == '>') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_XMLDECL_NOT_FINISHED, nullptr);
        xmlNextChar(ctxt);
    } else {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_XMLDECL_NOT_FINISHED, nullptr);
        // Resynchronises at the next '>'. The tests for a zero byte and for a halted parser end
        // the loop when no '>' is left.
        while (cur(ctxt) != 0 && cur(ctxt) != '>' && ctxt->instate != XML_PARSER_EOF)
            xmlNextChar(ctxt);
        if (cur(ctxt) == '>') xmlNextChar(ctxt);
    }
}

// The cursor is on "<?xml" followed by a blank.
OSTREL2_API void xmlParseXMLDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // Set first, so that the early returns below leave the same "not declared" value that
    // xmlParseSDDecl gives.
    ctxt->input->standalone = -2;
    skipBytes(ctxt, 5);
    if (!isBlankByte(cur(ctxt)))
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Blank needed after '<?xml'\n");
    xmlSkipBlankChars(ctxt);

    xmlChar *version = xmlParseVersionInfo(ctxt);
    // The version is mandatory here, but parsing continues after the report so that the encoding
    // still takes effect.
    if (version == nullptr) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_VERSION_MISSING, nullptr);
    } else {
        if (!xmlStrEqual(version, reinterpret_cast<const xmlChar *>(XML_DEFAULT_VERSION))) {
            // Another 1.x version, such as "1.1", gets a warning and is accepted; "2.0" is fatal,
            // and so is "1.1" under XML_PARSE_OLD10. Both indexes are valid because
            // xmlParseVersionNum returns at least a digit and a dot.
            if ((ctxt->options & XML_PARSE_OLD10) || version[0] != '1' || version[1] != '.')
                ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNKNOWN_VERSION,
                                                "Unsupported version '%s'\n",
                                                version);
            else
                ostrel2::parser::reportWarning(ctxt, XML_WAR_UNKNOWN_VERSION,
                                               "Unsupported version '%s'\n",
                                               version);
        }
        if (ctxt->version != nullptr) ostrel2::parser::freeUnlessDict(ctxt, ctxt->version);
        // The context takes over the string, so it is not freed here.
        ctxt->version = version;
    }

    if (!isBlankByte(cur(ctxt))) {
        // The common short form `<?xml version="1.0"?>` ends here, with standalone still -2.
        if (cur(ctxt) == '?' && nxt(ctxt, 1) == '>') {
            skipBytes(ctxt, 2);
            return;
        }
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED, "Blank needed here\n");
    }
    xmlSkipBlankChars(ctxt);
    // Noted before the call, because its null return does not tell an absent declaration from an
    // ignored one. Without an encoding, the blank before "standalone" has already been skipped,
    // and the check below would wrongly ask for another.
    const bool declaresEncoding = startsWith(ctxt, "encoding");
    xmlParseEncodingDecl(ctxt);
    // The rest of the declaration is left unread when the encoding cannot be decoded or the parser
    // was halted.
    if (ctxt->errNo == XML_ERR_UNSUPPORTED_ENCODING || ctxt->instate == XML_PARSER_EOF) return;

    // The standalone declaration needs a blank before it whatever the
    // encoding declaration did to the input (UTF-8 switches nothing).
    if (declaresEncoding && !isBlankByte(cur(ctxt))) {
        if (cur(ctxt) == '?' && nxt(ctxt, 1) == '>') {
            skipBytes(ctxt, 2);
            return;
        }
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED, "Blank needed here\n");
    }
    // The encoding declaration may have switched the decoder, so the window is topped up before
    // "standalone" is looked for.
    grow(ctxt);
    xmlSkipBlankChars(ctxt);
    ctxt->input->standalone = xmlParseSDDecl(ctxt);
    xmlSkipBlankChars(ctxt);
    finishDeclaration(ctxt);
}

// The cursor is on "<?xml" followed by a blank.
OSTREL2_API void xmlParseTextDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // Tested before anything is consumed, so a mismatch leaves the cursor where it was.
    if (!startsWith(ctxt, "<?xml") || !isBlankByte(nxt(ctxt, 5))) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_XMLDECL_NOT_STARTED, nullptr);
        return;
    }
    skipBytes(ctxt, 5);
    xmlParserInputState state = ctxt->instate;
    ctxt->instate = XML_PARSER_START;
    if (!isBlankByte(cur(ctxt)))
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space needed after '<?xml'\n");
    xmlSkipBlankChars(ctxt);

    xmlChar *version = xmlParseVersionInfo(ctxt);
    // The version is optional in a text declaration, so its absence is not reported and the
    // default is used. The blank is demanded only after a version was read, since otherwise the
    // cursor is already on the next item.
    if (version == nullptr) {
        version = xmlCharStrdup(XML_DEFAULT_VERSION);
        if (version == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
    } else if (!isBlankByte(cur(ctxt))) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED, "Space needed here\n");
    }
    // Kept on the input and not on the context, so an external entity does not overwrite the
    // document's own version.
    if (ctxt->input->version != nullptr) xmlFree(const_cast<xmlChar *>(ctxt->input->version));
    ctxt->input->version = version;

    const xmlChar *encoding = xmlParseEncodingDecl(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return;
    // The caller's state is put back although the declaration was not read to its end.
    if (ctxt->errNo == XML_ERR_UNSUPPORTED_ENCODING) {
        ctxt->instate = state;
        return;
    }
    // The encoding is mandatory here, unlike in the XML declaration. The errNo test avoids a
    // second report when an error, such as a malformed encoding name, was already recorded.
    if (encoding == nullptr && ctxt->errNo == XML_ERR_OK)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_MISSING_ENCODING,
                                        "Missing encoding in text declaration\n");
    xmlSkipBlankChars(ctxt);
    finishDeclaration(ctxt);
    if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = state;
}

}  // extern "C"
