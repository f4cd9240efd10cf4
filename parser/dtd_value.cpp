// Entity values, the reading of external entity text into its record, and
// the decoding of references in strings (general and parameter entities,
// character references) with the loop, depth and amplification defences.
#include <climits>
#include <cstring>

#include <ostrel2/buffer.h>
#include <ostrel2/entities.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/prelude_internal.h"
#include "parser/dtd_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"
#include <ostrel2/sax2.h>

using namespace ostrel2::grammar;
using ostrel2::parser::isHalted;
using ostrel2::parser::saturatingAdd;

namespace {

// Compared with ctxt->depth by decode, which refuses only values above it: by default depth 40
// still decodes and 41 is reported as nested too deep.
int maxEntityDepth(const xmlParserCtxt *ctxt) {
    return (ctxt->options & XML_PARSE_HUGE) ? 100 : 40;
}

using ostrel2::asChars;

// The output of one decoding: grows to twice its size plus 100 before an
// append could leave fewer than 100 bytes free, and refuses to pass
// `limit` bytes (0: no limit).
class DecodeBuffer {
public:
    DecodeBuffer(xmlParserCtxt *ctxt, size_t limit) : ctxt_(ctxt), limit_(limit) {}
    // The object owns data_ and frees it on destruction, so a copy would free the same block
    // twice.
    DecodeBuffer(const DecodeBuffer &) = delete;
    DecodeBuffer &operator=(const DecodeBuffer &) = delete;
    // Covers the early returns in decode: a failed decoding drops its partial output here. After
    // release there is nothing left to free.
    ~DecodeBuffer() { xmlFree(data_); }

    // Must succeed before anything else is called, since put, putChar and release all use data_
    // without testing it.
    bool init() {
        data_ = static_cast<xmlChar *>(xmlMallocAtomic(300));
        if (data_ == nullptr) {
            xmlErrMemory(ctxt_, nullptr);
            return false;
        }
        size_ = 300;
        return true;
    }
    bool put(const xmlChar *s, size_t n) {
        if (!ensure(n)) return false;
        std::memcpy(data_ + len_, s, n);
        len_ += n;
        return true;
    }
    // Reserves four bytes, the longest UTF-8 form, whatever c needs. Near the limit this refuses a
    // little early: with limit 10 and 7 bytes held, even a one-byte character fails, because 7 >
    // 10 - 4.
    bool putChar(int c) {
        if (!ensure(4)) return false;
        len_ = static_cast<size_t>(copyChar(data_, static_cast<int>(len_), c));
        return true;
    }
    // Hands the block to the caller, who frees it with xmlFree. The terminator always fits,
    // because ensure keeps 100 spare bytes behind the text and an untouched buffer has 300.
    xmlChar *release() {
        xmlChar *ret = data_;
        ret[len_] = 0;
        data_ = nullptr;
        return ret;
    }
    // Tab, line feed and carriage return among the last n bytes become
    // spaces.
    void blanksToSpaces(size_t n) {
        // Expects n to be the size of the put just made, so only that run is rewritten and earlier
        // output stays as it is.
        for (xmlChar *p = data_ + len_ - n; p < data_ + len_; p++)
            if (*p == 0x09 || *p == 0x0A || *p == 0x0D) *p = 0x20;
    }

private:
    bool ensure(size_t n) {
        // n is compared with the limit first so that limit_ - n cannot wrap below zero. With limit
        // 10 and 8 bytes held, n = 3 is refused (8 > 7) and n = 2 fits exactly.
        if (limit_ != 0 && (n > limit_ || len_ > limit_ - n)) {
            // A bounded decoding reports what an unbounded one would lead
            // to, and stops the parse like the amplification guard.
            ostrel2::parser::reportFatalMsg(ctxt_, XML_ERR_ENTITY_LOOP,
                                            "Maximum entity amplification factor exceeded");
            xmlHaltParser(ctxt_);
            return false;
        }
        // A loop, because one step may not cover a long run: 300 grows to 700, then 1500, until
        // the text and its reserve fit.
        while (len_ + n + 100 > size_) {
            if (size_ > (SIZE_MAX - 100) / 2) {
                xmlErrMemory(ctxt_, nullptr);
                return false;
            }
            size_t newSize = size_ * 2 + 100;
            auto *tmp = static_cast<xmlChar *>(xmlRealloc(data_, newSize));
            // On failure data_ still points to the old block, which realloc leaves intact, and the
            // destructor frees it.
            if (tmp == nullptr) {
                xmlErrMemory(ctxt_, nullptr);
                return false;
            }
            data_ = tmp;
            size_ = newSize;
        }
        return true;
    }

    xmlParserCtxt *ctxt_;
    size_t limit_;
    xmlChar *data_ = nullptr;
    size_t len_ = 0;
    size_t size_ = 0;
};

// A character reference read from a string; 0 after a reported fault.
int stringCharRef(xmlParserCtxt *ctxt, const xmlChar **str) {
    // Skips "&#"; the caller has already matched both bytes.
    const xmlChar *p = *str + 2;
    int val = 0;
    // Only a lower-case x selects hexadecimal. After "&#X" the X is taken for a bad decimal digit.
    const bool hex = *p == 'x';
    if (hex) p++;
    while (*p != ';') {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else {
            // The terminating zero also lands here, so an unfinished reference stops at the end of
            // the string. The cursor stays on the offending byte.
            ostrel2::parser::reportFatal(
                ctxt, hex ? XML_ERR_INVALID_HEX_CHARREF : XML_ERR_INVALID_DEC_CHARREF, nullptr);
            val = 0;
            break;
        }
        // For "&#x41;" the value goes 0, 4, 4 * 16 + 1 = 65, which is 'A'.
        val = val * (hex ? 16 : 10) + digit;
        // Clamping to one past the last code point keeps the next multiplication within int
        // however many digits follow, and still marks the value as out of bounds.
        if (val > 0x110000) val = 0x110000;
        p++;
    }
    if (*p == ';') p++;
    *str = p;
    if (val >= 0x110000) {
        ostrel2::parser::reportFatalInt(
            ctxt, XML_ERR_INVALID_CHAR,
            "xmlParseStringCharRef: character reference out of bounds\n", val);
        return 0;
    }
    // A value of 0, whether from "&#0;", "&#;" or a bad digit, is no XML character and falls
    // through to the report, so 0 can serve as the failure result.
    if (isXmlChar(val)) return val;
    ostrel2::parser::reportFatalInt(ctxt, XML_ERR_INVALID_CHAR,
                                    "xmlParseStringCharRef: invalid xmlChar value %d\n", val);
    return 0;
}

// Reads "name;" after the '&' or '%' at *str; NULL (reported) when either
// part is missing. The caller frees the name.
xmlChar *stringRefName(xmlParserCtxt *ctxt, const xmlChar **str, const char *noName) {
    // scanStringName moves p past the name, while *str changes only once the outcome is known:
    // past the marker when there is no name, to the stopping byte when the semicolon is missing,
    // past the semicolon on success. Each outcome moves it forward, so the loop in decode cannot
    // stall.
    const xmlChar *p = *str + 1;
    xmlChar *name = ostrel2::grammar::scanStringName(ctxt, &p);
    if (name == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, noName);
        *str = *str + 1;
        return nullptr;
    }
    if (*p != ';') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITYREF_SEMICOL_MISSING, nullptr);
        xmlFree(name);
        *str = p;
        return nullptr;
    }
    *str = p + 1;
    return name;
}

// Without XML_PARSE_OLDSAX the predefined entities come first, so a SAX handler cannot redefine
// them; with it the handler is asked first. Returns NULL if no source knows the name.
xmlEntity *lookupGeneral(xmlParserCtxt *ctxt, const xmlChar *name) {
    xmlEntity *ent = nullptr;
    if ((ctxt->options & XML_PARSE_OLDSAX) == 0) ent = predefinedEntity(name);
    if (ent == nullptr && ctxt->sax != nullptr) {
        if (ctxt->sax->getEntity != nullptr) ent = ctxt->sax->getEntity(ctxt->userData, name);
        if (ent == nullptr && (ctxt->options & XML_PARSE_OLDSAX)) ent = predefinedEntity(name);
        // userData equal to ctxt means the handlers receive the parser context itself, so the
        // parser's own lookup can serve as the last resort.
        if (ent == nullptr && ctxt->userData == ctxt) ent = ostrel2::parser::defaultGetEntity(ctxt, name);
    }
    return ent;
}

// An undeclared entity is a well-formedness error only if no unread declaration could exist: the
// document says it is standalone, or it has neither an external subset nor parameter entity
// references. Otherwise the callers report something milder. decode sets hasPErefs itself, so one
// parameter reference can soften later reports.
bool undeclaredIsFatal(const xmlParserCtxt *ctxt) {
    return ctxt->standalone == 1 || (ctxt->hasExternalSubset == 0 && ctxt->hasPErefs == 0);
}

// The type faults of a general entity named in a string.
void checkGeneralRef(xmlParserCtxt *ctxt, xmlEntity *ent, const xmlChar *name) {
    // This function only reports. It returns no verdict, and decode goes on to handle the entity
    // by its type and content.
    if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNPARSED_ENTITY,
                                        "Entity reference to unparsed entity %s\n",
                                        name);
    } else if (ctxt->instate == XML_PARSER_ATTRIBUTE_VALUE) {
        if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_ENTITY_IS_EXTERNAL,
                                            "Attribute references external entity '%s'\n", name);
        } else if (ent->etype != XML_INTERNAL_PREDEFINED_ENTITY && ent->content != nullptr) {
            // The search for '<' runs once per entity: CHECKED_LT records that it was done and
            // CONTAINS_LT what it found, so repeated references cost only a flag test. Only the
            // entity's own text is searched, and entities nested in it are tested when they are
            // expanded in turn.
            if ((ent->flags & XML_ENT_CHECKED_LT) == 0) {
                if (std::strchr(asChars(ent->content), '<') != nullptr) ent->flags |= XML_ENT_CONTAINS_LT;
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
}

xmlChar *decode(xmlParserCtxt *ctxt, const xmlChar *str, int len, int what, xmlChar end,
                xmlChar end2, xmlChar end3, int check, size_t limit);

// Appends the expansion of an entity's content; false ends the decoding.
bool expandInto(xmlParserCtxt *ctxt, DecodeBuffer &buf, xmlEntity *ent, int what, int check,
                size_t limit) {
    // The length is charged before any expansion, so an entity that would exceed the allowance is
    // not decoded at all. A true result means stop.
    if (check && ostrel2::grammar::checkEntityAmplification(
                     ctxt, static_cast<unsigned long>(ent->length > 0 ? ent->length : 0)))
        return false;
    // The flag is set while the entity's own content is being decoded, so meeting it here means
    // the entity contains itself. With a = "&b;" and b = "&a;", expanding a marks a, then b, and
    // the inner "&a;" finds the mark.
    if (ent->flags & XML_ENT_EXPANDING) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_LOOP, nullptr);
        xmlHaltParser(ctxt);
        // The declaration keeps its value: a later use meets the same loop
        // (or limit) again and fails again, after bounded work.
        return false;
    }
    ent->flags |= XML_ENT_EXPANDING;
    ctxt->depth++;
    // The end characters are 0, so a delimiter inside the entity's text does not end it. The limit
    // is passed down too, bounding each nested result before it is appended to the outer one.
    xmlChar *rep = decode(ctxt, ent->content, ent->length, what, 0, 0, 0, check, limit);
    ctxt->depth--;
    // Mark and depth are undone before the result is examined, so a failed expansion leaves both
    // as they were found.
    ent->flags &= ~XML_ENT_EXPANDING;
    if (rep == nullptr) return false;
    // strlen gives the full length, because decode stops at a zero byte and stringCharRef rejects
    // character 0.
    bool ok = buf.put(rep, std::strlen(asChars(rep)));
    xmlFree(rep);
    return ok;
}

xmlChar *decode(xmlParserCtxt *ctxt, const xmlChar *str, int len, int what, xmlChar end,
                xmlChar end2, xmlChar end3, int check, size_t limit) {
    // Returns a new terminated string for the caller to free, or NULL on failure. In `what`, bit 1
    // expands general entities and bit 2 parameter entities; character references are decoded in
    // either case. Expansion recurses through expandInto. An end character of 0 adds no stop,
    // since a zero ends the text anyway.
    if (str == nullptr || len < 0) return nullptr;
    if (ctxt->depth > maxEntityDepth(ctxt)) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_ENTITY_LOOP,
                                        "Maximum entity nesting depth exceeded");
        return nullptr;
    }
    DecodeBuffer buf(ctxt, limit);
    if (!buf.init()) return nullptr;
    const xmlChar *last = str + len;
    int l = 0;
    int c = (str < last) ? xmlStringCurrentChar(ctxt, str, &l) : 0;
    // Stopping at an end character or because the parser halted is not a failure here: the text
    // decoded so far is returned.
    while (c != 0 && str < last && c != end && c != end2 && c != end3 && !isHalted(ctxt)) {
        if (c == '&' && str[1] == '#') {
            int val = stringCharRef(ctxt, &str);
            // A bad character reference gives up the whole decoding, unlike a malformed entity
            // reference, which is reported and left out of the output.
            if (val == 0 || !buf.putChar(val)) return nullptr;
        } else if (c == '&' && (what & 1)) {
            if (xmlParserDebugEntities)
                xmlGenericError(xmlGenericErrorContext, "String decoding Entity Reference: %.30s\n",
                                str);
            xmlChar *name = stringRefName(ctxt, &str, "xmlParseStringEntityRef: no name\n");
            if (name != nullptr) {
                xmlEntity *ent = lookupGeneral(ctxt, name);
                // The lookup may run a user callback that stops the parser. The entity is then not
                // used, and the loop ends with the output gathered so far.
                if (isHalted(ctxt)) {
                    xmlFree(name);
                    break;
                }
                if (ent == nullptr) {
                    if (undeclaredIsFatal(ctxt))
                        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNDECLARED_ENTITY,
                                                        "Entity '%s' not defined\n", name);
                    else
                        ostrel2::parser::reportErrorStr(ctxt, XML_WAR_UNDECLARED_ENTITY,
                                                        "Entity '%s' not defined\n", name);
                } else {
                    checkGeneralRef(ctxt, ent, name);
                }
                // The name is not needed past this point, since the branches below use only ent.
                xmlFree(name);
                if (ent != nullptr && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                    if (ent->content == nullptr) {
                        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INTERNAL_ERROR,
                                                        "predefined entity has no content\n");
                        return nullptr;
                    }
                    // A predefined entity stands for one ASCII character, appended directly
                    // without recursion, so the '<' or '&' it yields is not read again as markup.
                    if (!buf.putChar(ent->content[0])) return nullptr;
                } else if (ent != nullptr && ent->content != nullptr) {
                    if (!expandInto(ctxt, buf, ent, what, check, limit)) return nullptr;
                } else if (ent != nullptr) {
                    // A declared entity without content is written back as a reference, so "&pic;"
                    // stays "&pic;". An undeclared one leaves nothing in the output.
                    if (!buf.put(reinterpret_cast<const xmlChar *>("&"), 1) ||
                        !buf.put(ent->name, std::strlen(asChars(ent->name))) ||
                        !buf.put(reinterpret_cast<const xmlChar *>(";"), 1))
                        return nullptr;
                }
            }
        } else if (c == '%' && (what & 2)) {
            if (xmlParserDebugEntities)
                xmlGenericError(xmlGenericErrorContext, "String decoding PE Reference: %.30s\n",
                                str);
            xmlChar *name = stringRefName(ctxt, &str, "xmlParseStringPEReference: no name\n");
            if (name != nullptr) {
                xmlEntity *ent = nullptr;
                if (ctxt->sax != nullptr && ctxt->sax->getParameterEntity != nullptr)
                    ent = ctxt->sax->getParameterEntity(ctxt->userData, name);
                if (isHalted(ctxt)) {
                    xmlFree(name);
                    break;
                }
                if (ent == nullptr) {
                    if (undeclaredIsFatal(ctxt)) {
                        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNDECLARED_ENTITY,
                                                        "PEReference: %%%s; not found\n", name);
                    } else {
                        ostrel2::parser::reportWarning(ctxt, XML_WAR_UNDECLARED_ENTITY,
                                                       "PEReference: %%%s; not found\n", name);
                        // An entity that may be declared in unread text is not fatal, but the
                        // document can no longer be counted as valid.
                        ctxt->valid = 0;
                    }
                    // Set after the fatality test above, so that this reference cannot excuse
                    // itself.
                    ctxt->hasPErefs = 1;
                    xmlFree(name);
                } else {
                    // Only a warning: the entity is still expanded below.
                    if (ent->etype != XML_INTERNAL_PARAMETER_ENTITY &&
                        ent->etype != XML_EXTERNAL_PARAMETER_ENTITY)
                        ostrel2::parser::reportWarning(ctxt, XML_WAR_UNDECLARED_ENTITY,
                                                       "%%%s; is not a parameter entity\n", name);
                    ctxt->hasPErefs = 1;
                    if (ent->content == nullptr) {
                        // External text is fetched only when entities are being substituted or the
                        // document validated. Otherwise the content stays NULL and the whole
                        // decoding returns NULL below.
                        if ((ctxt->options & (XML_PARSE_NOENT | XML_PARSE_DTDVALID)) != 0 ||
                            ctxt->validate != 0)
                            xmlLoadEntityContent(ctxt, ent);
                        else
                            ostrel2::parser::reportWarning(
                                ctxt, XML_ERR_ENTITY_PROCESSING,
                                "not validating will not read content for PE entity %s\n",
                                ent->name);
                    }
                    xmlFree(name);
                    if (ent->content == nullptr) return nullptr;
                    if (!expandInto(ctxt, buf, ent, what, check, limit)) return nullptr;
                }
            }
        } else if (c < 0x80) {
            // A run of ASCII bytes that hold no reference goes in whole.
            const xmlChar *run = str + 1;
            // The first byte is taken without a test, so an '&' or '%' that `what` leaves alone is
            // copied as text. With what = 2, "a&b;" goes in as "a" and then "&b;".
            while (run < last && *run < 0x80 && *run != 0 && *run != '&' && *run != '%' &&
                   *run != end && *run != end2 && *run != end3)
                run++;
            if (!buf.put(str, static_cast<size_t>(run - str))) return nullptr;
            // Applies to literal text only. A line feed written as "&#10;" goes through putChar
            // and survives, while blanks inside an expanded entity are converted, because `what`
            // is passed down.
            if (what & kDecodeAttrBlanks) buf.blanksToSpaces(static_cast<size_t>(run - str));
            str = run;
        } else {
            if (!buf.putChar(c)) return nullptr;
            // Steps at least one byte even if no length was given, so the loop keeps moving.
            str += l > 0 ? l : 1;
        }
        c = (str < last) ? xmlStringCurrentChar(ctxt, str, &l) : 0;
    }
    return buf.release();
}

// A reference in an entity value must be "&name;" or "%name;".
bool checkValueReferences(xmlParserCtxt *ctxt, const xmlChar *value) {
    for (const xmlChar *p = value; *p != 0; p++) {
        // Character references are passed over here; stringCharRef checks them later, during
        // decoding.
        if (*p != '%' && (*p != '&' || p[1] == '#')) continue;
        const xmlChar c = *p;
        const xmlChar *q = p + 1;
        xmlChar *name = ostrel2::grammar::scanStringName(ctxt, &q);
        bool ok = name != nullptr && *q == ';';
        xmlFree(name);
        if (!ok) {
            ostrel2::parser::reportFatalInt(
                ctxt, XML_ERR_ENTITY_CHAR_ERROR,
                "EntityValue: '%c' forbidden except for entities references\n", c);
            return false;
        }
        // While the internal subset is read from the document itself, with no entity pushed on
        // top, XML allows no parameter entity reference inside a declaration. The same text is
        // accepted from the external subset or from within a pushed entity.
        if (c == '%' && ctxt->inSubset == 1 && ctxt->inputNr == 1) {
            ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_PE_INTERNAL, nullptr);
            return false;
        }
        // Leaves p on the ';', and the loop step moves past it: after "&a;b" the scan resumes at
        // 'b'.
        p = q;
    }
    return true;
}

}  // namespace

// Passes `what` on unmasked, so kDecodeAttrBlanks works here, unlike in the public functions
// below. The caller chooses whether expansion is charged to the amplification guard (check) and
// how long the result may be (limit, 0 for no bound).
xmlChar *ostrel2::dtd::decodeEntitiesLimited(xmlParserCtxt *ctxt, const xmlChar *str, int len,
                                             int what,
                                             xmlChar end, xmlChar end2, xmlChar end3, int check,
                                             size_t limit) {
    if (ctxt == nullptr) return nullptr;
    return decode(ctxt, str, len, what, end, end2, end3, check, limit);
}

extern "C" {

OSTREL2_API xmlChar *xmlStringLenDecodeEntities(xmlParserCtxt *ctxt, const xmlChar *str, int len,
                                                int what, xmlChar end, xmlChar end2,
                                                xmlChar end3) {
    if (ctxt == nullptr || str == nullptr || len < 0) return nullptr;
    // The references are read on a terminated copy, so that none of them
    // reads past the `len` bytes the caller vouches for.
    xmlChar *copy = xmlStrndup(str, len);
    if (copy == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    // Unchecked by the amplification guard, so bounded by the length a
    // value may have: a hostile DTD cannot make it expand without end.
    xmlChar *ret = decode(ctxt, copy, len, what & (XML_SUBSTITUTE_REF | XML_SUBSTITUTE_PEREF), end,
                          end2, end3, 0, static_cast<size_t>(maxTextLength(ctxt)));
    xmlFree(copy);
    return ret;
}

OSTREL2_API xmlChar *xmlStringDecodeEntities(xmlParserCtxt *ctxt, const xmlChar *str, int what,
                                             xmlChar end, xmlChar end2, xmlChar end3) {
    if (ctxt == nullptr || str == nullptr) return nullptr;
    const size_t n = std::strlen(asChars(str));
    // The length is passed on as an int, so a longer string is refused, without a report, instead
    // of being cut.
    if (n > INT_MAX) return nullptr;
    return xmlStringLenDecodeEntities(ctxt, str, static_cast<int>(n), what, end, end2, end3);
}

// Pushes the entity as an input, copies its characters undecoded into a buffer and moves that into
// entity->content. Returns 0 when content and length have been replaced, -1 otherwise. References
// in the text stay as written until expandInto decodes them.
OSTREL2_API int xmlLoadEntityContent(xmlParserCtxt *ctxt, xmlEntity *entity) {
    if (ctxt == nullptr || entity == nullptr ||
        (entity->etype != XML_EXTERNAL_PARAMETER_ENTITY &&
         entity->etype != XML_EXTERNAL_GENERAL_PARSED_ENTITY)) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INTERNAL_ERROR,
                                        "xmlLoadEntityContent parameter error");
        return -1;
    }
    if (xmlParserDebugEntities)
        xmlGenericError(xmlGenericErrorContext, "Reading %s entity content input\n", entity->name);
    xmlBuffer *buf = xmlBufferCreate();
    if (buf == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INTERNAL_ERROR,
                                        "xmlLoadEntityContent parameter error");
        return -1;
    }
    buf->scheme = XML_BUFFER_ALLOC_DOUBLEIT;
    xmlParserInput *input = xmlNewEntityInputStream(ctxt, entity);
    if (input == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_INTERNAL_ERROR,
                                        "xmlLoadEntityContent input error");
        xmlBufferFree(buf);
        return -1;
    }
    // Until the push succeeds the stream belongs to this function and must be freed here;
    // afterwards it belongs to the context's input stack.
    if (xmlPushInput(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        xmlBufferFree(buf);
        return -1;
    }
    grow(ctxt);
    int l = 0;
    int c = 0;
    // The pointer is compared first because reading may change the current input, and input must
    // not be touched once it is no longer the current one.
    while (ctxt->input == input && input->cur < input->end) {
        c = currentChar(ctxt, &l);
        if (!isXmlChar(c)) break;
        xmlChar bytes[4];
        int n = copyChar(bytes, 0, c);
        if (xmlBufferAdd(buf, bytes, n) != 0) {
            xmlErrMemory(ctxt, nullptr);
            break;
        }
        nextDecoded(ctxt, l);
        grow(ctxt);
    }
    int ret = -1;
    if (isHalted(ctxt)) {
        // Discarded.
    } else if (ctxt->input == input && input->cur >= input->end) {
        // Every byte read counts, not only those a shrink dropped.
        ctxt->sizeentities = saturatingAdd(
            ctxt->sizeentities,
            saturatingAdd(input->consumed, static_cast<unsigned long>(input->cur - input->base)));
        if (ctxt->inputNr > 1) xmlPopInput(ctxt);
        xmlFree(entity->content);
        // The length is read before the detach, which empties the buffer. The entity then owns the
        // text, and the xmlBufferFree below releases only the buffer structure.
        entity->length = static_cast<int>(buf->use);
        entity->content = xmlBufferDetach(buf);
        ret = 0;
    } else if (ctxt->input == input && !isXmlChar(c)) {
        // The entity keeps its former content and length, and the result stays -1.
        ostrel2::parser::reportCharError(ctxt, "xmlLoadEntityContent: invalid char value %d\n", c);
    } else {
        xmlFree(entity->content);
        entity->length = static_cast<int>(buf->use);
        entity->content = xmlBufferDetach(buf);
        ret = 0;
    }
    xmlBufferFree(buf);
    return ret;
}

// The cursor is on the opening quote.
OSTREL2_API xmlChar *xmlParseEntityValue(xmlParserCtxt *ctxt, xmlChar **orig) {
    // Cleared first, so each early failure leaves the caller a NULL. Once decoding has been tried,
    // *orig holds the raw literal, to be freed by the caller, even if the returned value is NULL.
    if (orig != nullptr) *orig = nullptr;
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    const xmlChar quote = cur(ctxt);
    if (quote != '"' && quote != '\'') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_NOT_STARTED, nullptr);
        return nullptr;
    }
    const size_t maxLength = static_cast<size_t>(maxTextLength(ctxt));
    size_t size = 100;
    size_t len = 0;
    auto *buf = static_cast<xmlChar *>(xmlMallocAtomic(size));
    if (buf == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    ctxt->instate = XML_PARSER_ENTITY_VALUE;
    grow(ctxt);
    if (isHalted(ctxt)) {
        xmlFree(buf);
        return nullptr;
    }
    // Only a quote read from the input that held the opening one closes the value; the same
    // character from another input is plain text.
    xmlParserInput *const start = ctxt->input;
    xmlNextChar(ctxt);
    int l = 0;
    int c = currentChar(ctxt, &l);
    while (isXmlChar(c) && (c != quote || ctxt->input != start) && !isHalted(ctxt)) {
        // Leaves room for a four-byte character and the terminator: at size 100 the buffer doubles
        // once len reaches 95.
        if (len + 5 >= size) {
            if (size > SIZE_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                xmlFree(buf);
                return nullptr;
            }
            auto *tmp = static_cast<xmlChar *>(xmlRealloc(buf, size * 2));
            if (tmp == nullptr) {
                xmlErrMemory(ctxt, nullptr);
                xmlFree(buf);
                return nullptr;
            }
            buf = tmp;
            size *= 2;
        }
        len = static_cast<size_t>(copyChar(buf, static_cast<int>(len), c));
        // Tested after each character, so the text passes the maximum by a few bytes at most and
        // len can be cast to int.
        if (len > maxLength) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_ENTITY_NOT_FINISHED,
                                            "entity value too long\n");
            xmlFree(buf);
            return nullptr;
        }
        nextDecoded(ctxt, l);
        grow(ctxt);
        c = currentChar(ctxt, &l);
    }
    buf[len] = 0;
    if (isHalted(ctxt)) {
        xmlFree(buf);
        return nullptr;
    }
    // Reached when the input ended or a character not allowed in XML stopped the loop before the
    // closing quote.
    if (c != quote) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_NOT_FINISHED, nullptr);
        xmlFree(buf);
        return nullptr;
    }
    // The closing quote is consumed before the references are checked, so even a value rejected
    // for a bad reference leaves the cursor behind the literal.
    xmlNextChar(ctxt);
    // Looks at the raw literal, so faults in the text of referenced entities are left to the
    // decoding.
    if (!checkValueReferences(ctxt, buf)) {
        xmlFree(buf);
        return nullptr;
    }
    ctxt->depth++;
    // Expands parameter entities and character references but keeps general ones for the time of
    // use: "&#65;&b;" becomes "A&b;". The length is unlimited here because check = 1 charges each
    // expansion to the amplification guard.
    xmlChar *ret = decode(ctxt, buf, static_cast<int>(len), 2, 0, 0, 0, 1, 0);
    ctxt->depth--;
    if (orig != nullptr)
        *orig = buf;
    else
        xmlFree(buf);
    return ret;
}

}  // extern "C"
