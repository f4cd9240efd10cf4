// Attribute values (a zero-copy fast path and a decoding path, with the
// normalisation of non-CDATA values), the decoding of references in entity
// text for them, and the entity amplification guard.
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "parser/dtd_internal.h"
#include "core/text_scan_internal.h"
#include "parser/grammar_internal.h"
#include <ostrel2/sax2.h>

using namespace ostrel2::grammar;
using ostrel2::parser::saturatingAdd;

namespace {

// Up to this many copied bytes the ratio is not tested, so small documents may expand their
// entities freely.
constexpr unsigned long kAmplificationFree = 1000000;
constexpr unsigned long kAmplificationFactor = 5;
// A fixed charge added on each check, so that a great many references to empty or very short
// entities also use up the allowance.
constexpr unsigned long kExpansionCost = 20;


// A heap buffer that grows before an append of n bytes could leave fewer
// than `reserve` bytes free.
struct GrowBuffer {
    // Owned by the buffer until release() hands it over. The destructor frees it otherwise, which
    // lets the parsing code return early without a cleanup step.
    xmlChar *data = nullptr;
    size_t len = 0;
    size_t size = 0;
    // Free bytes kept beyond each append. They leave room for the terminator that is later written
    // at data[len] without another size check.
    size_t reserve = 10;
    size_t extra = 10;
    bool init(xmlParserCtxt *ctxt, size_t n) {
        data = static_cast<xmlChar *>(xmlMallocAtomic(n));
        if (data == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return false;
        }
        size = n;
        return true;
    }
    bool ensure(xmlParserCtxt *ctxt, size_t n) {
        // With the default reserve and a size of 100, a 4-byte append at len 86 still fits (86 + 4
        // + 10 = 100), while at len 87 it needs 101 and the buffer grows to 2 * 100 + 10 = 210.
        // The loop repeats until a long append fits.
        while (len + n + reserve > size) {
            // Tests the size before doubling it, since size * 2 + extra could wrap round and
            // produce a smaller block.
            if (size > (SIZE_MAX - extra) / 2) {
                xmlErrMemory(ctxt, nullptr);
                return false;
            }
            size_t newSize = size * 2 + extra;
            // The result goes to a temporary first: when the reallocation fails, data still holds
            // the old block and the destructor can free it.
            auto *tmp = static_cast<xmlChar *>(xmlRealloc(data, newSize));
            if (tmp == nullptr) {
                xmlErrMemory(ctxt, nullptr);
                return false;
            }
            data = tmp;
            size = newSize;
        }
        return true;
    }
    bool put(xmlParserCtxt *ctxt, const char *s, size_t n) {
        if (!ensure(ctxt, n)) return false;
        std::memcpy(data + len, s, n);
        len += n;
        return true;
    }
    bool putChar(xmlParserCtxt *ctxt, int c) {
        // Four bytes is the longest UTF-8 form of one character, so the length need not be worked
        // out first.
        if (!ensure(ctxt, 4)) return false;
        len = static_cast<size_t>(copyChar(data, static_cast<int>(len), c));
        return true;
    }
    // Terminates the text and passes ownership to the caller, who must free it. Clearing data
    // keeps the destructor from freeing the same block. Call it only after init() has succeeded.
    xmlChar *release() {
        xmlChar *ret = data;
        ret[len] = 0;
        data = nullptr;
        return ret;
    }
    ~GrowBuffer() { xmlFree(data); }
};

bool isAttrBlank(int c) { return c == 0x20 || c == 0x0D || c == 0x0A || c == 0x09; }

// Decoding path of attribute values, from the opening quote.
xmlChar *parseAttValueComplex(xmlParserCtxt *ctxt, int *attlen, int normalize) {
    const int maxLength = maxTextLength(ctxt);
    xmlChar quote = cur(ctxt);
    xmlNextChar(ctxt);
    GrowBuffer buf;
    if (!buf.init(ctxt, 100)) return nullptr;
    bool inSpace = false;
    int l = 0;
    int c = currentChar(ctxt, &l);
    // The quote and '<' are looked for only in the raw input. The same characters coming from a
    // reference are appended to the buffer by the branches below, so they neither end the value
    // nor stop the loop.
    while (cur(ctxt) != quote && isXmlChar(c) && c != '<' &&
           ctxt->instate != XML_PARSER_EOF) {
        if (c == '&') {
            // A reference ends the current run of white space, so a blank that follows it is
            // written again.
            inSpace = false;
            if (nxt(ctxt, 1) == '#') {
                int val = xmlParseCharRef(ctxt);
                // When references are kept in the value, a bare '&' would later read as the start
                // of one, so it is stored as "&#38;". When they are replaced, the plain character
                // is enough.
                if (val == '&') {
                    if (ctxt->replaceEntities) {
                        if (!buf.putChar(ctxt, '&')) return nullptr;
                    } else if (!buf.put(ctxt, "&#38;", 5)) {
                        return nullptr;
                    }
                } else if (val != 0) {
                    if (!buf.putChar(ctxt, val)) return nullptr;
                }
            } else {
                xmlEntity *ent = xmlParseEntityRef(ctxt);
                if (ent != nullptr && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                    if (ent->content != nullptr && ent->content[0] == '&' &&
                        !ctxt->replaceEntities) {
                        if (!buf.put(ctxt, "&#38;", 5)) return nullptr;
                    } else if (ent->content != nullptr) {
                        if (!buf.putChar(ctxt, ent->content[0])) return nullptr;
                    }
                } else if (ent != nullptr && ctxt->replaceEntities) {
                    // The entity's length is charged before its text is decoded, so an expansion
                    // over the limit is refused before the work is done. A length below zero
                    // counts as 0.
                    if (ostrel2::grammar::checkEntityAmplification(ctxt, static_cast<unsigned long>(
                                                              ent->length > 0 ? ent->length : 0)))
                        return nullptr;
                    ctxt->depth++;
                    // White space written in the replacement text becomes a
                    // space; a character reference's character stays.
                    xmlChar *rep = ostrel2::grammar::decodeEntitiesWorker(
                        ctxt, ent->content, ent->length, XML_SUBSTITUTE_REF | kDecodeAttrBlanks, 0,
                        0, 0, 1);
                    ctxt->depth--;
                    // A failed decoding adds nothing here. If it also halted the parse, the loop
                    // condition sees that and the value is dropped after the loop.
                    if (rep != nullptr) {
                        const size_t n = std::strlen(reinterpret_cast<const char *>(rep));
                        const bool ok = buf.put(ctxt, reinterpret_cast<const char *>(rep), n);
                        xmlFree(rep);
                        if (!ok) return nullptr;
                    }
                } else if (ent != nullptr) {
                    // The reference stays in the value, but its replacement text is still decoded
                    // once, to check it and to measure its full expansion. The decoded text is
                    // thrown away.
                    if (ent->content != nullptr) {
                        // Later uses charge the recorded size without decoding the text again.
                        if (ent->flags & XML_ENT_CHECKED) {
                            if (ostrel2::grammar::checkEntityAmplification(ctxt, ent->expandedSize))
                                return nullptr;
                        } else {
                            // The counter is set aside and restarted at the entity's own length,
                            // so that what it holds after decoding is this entity's expansion
                            // alone. For example, with 500 counted before and a length of 40 that
                            // decoding raises to 160, expandedSize becomes 160, and the check
                            // below puts the 500 back: 160 + 500 + 20 = 680.
                            unsigned long oldCopy = ctxt->sizeentcopy;
                            ctxt->sizeentcopy = static_cast<unsigned long>(
                                ent->length > 0 ? ent->length : 0);
                            ctxt->depth++;
                            xmlChar *rep = ostrel2::grammar::decodeEntitiesWorker(
                                ctxt, ent->content, ent->length, 1, 0, 0, 0, 1);
                            ctxt->depth--;
                            // Only a check that succeeded is recorded: after a failed
                            // one the declaration keeps its value, unchecked, and a
                            // later use runs the check (and fails) again.
                            if (rep != nullptr && ctxt->inSubset == 0) {
                                ent->flags |= XML_ENT_CHECKED;
                                ent->expandedSize = ctxt->sizeentcopy;
                            }
                            xmlFree(rep);
                            if (ostrel2::grammar::checkEntityAmplification(ctxt,
                                                                           oldCopy)) return nullptr;
                        }
                    }
                    size_t nameLen = std::strlen(reinterpret_cast<const char *>(ent->name));
                    if (!buf.put(ctxt, "&", 1) ||
                        !buf.put(ctxt, reinterpret_cast<const char *>(ent->name), nameLen) ||
                        !buf.put(ctxt, ";", 1))
                        return nullptr;
                }
            }
        } else {
            if (isAttrBlank(c)) {
                // With normalize, blanks before the first character are dropped and each later run
                // gives one space, so "  a", tab, space, "b" becomes "a b". Without it every blank
                // becomes a space of its own.
                if (buf.len != 0 || !normalize) {
                    if (!normalize || !inSpace) {
                        if (!buf.putChar(ctxt, 0x20)) return nullptr;
                    }
                    inSpace = true;
                }
            } else {
                inSpace = false;
                if (!buf.putChar(ctxt, c)) return nullptr;
            }
            nextDecoded(ctxt, l);
            // The plain ASCII run that follows, in bulk, up to where the
            // window would be refilled.
            xmlParserInput *in = ctxt->input;
            const xmlChar *p = in->cur;
            // The last kInputChunk bytes are left out of the bulk copy, so the run never reads
            // past the buffered input and grow() below can refill in time. With fewer bytes than
            // that, ahead is not positive and characters go one by one.
            const ptrdiff_t ahead = (in->end - p) - kInputChunk;
            // After a blank in a normalised value the next character has to take the slow branch,
            // which clears inSpace. If "bc" in "a bc d" were copied in bulk, inSpace would stay
            // set and the space before "d" would be lost.
            if (ahead > 0 && (!inSpace || !normalize)) {
                const uint16_t cls = quote == '\'' ? kAttrFastApos : kAttrFastQuot;
                const xmlChar *q = p;
                const xmlChar *stop = p + ahead;
                if (!normalize) {
                    // Spaces are copied as they stand: vectors first.
                    q = ostrel2::chars::detail::skipPrintableExcept(q, stop, '<', '&', quote);
                    while (q < stop && hasClass(*q, cls)) q++;
                } else {
                    while (q < stop && *q != 0x20 && hasClass(*q, cls)) q++;
                }
                // Room is reserved for the whole run before the copy. Only the column is advanced,
                // so the run must not contain a line feed.
                if (q > p) {
                    if (!buf.ensure(ctxt, static_cast<size_t>(q - p))) return nullptr;
                    std::memcpy(buf.data + buf.len, p, static_cast<size_t>(q - p));
                    buf.len += static_cast<size_t>(q - p);
                    advanceCol(in, q - p);
                    in->cur = q;
                }
            }
        }
        grow(ctxt);
        c = currentChar(ctxt, &l);
        // The limit applies to the decoded text, not to the raw input. It is tested once per pass,
        // so the buffer can go past it by what one pass appends before the value is refused.
        if (buf.len > static_cast<size_t>(maxLength)) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_ATTRIBUTE_NOT_FINISHED,
                                            "AttValue length too long\n");
            return nullptr;
        }
    }
    // A halted parse yields no value, even if some text was gathered; the buffer's destructor
    // frees it.
    if (ctxt->instate == XML_PARSER_EOF) return nullptr;
    // A run of blanks leaves one space behind, which must go when it turns out to be the end of
    // the value. After a reference or another character inSpace is false and nothing is trimmed.
    if (inSpace && normalize)
        while (buf.len > 0 && buf.data[buf.len - 1] == 0x20) buf.len--;
    buf.data[buf.len] = 0;

    // The loop has ended for one of several reasons, told apart here by the byte under the cursor.
    // The error branches do not drop the value: the text gathered so far is still returned, and
    // only a real closing quote is stepped over.
    if (cur(ctxt) == '<') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_LT_IN_ATTRIBUTE, nullptr);
    } else if (cur(ctxt) != quote) {
        // A zero character means that the input ran out, which is reported as an unfinished value
        // rather than as an invalid character.
        if (c != 0 && !isXmlChar(c))
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INVALID_CHAR,
                                            "invalid character in attribute value\n");
        else
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_ATTRIBUTE_NOT_FINISHED,
                                            "AttValue: ' expected\n");
    } else {
        xmlNextChar(ctxt);
    }
    if (attlen != nullptr) *attlen = static_cast<int>(buf.len);
    return buf.release();
}

}  // namespace

// Charges extra bytes of entity text and compares the total copied with the input really read. It
// returns 0 when the parse may go on. On 1 the parser is already halted, and the caller must give
// up its result.
int ostrel2::grammar::checkEntityAmplification(xmlParserCtxt *ctxt, unsigned long extra) {
    xmlParserInput *input = ctxt->input;
    unsigned long consumed = input->parentConsumed;
    // The position in the current input counts as bytes read only if that input is not an entity,
    // or is an external parameter entity not yet marked as parsed. Text of other entities is a
    // repetition and must not raise the allowance.
    if (input->entity == nullptr ||
        (input->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY &&
         (input->entity->flags & XML_ENT_PARSED) == 0)) {
        consumed = saturatingAdd(consumed, input->consumed);
        consumed = saturatingAdd(consumed, static_cast<unsigned long>(input->cur - input->base));
    }
    consumed = saturatingAdd(consumed, ctxt->sizeentities);

    bool fail = false;
    // The sum would wrap round, so the counter is pinned at its maximum and the check fails
    // whatever has been read. The pinned value makes later checks fail too.
    if (extra > ULONG_MAX - ctxt->sizeentcopy) {
        ctxt->sizeentcopy = ULONG_MAX;
        fail = true;
    } else {
        ctxt->sizeentcopy = saturatingAdd(ctxt->sizeentcopy + extra, kExpansionCost);
    }
    // At 1,200,000 copied bytes the quotient is 240,000: the check passes with 240,000 bytes
    // consumed and fails with 239,999. Dividing the copied size, instead of multiplying the
    // consumed one, avoids an overflow.
    if (ctxt->sizeentcopy > kAmplificationFree &&
        (ctxt->sizeentcopy == ULONG_MAX || ctxt->sizeentcopy / kAmplificationFactor > consumed))
        fail = true;
    if (!fail) return 0;
    parser::reportFatalMsg(ctxt, XML_ERR_ENTITY_LOOP,
                           "Maximum entity amplification factor exceeded");
    // The halt is unconditional, so a recovering parse cannot carry on expanding either.
    xmlHaltParser(ctxt);
    return 1;
}

// One decoding worker serves the attribute values and the DTD.
xmlChar *ostrel2::grammar::decodeEntitiesWorker(
    xmlParserCtxt *ctxt, const xmlChar *str, int len, int what, xmlChar end, xmlChar end2,
    xmlChar end3, int check) {
    return dtd::decodeEntitiesLimited(ctxt, str, len, what, end, end2, end3, check, 0);
}

// The cursor is on the opening quote of the value.
xmlChar *ostrel2::grammar::parseAttValueWorker(xmlParserCtxt *ctxt, int *len, int *allocated,
                                               int normalize) {
    grow(ctxt);
    xmlParserInput *input = ctxt->input;
    const xmlChar *in = input->cur;
    // Line and column are tracked in local copies and stored only when the fast path succeeds.
    // Until then the input's cursor stays on the opening quote, so the decoding path can start the
    // value afresh.
    int line = input->line;
    int col = input->col;
    if (*in != '"' && *in != '\'') {
        parser::reportFatal(ctxt, XML_ERR_ATTRIBUTE_NOT_STARTED, nullptr);
        return nullptr;
    }
    ctxt->instate = XML_PARSER_ATTRIBUTE_VALUE;
    const ptrdiff_t maxLength = maxTextLength(ctxt);
    const xmlChar quote = *in++;
    col = countForward(col);
    const xmlChar *end = input->end;
    const xmlChar *start = in;
    const xmlChar *last = nullptr;

    // At the end of the buffered bytes: refill and rebase the scan pointers.
    auto refill = [&]() -> bool {
        // A progressive parse does not refill here; it works with the bytes that it has already
        // been given.
        if (in >= end && !ctxt->progressive) {
            const xmlChar *oldbase = input->base;
            grow(ctxt);
            if (ctxt->instate == XML_PARSER_EOF) return false;
            input = ctxt->input;
            // Growing may move the buffer, so every pointer into it is shifted by the same
            // distance. Last is still null until the end of the text has been found.
            if (oldbase != input->base) {
                ptrdiff_t delta = input->base - oldbase;
                start += delta;
                in += delta;
                if (last != nullptr) last += delta;
            }
            end = input->end;
        }
        return true;
    };
    // Reports the error itself, so callers only have to return null. The length is measured on the
    // raw bytes from start.
    auto tooLong = [&](const xmlChar *upto) {
        if (upto - start > maxLength) {
            parser::reportFatalMsg(ctxt, XML_ERR_ATTRIBUTE_NOT_FINISHED,
                                   "AttValue length too long\n");
            return true;
        }
        return false;
    };

    if (normalize) {
        // start moves along with the skipped blanks, which leaves them outside the value without
        // any copying.
        while (in < end && *in != quote && isAttrBlank(*in)) {
            if (*in == 0x0A) {
                line = countForward(line);
                col = 1;
            } else {
                col = countForward(col);
            }
            in++;
            start = in;
            if (in >= end) {
                if (!refill()) return nullptr;
                if (tooLong(in)) return nullptr;
            }
        }
        while (in < end && *in != quote && hasClass(*in, kAttrFast)) {
            col = countForward(col);
            // Two adjacent spaces may be trailing white space, which can be cut off, or an inner
            // run, which has to be collapsed in a copy. The scan stops here and lets the code
            // below decide: "a  " before the quote stays on this path, while "a  b" goes to the
            // decoding path.
            if (*in++ == 0x20 && *in == 0x20) break;
            if (in >= end) {
                if (!refill()) return nullptr;
                if (tooLong(in)) return nullptr;
            }
        }
        // The value ends after its last character that is not a space. The cursor itself stays
        // where it is and goes on over the remaining blanks.
        last = in;
        while (last > start && last[-1] == 0x20) last--;
        while (in < end && *in != quote && isAttrBlank(*in)) {
            if (*in == 0x0A) {
                line = countForward(line);
                col = 1;
            } else {
                col = countForward(col);
            }
            in++;
            if (in >= end) {
                if (!refill()) return nullptr;
                // Trailing blanks are not part of the value, so the length is taken up to last and
                // not up to the cursor.
                if (tooLong(last)) return nullptr;
            }
        }
        if (tooLong(last)) return nullptr;
        // Anything but the quote here, such as a reference, '<', text after a run of blanks or the
        // end of the data, needs the decoding path.
        if (*in != quote) goto need_complex;
    } else {
        // The closing quote is outside the scanned class; so is the NUL
        // after the buffered bytes.
        const uint16_t cls = quote == '\'' ? kAttrFastApos : kAttrFastQuot;
        for (;;) {
            const xmlChar *from = in;
            in = ostrel2::chars::skipAttrFastBytes(in, end, quote, cls);
            col = countForward(col, in - from);
            // Stopping before the end means that a byte outside the class was met: the closing
            // quote, or something that needs decoding.
            if (in < end) break;
            if (!refill()) return nullptr;
            if (tooLong(in)) return nullptr;
            if (in >= end) break;  // nothing more to read
        }
        last = in;
        if (tooLong(last)) return nullptr;
        if (*in != quote) goto need_complex;
    }
    in++;
    col = countForward(col);
    {
        xmlChar *ret;
        // A caller that passes len gets a pointer straight into the input buffer. It has no
        // terminator, must not be freed and is good only while that buffer stays in place. Without
        // len there is no way to tell where the value ends, so a terminated copy is made, which
        // the caller owns.
        if (len != nullptr) {
            if (allocated != nullptr) *allocated = 0;
            *len = static_cast<int>(last - start);
            ret = const_cast<xmlChar *>(start);
        } else {
            if (allocated != nullptr) *allocated = 1;
            ret = xmlStrndup(start, static_cast<int>(last - start));
            if (ret == nullptr) {
                xmlErrMemory(ctxt, nullptr);
                return nullptr;
            }
        }
        input->cur = in;
        input->line = line;
        input->col = col;
        return ret;
    }
need_complex:
    // The flag is set before the call, so it is also 1 when the decoding path fails and returns
    // null.
    if (allocated != nullptr) *allocated = 1;
    return parseAttValueComplex(ctxt, len, normalize);
}

extern "C" {

OSTREL2_API xmlChar *xmlParseAttValue(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    // Passing no len means that the result is a heap string on both paths, and the caller frees
    // it.
    return ostrel2::grammar::parseAttValueWorker(ctxt, nullptr, nullptr, 0);
}

}  // extern "C"
