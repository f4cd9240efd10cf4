// Character data in content, character and entity references, references in
// content, and the system and public-identifier literals.
#include <cstdio>
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/text_scan_internal.h"
#include "parser/grammar_internal.h"
#include "parser/subparse_internal.h"
#include "parser/parser_internal.h"
#include "core/prelude_internal.h"
#include <ostrel2/sax2.h>

using namespace ostrel2::grammar;

namespace ostrel2::grammar {

void deliverText(xmlParserCtxt *ctxt, const xmlChar *text, int len, bool candidate,
                 bool blanksKnown) noexcept {
    xmlSAXHandler *sax = ctxt->sax;
    if (sax == nullptr || ctxt->disableSAX) return;
    if (sax->ignorableWhitespace == sax->characters || !candidate) {
        if (sax->characters != nullptr) sax->characters(ctxt->userData, text, len);
        return;
    }
    if (areBlanksIgnorable(ctxt, text, len, blanksKnown ? 1 : 0)) {
        if (sax->ignorableWhitespace != nullptr)
            sax->ignorableWhitespace(ctxt->userData, text, len);
    } else {
        if (sax->characters != nullptr) sax->characters(ctxt->userData, text, len);
        if (ctxt->space != nullptr && *ctxt->space == -1) *ctxt->space = -2;
    }
}

}  // namespace ostrel2::grammar

namespace {

constexpr int kTextBuffer = 300;

// A ']' among the last two bytes of what has arrived so far may start a
// "]]>" that the next chunk completes: partial text stops before it, so that
// the misplaced end is seen whatever the split.
inline bool mayEndCData(const xmlParserInput *input, const xmlChar *p) {
    return p + 1 == input->end || (p[1] == ']' && p + 2 == input->end);
}

// A piece of decoded text is delivered once it holds this many bytes.
constexpr std::ptrdiff_t kTextPiece = kTextBuffer - 3;

// The decoding path of character data: characters outside the fast path's
// bytes, collected into a local buffer that is delivered before the next
// character might not fit. The `pending` bytes before the cursor are
// the start of the current piece, not yet delivered (at most kTextPiece).
void copyCharDataComplex(xmlParserCtxt *ctxt, int partial, std::ptrdiff_t pending) {
    xmlChar buf[kTextBuffer + 5];
    int nbchar = static_cast<int>(pending);
    if (pending > 0) std::memcpy(buf, ctxt->input->cur - pending, static_cast<size_t>(pending));
    int l = 0;
    bool held = false;
    int c = currentChar(ctxt, &l);
    while (c != '<' && c != '&' && isXmlChar(c)) {
        if (c == ']' && nxt(ctxt, 1) == ']' && nxt(ctxt, 2) == '>')
            ostrel2::parser::reportFatal(ctxt, XML_ERR_MISPLACED_CDATA_END, nullptr);
        if (partial && c == ']' && mayEndCData(ctxt->input, ctxt->input->cur)) {
            held = true;
            break;
        }
        if (c >= 0x80 && l > 1 && ctxt->charset == XML_CHAR_ENCODING_UTF8) {
            // Well-formed UTF-8 as read: copied as it stands.
            std::memcpy(buf + nbchar, ctxt->input->cur, static_cast<size_t>(l));
            nbchar += l;
        } else {
            nbchar = copyChar(buf, nbchar, c);
        }
        nextDecoded(ctxt, l);
        // The characters after it that the loop would copy as they stand
        // (character-data bytes, and well-formed UTF-8 when the input is
        // UTF-8) are copied in bulk, up to where the loop would deliver or
        // refill.
        {
            xmlParserInput *in = ctxt->input;
            const xmlChar *p = in->cur;
            ptrdiff_t room = kTextBuffer - 3 - nbchar;
            ptrdiff_t ahead = (in->end - p) - kInputChunk;
            const xmlChar *stop = p + (room < ahead ? room : ahead);
            const xmlChar *q = p;
            ptrdiff_t chars = 0;
            if (ctxt->charset == XML_CHAR_ENCODING_UTF8) {
                q = ostrel2::chars::skipUtf8CharData(p, stop, in->end, &chars);
            } else {
                while (q < stop && hasClass(*q, kCharData)) q++;
                chars = q - p;
            }
            if (q > p) {
                std::memcpy(buf + nbchar, p, static_cast<size_t>(q - p));
                nbchar += static_cast<int>(q - p);
                advanceCol(in, chars);
                in->cur = q;
            }
        }
        if (nbchar + 4 > kTextBuffer) {
            deliverText(ctxt, buf, nbchar, true, false);
            nbchar = 0;
            if (ctxt->instate != XML_PARSER_CONTENT) return;
            keepWindow(ctxt);
        }
        c = currentChar(ctxt, &l);
    }
    if (ctxt->instate == XML_PARSER_EOF) return;
    if (nbchar != 0) deliverText(ctxt, buf, nbchar, true, false);
    if (held) return;

    xmlParserInput *in = ctxt->input;
    if (in->cur < in->end) {
        if (c == 0 && *in->cur != 0) {
            if (partial) return;
            ostrel2::parser::reportFatalInt(
                ctxt, XML_ERR_INVALID_CHAR, "Incomplete UTF-8 sequence starting with %02X\n",
                *in->cur);
            nextDecoded(ctxt, 1);
        } else if (c != '<' && c != '&') {
            ostrel2::parser::reportFatalInt(ctxt, XML_ERR_INVALID_CHAR,
                                            "PCDATA invalid Char value %d\n", c);
            nextDecoded(ctxt, l > 0 ? l : 1);
        }
    }
}

// The decoding path in place: where the input is UTF-8 and a piece holds
// only characters that the copying loop would copy as they stand (well-formed
// UTF-8 of XML Char values, character-data bytes, line feeds, ']'), the
// piece is delivered from the input itself, cut where the copying loop cuts
// it. Whatever it would change or judge (carriage returns, malformed bytes,
// the last bytes of what is buffered) goes to the copying loop with the
// piece begun so far. Of an input that refills its window that is the last
// kInputChunk bytes, which the copying loop reads through the refilling
// reader; of one that cannot (memory, pushed chunks) the last three, where
// a character may be cut.
void scanCharDataComplex(xmlParserCtxt *ctxt, int partial) {
    if (ctxt->charset != XML_CHAR_ENCODING_UTF8) {
        copyCharDataComplex(ctxt, partial, 0);
        return;
    }
    xmlParserInput *in = ctxt->input;
    const xmlChar *piece = in->cur;
    const xmlChar *q = piece;
    int line = in->line;
    int col = in->col;
    const std::ptrdiff_t tail = windowRefills(ctxt) ? kInputChunk : 4;
    for (;;) {
        const xmlChar *limit = in->end - tail;
        const xmlChar *cut = piece + kTextPiece;
        if (q >= limit) break;
        const xmlChar b = *q;
        if (b >= 0x80) {
            const int l = ostrel2::chars::utf8XmlCharLength(q);
            if (l == 0) break;
            q += l;
            col = countForward(col);
        } else if ((ostrel2::chars::kScanClass[b] & ostrel2::chars::kScanCharData) != 0) {
            // Bounded by the cut: a long run is not scanned again per piece.
            const xmlChar *stop = cut < limit ? cut : limit;
            const xmlChar *r = q;
            for (;;) {
                r = ostrel2::chars::detail::skipPrintableExcept(r, stop, '<', '&', ']');
                if (r < stop && *r == 0x09) {
                    r++;
                    continue;
                }
                break;
            }
            while (r < stop && (ostrel2::chars::kScanClass[*r] & ostrel2::chars::kScanCharData) != 0)
                r++;
            col = countForward(col, r - q);
            q = r;
        } else if (b == 0x0A) {
            line = countForward(line);
            col = 1;
            q++;
        } else if (b == ']') {
            if (q[1] == ']' && q[2] == '>') {
                // Reported and kept, as the copying loop does.
                in->cur = q;
                in->line = line;
                in->col = col;
                ostrel2::parser::reportFatal(ctxt, XML_ERR_MISPLACED_CDATA_END, nullptr);
                if (ctxt->instate == XML_PARSER_EOF) return;
                in = ctxt->input;
            }
            q++;
            col = countForward(col);
        } else if (b == '<' || b == '&') {
            in->cur = q;
            in->line = line;
            in->col = col;
            if (q > piece) deliverText(ctxt, piece, static_cast<int>(q - piece), true, false);
            return;
        } else {
            break;
        }
        if (q >= cut) {
            in->cur = q;
            in->line = line;
            in->col = col;
            deliverText(ctxt, piece, static_cast<int>(q - piece), true, false);
            if (ctxt->instate != XML_PARSER_CONTENT) return;
            keepWindow(ctxt);
            in = ctxt->input;
            piece = q = in->cur;
            line = in->line;
            col = in->col;
        }
    }
    in->cur = q;
    in->line = line;
    in->col = col;
    copyCharDataComplex(ctxt, partial, q - piece);
}

// What the two literal scanners share: the opening quote stepped over, the
// buffer they fill and the parser state they put back when they leave.
struct LiteralScan {
    xmlParserCtxt *ctxt;
    xmlChar quote = 0;
    xmlChar *buf = nullptr;
    int size = 100;
    int len = 0;
    int maxLength = 0;
    xmlParserInputState state = XML_PARSER_EOF;

    // ok() is false when no quote opens the literal or the buffer cannot be
    // allocated (both reported); otherwise the parser is in state `during`.
    LiteralScan(xmlParserCtxt *c, xmlParserInputState during) : ctxt(c) {
        quote = openLiteral(ctxt);
        if (quote == 0) return;
        maxLength = maxNameLength(ctxt);
        buf = newScanBuffer(ctxt, size);
        if (buf == nullptr) return;
        state = ctxt->instate;
        ctxt->instate = during;
    }
    bool ok() const { return buf != nullptr; }
    // Doubles the buffer; false when that fails (reported, buffer freed).
    bool grow() { return growScanBuffer(ctxt, buf, size); }
    // Leaves with the buffer freed and the state put back.
    xmlChar *fail() {
        xmlFree(buf);
        buf = nullptr;
        ctxt->instate = state;
        return nullptr;
    }
    // Leaves after reporting a literal longer than the limit.
    xmlChar *tooLong(const char *what) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_NAME_TOO_LONG, what);
        return fail();
    }
    // The literal read, terminated; NULL (and freed) when the parse halted
    // meanwhile.
    xmlChar *take() {
        buf[len] = 0;
        if (ctxt->instate == XML_PARSER_EOF) {
            xmlFree(buf);
            buf = nullptr;
        }
        return buf;
    }
};

}  // namespace

int ostrel2::grammar::areBlanksIgnorable(xmlParserCtxt *ctxt, const xmlChar *text, int len,
                                         int blanksKnown) {
    xmlSAXHandler *sax = ctxt->sax;
    if (sax == nullptr || sax->ignorableWhitespace == sax->characters) return 0;
    if (ctxt->space == nullptr || *ctxt->space == 1 || *ctxt->space == -2) return 0;
    if (!blanksKnown) {
        for (int i = 0; i < len; i++)
            if (!isBlankByte(text[i])) return 0;
    }
    xmlNode *node = ctxt->node;
    if (node == nullptr) return 0;
    if (ctxt->myDoc != nullptr) {
        int mixed = isMixedElement(ctxt->myDoc, node->name);
        if (mixed == 0) return 1;
        if (mixed == 1) return 0;
    }
    xmlChar c = cur(ctxt);
    if (c != '<' && c != 0x0D) return 0;
    if (node->children == nullptr && c == '<' && nxt(ctxt, 1) == '/') return 0;
    xmlNode *last = node->last;
    if (last == nullptr) {
        return (node->type == XML_ELEMENT_NODE || node->content == nullptr) ? 1 : 0;
    }
    if (last->type == XML_TEXT_NODE) return 0;
    if (node->children != nullptr && node->children->type == XML_TEXT_NODE) return 0;
    return 1;
}

// Fast path: runs of the character-data bytes go to SAX straight from the
// buffer. The cursor is moved past a run before it is delivered, so that
// the ignorability test sees the byte that follows the run.
void ostrel2::grammar::scanCharData(xmlParserCtxt *ctxt, int partial) {
    grow(ctxt);
    xmlParserInput *input = ctxt->input;
    int line = input->line;
    int col = input->col;
    const xmlChar *in = input->cur;
    bool held = false;

    for (;;) {
        // Leading blanks: a run of them directly before '<'.
        for (;;) {
            const xmlChar *blanks = in;
            while (*in == 0x20) in++;
            col = countForward(col, in - blanks);
            if (*in != 0x0A) break;
            do {
                line = countForward(line);
                col = 1;
                in++;
            } while (*in == 0x0A);
        }
        if (*in == '<') {
            int nbchar = static_cast<int>(in - input->cur);
            if (nbchar > 0) {
                const xmlChar *start = input->cur;
                input->cur = in;
                input->line = line;
                input->col = col;
                deliverText(ctxt, start, nbchar, true, true);
            }
            return;
        }

        // The run proper.
        for (;;) {
            const xmlChar *run = in;
            in = ostrel2::chars::skipCharDataBytes(in, input->end);
            col = countForward(col, in - run);
            if (*in == 0x0A) {
                line = countForward(line);
                col = 1;
                in++;
                continue;
            }
            if (*in == ']') {
                if (in + 2 >= input->end && windowRefills(ctxt)) {
                    // A "]]>" may be cut by the end of the window: read on
                    // before judging it. The run starts at the cursor, which
                    // the refill keeps.
                    const std::ptrdiff_t at = in - input->cur;
                    ostrel2::parser::growWindow(ctxt, at + 3);
                    if (ctxt->instate == XML_PARSER_EOF) return;
                    input = ctxt->input;
                    in = input->cur + at;
                }
                if (in[1] == ']' && in[2] == '>') {
                    // Reported at the "]]>", not where the run began; the
                    // run goes on with it as text, as the decoding path
                    // keeps it, so that a recovering parse loses none of
                    // the text whichever path read it.
                    const xmlChar *runStart = input->cur;
                    input->cur = in;
                    input->line = line;
                    input->col = col;
                    parser::reportFatal(ctxt, XML_ERR_MISPLACED_CDATA_END, nullptr);
                    if (ctxt->instate == XML_PARSER_EOF) return;
                    input = ctxt->input;
                    input->cur = runStart;
                    in++;
                    col = countForward(col);
                    continue;
                }
                if (partial && mayEndCData(input, in)) {
                    held = true;
                    break;
                }
                in++;
                col = countForward(col);
                continue;
            }
            break;
        }

        int nbchar = static_cast<int>(in - input->cur);
        if (nbchar > 0) {
            const xmlChar *start = input->cur;
            input->cur = in;
            input->line = line;
            input->col = col;
            deliverText(ctxt, start, nbchar, isBlankByte(*start), false);
            input = ctxt->input;
            if (ctxt->instate == XML_PARSER_EOF) return;
        } else {
            input->cur = in;
            input->line = line;
            input->col = col;
        }
        if (held) return;

        if (*in == 0x0D && in[1] == 0x0A && !ostrel2::parser::keepsCarriageReturns(input)) {
            // Skip the carriage return: the line feed starts the next run.
            in++;
            input->cur = in;
            line = countForward(line);
            col = 1;
            in++;
            continue;
        }
        if (*in == '<' || *in == '&') return;

        keepWindow(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) return;
        input = ctxt->input;
        in = input->cur;
        line = input->line;
        col = input->col;
        xmlChar c = *in;
        if (c == 0x09 || c == 0x0A || (c >= 0x20 && c <= 0x7F)) continue;
        break;
    }
    scanCharDataComplex(ctxt, partial);
}

extern "C" {

OSTREL2_API void xmlParseCharData(xmlParserCtxt *ctxt, int /*cdata*/) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    ostrel2::grammar::scanCharData(ctxt, 0);
}

// The cursor is on "&#".
OSTREL2_API int xmlParseCharRef(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return 0;
    int val = 0;
    int count = 0;
    xmlParserInput *in = ctxt->input;
    auto step = [&]() {
        in = ctxt->input;
        in->cur++;
        advanceCol(in);
    };
    if (cur(ctxt) == '&' && nxt(ctxt, 1) == '#' && nxt(ctxt, 2) == 'x') {
        skipBytes(ctxt, 3);
        grow(ctxt);
        while (cur(ctxt) != ';') {
            if (count++ > 20) {
                count = 0;
                grow(ctxt);
                if (ctxt->instate == XML_PARSER_EOF) return 0;
            }
            xmlChar c = cur(ctxt);
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else {
                ostrel2::parser::reportFatal(ctxt, XML_ERR_INVALID_HEX_CHARREF, nullptr);
                val = 0;
                break;
            }
            val = val * 16 + digit;
            if (val > 0x110000) val = 0x110000;
            step();
            count++;
        }
        if (cur(ctxt) == ';') step();
    } else if (cur(ctxt) == '&' && nxt(ctxt, 1) == '#') {
        skipBytes(ctxt, 2);
        grow(ctxt);
        while (cur(ctxt) != ';') {
            if (count++ > 20) {
                count = 0;
                grow(ctxt);
                if (ctxt->instate == XML_PARSER_EOF) return 0;
            }
            xmlChar c = cur(ctxt);
            if (c >= '0' && c <= '9') {
                val = val * 10 + (c - '0');
                if (val > 0x110000) val = 0x110000;
            } else {
                ostrel2::parser::reportFatal(ctxt, XML_ERR_INVALID_DEC_CHARREF, nullptr);
                val = 0;
                break;
            }
            step();
            count++;
        }
        if (cur(ctxt) == ';') step();
    } else {
        if (cur(ctxt) == '&') skipBytes(ctxt, 1);
        ostrel2::parser::reportFatal(ctxt, XML_ERR_INVALID_CHARREF, nullptr);
    }

    if (val >= 0x110000) {
        ostrel2::parser::reportFatalInt(
            ctxt, XML_ERR_INVALID_CHAR, "xmlParseCharRef: character reference out of bounds\n",
            0x110000);
        return 0;
    }
    if (isXmlChar(val)) return val;
    ostrel2::parser::reportFatalInt(ctxt, XML_ERR_INVALID_CHAR,
                                    "xmlParseCharRef: invalid xmlChar value %d\n",
                                    val);
    return 0;
}

// The cursor is on '&'.
OSTREL2_API xmlEntity *xmlParseEntityRef(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    grow(ctxt);
    if (ctxt->instate == XML_PARSER_EOF || cur(ctxt) != '&') return nullptr;
    skipBytes(ctxt, 1);
    if ((ctxt->options & XML_PARSE_OLDSAX) == 0) {
        // The predefined references, most of those in documents, read
        // straight from the bytes: the same entity and cursor as below.
        const xmlChar *p = ctxt->input->cur;
        const char *predef = nullptr;
        int n = 0;
        if ((p[0] == 'l' || p[0] == 'g') && p[1] == 't' && p[2] == ';') {
            predef = p[0] == 'l' ? "lt" : "gt";
            n = 3;
        } else if (p[0] == 'a' && p[1] == 'm' && p[2] == 'p' && p[3] == ';') {
            predef = "amp";
            n = 4;
        } else if (p[0] == 'q' && p[1] == 'u' && p[2] == 'o' && p[3] == 't' && p[4] == ';') {
            predef = "quot";
            n = 5;
        } else if (p[0] == 'a' && p[1] == 'p' && p[2] == 'o' && p[3] == 's' && p[4] == ';') {
            predef = "apos";
            n = 5;
        }
        if (predef != nullptr) {
            skipBytes(ctxt, n);
            return predefinedEntity(ostrel2::asXml(predef));
        }
    }
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "xmlParseEntityRef: no name\n");
        return nullptr;
    }
    if (cur(ctxt) != ';') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITYREF_SEMICOL_MISSING, nullptr);
        return nullptr;
    }
    skipBytes(ctxt, 1);

    xmlEntity *ent = nullptr;
    if ((ctxt->options & XML_PARSE_OLDSAX) == 0) {
        ent = predefinedEntity(name);
        if (ent != nullptr) return ent;
    }
    if (ctxt->sax != nullptr) {
        if (ctxt->sax->getEntity != nullptr) ent = ctxt->sax->getEntity(ctxt->userData, name);
        if (ctxt->wellFormed == 1 && ent == nullptr && (ctxt->options & XML_PARSE_OLDSAX))
            ent = predefinedEntity(name);
        if (ctxt->wellFormed == 1 && ent == nullptr && ctxt->userData == ctxt)
            ent = ostrel2::parser::defaultGetEntity(ctxt, name);
    }
    if (ctxt->instate == XML_PARSER_EOF) return nullptr;

    if (ent == nullptr) {
        if (ctxt->standalone == 1 || (ctxt->hasExternalSubset == 0 && ctxt->hasPErefs == 0)) {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNDECLARED_ENTITY,
                                            "Entity '%s' not defined\n", name);
        } else {
            ostrel2::parser::reportErrorStr(ctxt, XML_WAR_UNDECLARED_ENTITY,
                                            "Entity '%s' not defined\n", name);
            // Only a reference in content is an event: one inside an
            // attribute value would reach the handler before the start tag
            // it belongs to, and land in the parent element.
            if (ctxt->inSubset == 0 && ctxt->instate != XML_PARSER_ATTRIBUTE_VALUE &&
                ctxt->sax != nullptr && ctxt->sax->reference != nullptr && !ctxt->disableSAX)
                ctxt->sax->reference(ctxt->userData, name);
        }
        ctxt->valid = 0;
        return nullptr;
    }

    if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNPARSED_ENTITY,
                                        "Entity reference to unparsed entity %s\n",
                                        name);
    } else if (ctxt->instate == XML_PARSER_ATTRIBUTE_VALUE) {
        if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_ENTITY_IS_EXTERNAL,
                                            "Attribute references external entity '%s'\n", name);
        } else if (ent->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
            if ((ent->flags & XML_ENT_CHECKED_LT) == 0) {
                if (ent->content != nullptr &&
                    std::strchr(reinterpret_cast<const char *>(ent->content), '<') != nullptr)
                    ent->flags |= XML_ENT_CONTAINS_LT;
                ent->flags |= XML_ENT_CHECKED_LT;
            }
            if (ent->flags & XML_ENT_CONTAINS_LT)
                ostrel2::parser::reportFatalStr(
                    ctxt, XML_ERR_LT_IN_ATTRIBUTE,
                    "'<' in entity '%s' is not allowed in attributes values\n", name);
        }
    } else if (ent->etype == XML_INTERNAL_PARAMETER_ENTITY ||
               ent->etype == XML_EXTERNAL_PARAMETER_ENTITY) {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_ENTITY_IS_PARAMETER,
                                        "Attempt to reference the parameter entity '%s'\n", name);
    }
    return ent;
}

// The cursor is on '&' in content.
OSTREL2_API void xmlParseReference(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || cur(ctxt) != '&') return;
    xmlSAXHandler *sax = ctxt->sax;
    if (nxt(ctxt, 1) == '#') {
        bool hex = nxt(ctxt, 2) == 'x' || nxt(ctxt, 2) == 'X';
        int value = xmlParseCharRef(ctxt);
        if (value == 0) return;
        ostrel2::parser::validateCharRefInContent(ctxt, value);
        if (sax == nullptr || ctxt->disableSAX) return;
        xmlChar out[16];
        if (ctxt->charset == XML_CHAR_ENCODING_UTF8) {
            int n = xmlCopyCharMultiByte(out, value);
            if (n > 0 && sax->characters != nullptr) sax->characters(ctxt->userData, out, n);
        } else if (value <= 0xFF) {
            out[0] = static_cast<xmlChar>(value);
            if (sax->characters != nullptr) sax->characters(ctxt->userData, out, 1);
        } else {
            std::snprintf(reinterpret_cast<char *>(out), sizeof out, hex ? "#x%X" : "#%d", value);
            if (sax->reference != nullptr) sax->reference(ctxt->userData, out);
        }
        return;
    }

    xmlEntity *ent = xmlParseEntityRef(ctxt);
    if (ent == nullptr || !ctxt->wellFormed) return;
    if (ent->name == nullptr || ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        if (ent->content != nullptr && sax != nullptr && !ctxt->disableSAX &&
            sax->characters != nullptr)
            sax->characters(ctxt->userData, ent->content, xmlStrlen(ent->content));
        return;
    }
    ostrel2::subparse::handleEntityInContent(ctxt, ent);
}

// The cursor is on the opening quote.
OSTREL2_API xmlChar *xmlParseSystemLiteral(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    LiteralScan scan(ctxt, XML_PARSER_SYSTEM_LITERAL);
    if (!scan.ok()) return nullptr;
    int l = 0;
    int c = currentChar(ctxt, &l);
    while (isXmlChar(c) && c != scan.quote) {
        if (scan.len + 5 >= scan.size) {
            if (scan.size > scan.maxLength) return scan.tooLong("SystemLiteral");
            if (!scan.grow()) return scan.fail();
        }
        scan.len = copyChar(scan.buf, scan.len, c);
        if (scan.len > scan.maxLength) return scan.tooLong("SystemLiteral");
        nextDecoded(ctxt, l);
        c = currentChar(ctxt, &l);
    }
    xmlChar *buf = scan.take();
    if (buf == nullptr) return nullptr;
    ctxt->instate = scan.state;
    if (!isXmlChar(c) || c != scan.quote) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_LITERAL_NOT_FINISHED, nullptr);
    } else {
        nextDecoded(ctxt, l);
    }
    return buf;
}

// The cursor is on the opening quote.
OSTREL2_API xmlChar *xmlParsePubidLiteral(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    LiteralScan scan(ctxt, XML_PARSER_PUBLIC_LITERAL);
    if (!scan.ok()) return nullptr;
    xmlChar c = cur(ctxt);
    while (hasClass(c, kPubid) && c != scan.quote) {
        if (scan.len + 1 >= scan.size && !scan.grow()) return scan.fail();
        scan.buf[scan.len++] = c;
        if (scan.len > scan.maxLength) return scan.tooLong("Public ID");
        xmlNextChar(ctxt);
        c = cur(ctxt);
    }
    xmlChar *buf = scan.take();
    if (buf == nullptr) return nullptr;
    if (c != scan.quote) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_LITERAL_NOT_FINISHED, nullptr);
    } else {
        xmlNextChar(ctxt);
    }
    ctxt->instate = scan.state;
    return buf;
}

}  // extern "C"
