// Document type declarations: the DOCTYPE itself, the internal and external
// subsets, conditional sections, parameter-entity references pushed as
// inputs, external identifiers and the NOTATION and ENTITY declarations.
// Declarations are not stored here: each becomes a SAX event.
#include <climits>
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/entities.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "parser/dtd_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"
#include <ostrel2/sax2.h>

using namespace ostrel2::grammar;
using ostrel2::parser::freeUnlessDict;
using ostrel2::parser::isHalted;
using ostrel2::parser::saturatingAdd;

namespace {

// Gates the declaration events: with disableSAX set the parsers below keep reading and checking
// but report nothing. Entity lookups through the handler test only for a null handler or callback,
// so they still run while events are off.
bool saxOn(const xmlParserCtxt *ctxt) { return ctxt->sax != nullptr && !ctxt->disableSAX; }

bool isQuote(xmlChar c) { return c == '"' || c == '\''; }

// Detects the character set of external markup from its first bytes.
void detectExternalEncoding(xmlParserCtxt *ctxt) {
    // A character set that is already known wins, and fewer than four bytes leave the input as it
    // is, because the detector is handed exactly four.
    if (ctxt->encoding == nullptr && ctxt->input->end - ctxt->input->cur >= 4) {
        xmlCharEncoding enc = xmlDetectCharEncoding(ctxt->input->cur, 4);
        // No recognised pattern means no switch. The bytes are then read as they stand until a
        // text declaration names an encoding.
        if (enc != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, enc);
    }
}

// Runs a declaration parser that starts at "<!" or "<?"; when it could not
// consume anything (a keyword that only looks like one), "<!" is stepped
// over so that the caller's loop reports what follows.
template <typename F>
void guardedDecl(xmlParserCtxt *ctxt, F parse) {
    // The loops over declarations rely on each pass moving the cursor. "<!NOTE" shows why:
    // xmlParseNotationDecl returns at once because the text is not "<!NOTATION", the cursor has
    // not moved, so two bytes are skipped and the loop meets "NOTE", which it rejects. Without the
    // skip it would dispatch the same "<!" forever.
    const xmlParserInput *in = ctxt->input;
    const xmlChar *at = in->cur;
    parse(ctxt);
    // The order of the tests matters: the input pointers are compared before in->cur is read,
    // since the parser may have left that stream and it must then not be dereferenced.
    if (!isHalted(ctxt) && ctxt->input == in && in->cur == at) skipBytes(ctxt, 2);
}

// Checks a system identifier of an entity declaration: 0 when usable.
int checkEntityURI(xmlParserCtxt *ctxt, const xmlChar *uri) {
    xmlURI *parsed = xmlParseURI(reinterpret_cast<const char *>(uri));
    // The two failures differ in weight: an unparsable URI goes out through reportErrorStr, while
    // a fragment, as in "a.ent#x", goes out through reportFatal. Both return -1, and the caller
    // decides whether the declaration is still announced.
    if (parsed == nullptr) {
        ostrel2::parser::reportErrorStr(ctxt, XML_ERR_INVALID_URI, "Invalid URI: %s\n", uri);
        return -1;
    }
    int ret = 0;
    if (parsed->fragment != nullptr) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_URI_FRAGMENT, nullptr);
        ret = -1;
    }
    xmlFreeURI(parsed);
    return ret;
}

}  // namespace

extern "C" {

// ---- external identifiers ---------------------------------------------------

// The cursor is on "SYSTEM", "PUBLIC" or something else (no identifier).
OSTREL2_API xmlChar *xmlParseExternalID(xmlParserCtxt *ctxt, xmlChar **publicID, int strict) {
    // Both results belong to the caller, who frees them. A null return does not by itself mean
    // failure: with no keyword nothing is reported and *publicID is null too, so callers look at
    // both values.
    if (ctxt == nullptr || ctxt->input == nullptr || publicID == nullptr) return nullptr;
    *publicID = nullptr;
    xmlChar *uri = nullptr;
    grow(ctxt);
    if (startsWith(ctxt, "SYSTEM")) {
        skipBytes(ctxt, 6);
        // A missing blank is reported but does not stop the read, so SYSTEM"a.dtd" still yields
        // its identifier.
        if (skipBlanks(ctxt) == 0)
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after 'SYSTEM'\n");
        uri = xmlParseSystemLiteral(ctxt);
        if (uri == nullptr) ostrel2::parser::reportFatal(ctxt, XML_ERR_URI_REQUIRED, nullptr);
    } else if (startsWith(ctxt, "PUBLIC")) {
        skipBytes(ctxt, 6);
        if (skipBlanks(ctxt) == 0)
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after 'PUBLIC'\n");
        *publicID = xmlParsePubidLiteral(ctxt);
        if (*publicID == nullptr) ostrel2::parser::reportFatal(ctxt, XML_ERR_PUBID_REQUIRED,
                                                               nullptr);
        // In strict mode a public identifier must be followed by a system literal, and its absence
        // is a fatal error. Otherwise the function returns null without complaint, leaving
        // *publicID set, unless a blank and then a quote follow. In that form the blanks are
        // already consumed.
        if (strict) {
            if (skipBlanks(ctxt) == 0)
                ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                                "Space required after the Public Identifier\n");
        } else {
            // A notation may name a public identifier alone.
            if (skipBlanks(ctxt) == 0 || !isQuote(cur(ctxt))) return nullptr;
        }
        uri = xmlParseSystemLiteral(ctxt);
        if (uri == nullptr) ostrel2::parser::reportFatal(ctxt, XML_ERR_URI_REQUIRED, nullptr);
    }
    return uri;
}

}  // extern "C"

// ---- parameter-entity references ------------------------------------------------

void ostrel2::dtd::parsePEReferenceWorker(xmlParserCtxt *ctxt) {
    // Steps over '%'. The returns for a missing name or semicolon come before the last line, so a
    // malformed reference does not set hasPErefs.
    xmlNextChar(ctxt);
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        parser::reportFatalMsg(ctxt, XML_ERR_PEREF_NO_NAME, "PEReference: no name\n");
        return;
    }
    if (xmlParserDebugEntities)
        xmlGenericError(xmlGenericErrorContext, "PEReference: %s\n", name);
    if (cur(ctxt) != ';') {
        parser::reportFatal(ctxt, XML_ERR_PEREF_SEMICOL_MISSING, nullptr);
        return;
    }
    xmlNextChar(ctxt);

    xmlEntity *ent = nullptr;
    if (ctxt->sax != nullptr && ctxt->sax->getParameterEntity != nullptr)
        ent = ctxt->sax->getParameterEntity(ctxt->userData, name);
    // The lookup is a callback and may have stopped the parser, so the result is not used before
    // this test.
    if (isHalted(ctxt)) return;

    if (ent == nullptr) {
        // An undeclared entity is fatal only when its declaration could not be hiding in something
        // unread: the document is standalone, or it has neither an external subset nor an earlier
        // reference. With both flags 0 and standalone not 1, the first unknown reference is fatal
        // and sets hasPErefs below, so a second one takes the milder branch.
        if (ctxt->standalone == 1 || (ctxt->hasExternalSubset == 0 && ctxt->hasPErefs == 0)) {
            parser::reportFatalStr(ctxt, XML_ERR_UNDECLARED_ENTITY,
                                   "PEReference: %%%s; not found\n",
                                   name);
        } else {
            if (ctxt->validate && ctxt->vctxt.error != nullptr)
                parser::reportValidity(ctxt, XML_WAR_UNDECLARED_ENTITY,
                                       "PEReference: %%%s; not found\n", name, nullptr);
            else
                parser::reportWarning(ctxt, XML_WAR_UNDECLARED_ENTITY,
                                      "PEReference: %%%s; not found\n", name);
            // Cleared whether the message went out as a validity error or as a warning, since the
            // document cannot be called valid either way.
            ctxt->valid = 0;
        }
    } else if (ent->etype != XML_INTERNAL_PARAMETER_ENTITY &&
               ent->etype != XML_EXTERNAL_PARAMETER_ENTITY) {
        parser::reportWarning(ctxt, XML_WAR_UNDECLARED_ENTITY,
                              "Internal: %%%s; is not a parameter entity\n", name);
    } else if (ent->etype == XML_INTERNAL_PARAMETER_ENTITY ||
               (ctxt->options & (XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                                 XML_PARSE_DTDVALID)) != 0 ||
               ctxt->replaceEntities != 0 || ctxt->validate != 0) {
        // The entity's text is still being read further down the input stack, so pushing it again
        // would recurse without end. The parser is halted rather than left to go on after the
        // error.
        if (ent->flags & XML_ENT_EXPANDING) {
            parser::reportFatal(ctxt, XML_ERR_ENTITY_LOOP, nullptr);
            xmlHaltParser(ctxt);
            return;
        }
        // The bytes read on the way to this reference, for the
        // amplification check of everything the entity produces.
        xmlParserInput *in = ctxt->input;
        // Bytes read in the current input are added only when they are source text: the document
        // itself, or an external entity not yet marked as parsed. From 4000 bytes consumed earlier
        // and a cursor 120 bytes past base, the new input starts with 4120 plus what its parent
        // inherited. Inside an internal entity only the inherited count is passed on. The sums
        // saturate instead of wrapping.
        unsigned long parentConsumed = in->parentConsumed;
        if (in->entity == nullptr || (in->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY &&
                                      (in->entity->flags & XML_ENT_PARSED) == 0)) {
            parentConsumed = saturatingAdd(parentConsumed, in->consumed);
            parentConsumed =
                saturatingAdd(parentConsumed, static_cast<unsigned long>(in->cur - in->base));
        }
        xmlParserInput *input = xmlNewEntityInputStream(ctxt, ent);
        if (input == nullptr) return;
        // Until the push succeeds the stream belongs to this function, so a failed push has to
        // free it here.
        if (xmlPushInput(ctxt, input) < 0) {
            xmlFreeInputStream(input);
            return;
        }
        // Set only after the push, as a failed push would otherwise leave the entity marked and
        // make its next reference look like a loop. The mark is still on when this function
        // returns, because the text is read afterwards by the caller's loop.
        ent->flags |= XML_ENT_EXPANDING;
        input->parentConsumed = parentConsumed;
        if (ent->etype == XML_EXTERNAL_PARAMETER_ENTITY) {
            // External text has its character set detected before the text declaration is matched,
            // since "<?xml" can only be recognised once the bytes are decoded. The grow comes
            // first so that the detector has its four bytes.
            grow(ctxt);
            if (isHalted(ctxt)) return;
            detectExternalEncoding(ctxt);
            // The blank after "<?xml" keeps a processing instruction such as "<?xml-stylesheet"
            // from being taken for a text declaration.
            if (startsWith(ctxt, "<?xml") && isBlankByte(nxt(ctxt, 5))) xmlParseTextDecl(ctxt);
        }
    }
    // Reached also for an undeclared name and for an external entity that no option allows to be
    // loaded. Such an entity is skipped without a message, but declarations may now be missing,
    // which softens later undeclared references.
    ctxt->hasPErefs = 1;
}

extern "C" {

OSTREL2_API void xmlParsePEReference(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || cur(ctxt) != '%') return;
    ostrel2::dtd::parsePEReferenceWorker(ctxt);
}

OSTREL2_API void xmlParserHandlePEReference(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // The parser state decides whether a '%' means anything here. Before, between and after the
    // DTD it is an error, and in the states not listed it is ordinary text.
    switch (ctxt->instate) {
    case XML_PARSER_EOF:
        ostrel2::parser::reportFatal(ctxt, XML_ERR_PEREF_AT_EOF, nullptr);
        return;
    case XML_PARSER_START:
    case XML_PARSER_MISC:
    case XML_PARSER_PROLOG:
        ostrel2::parser::reportFatal(ctxt, XML_ERR_PEREF_IN_PROLOG, nullptr);
        return;
    case XML_PARSER_EPILOG:
        ostrel2::parser::reportFatal(ctxt, XML_ERR_PEREF_IN_EPILOG, nullptr);
        return;
    case XML_PARSER_DTD: {
        // The document's own internal subset takes references only between
        // declarations, which its loop reads itself.
        if (ctxt->external == 0 && ctxt->inputNr == 1) return;
        // A '%' followed by a blank or by the end of the data is the marker in "<!ENTITY % name",
        // not a reference, and stays for the declaration parser.
        xmlChar next = nxt(ctxt, 1);
        if (next == 0 || isBlankByte(next)) return;
        xmlParsePEReference(ctxt);
        return;
    }
    default:
        return;
    }
}

// ---- the DOCTYPE and the subsets ----------------------------------------------

// The cursor is on "<!DOCTYPE".
OSTREL2_API void xmlParseDocTypeDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    skipBytes(ctxt, 9);
    if (skipBlanks(ctxt) == 0)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after 'DOCTYPE'\n");
    const xmlChar *name = xmlParseName(ctxt);
    // A missing name is reported and the rest is still read, so intSubName and the name given to
    // the handler can be null.
    if (name == nullptr)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "xmlParseDocTypeDecl : no DOCTYPE name !\n");
    else
        ostrel2::dtd::checkDeclaredQName(ctxt, name);
    ctxt->intSubName = name;
    skipBlanks(ctxt);

    xmlChar *publicID = nullptr;
    xmlChar *systemID = xmlParseExternalID(ctxt, &publicID, 1);
    // Either identifier counts as an external subset, even if it is never loaded.
    // parsePEReferenceWorker uses the flag to choose between an error and a warning for an
    // undeclared entity.
    if (systemID != nullptr || publicID != nullptr) ctxt->hasExternalSubset = 1;
    // Values from an earlier DOCTYPE are released before the fields are overwritten. From here the
    // context owns both strings: extSubURI holds the system identifier and extSubSystem the public
    // one. The handler below only borrows them.
    freeUnlessDict(ctxt, ctxt->extSubURI);
    freeUnlessDict(ctxt, ctxt->extSubSystem);
    ctxt->extSubURI = systemID;
    ctxt->extSubSystem = publicID;
    skipBlanks(ctxt);

    if (saxOn(ctxt) && ctxt->sax->internalSubset != nullptr)
        ctxt->sax->internalSubset(ctxt->userData, name, publicID, systemID);
    if (isHalted(ctxt)) return;
    // The cursor stays on '[' because xmlParseInternalSubset starts there. Without an internal
    // subset the closing '>' is consumed here instead, and one character is skipped even when it
    // was not '>'.
    if (cur(ctxt) == '[') return;
    if (cur(ctxt) != '>') ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCTYPE_NOT_FINISHED, nullptr);
    xmlNextChar(ctxt);
}

// The cursor is on '[' of the DOCTYPE (or on its '>').
OSTREL2_API void xmlParseInternalSubset(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    if (cur(ctxt) == '[') {
        // The stack depth at the '[' tells whose ']' is being seen. One that comes from the text
        // of a pushed parameter entity, at a greater depth, does not end the subset and is
        // rejected as bad markup.
        const int baseInputNr = ctxt->inputNr;
        ctxt->instate = XML_PARSER_DTD;
        xmlNextChar(ctxt);
        skipBlanks(ctxt);
        while (!isHalted(ctxt) && (cur(ctxt) != ']' || ctxt->inputNr > baseInputNr)) {
            // Conditional sections are accepted only in a pushed input that has a file name, that
            // is, not in the document's own subset. Elsewhere "<![" goes on to xmlParseMarkupDecl,
            // which steps over two bytes, and the '[' left behind ends in the error below.
            if (startsWith(ctxt, "<![") && ctxt->inputNr > 1 && ctxt->input->filename != nullptr) {
                xmlParseConditionalSections(ctxt);
            } else if (cur(ctxt) == '<' && (nxt(ctxt, 1) == '!' || nxt(ctxt, 1) == '?')) {
                xmlParseMarkupDecl(ctxt);
            } else if (cur(ctxt) == '%') {
                ostrel2::dtd::parsePEReferenceWorker(ctxt);
            } else {
                // The end of the data also lands here, since the loop condition does not test for
                // a 0 byte. Halting is what stops an unterminated subset from looping.
                ostrel2::parser::reportFatalMsg(
                    ctxt, XML_ERR_INTERNAL_ERROR,
                    "xmlParseInternalSubset: error detected in Markup declaration\n");
                xmlHaltParser(ctxt);
                return;
            }
            skipBlanks(ctxt);
            keepWindow(ctxt);
        }
        if (isHalted(ctxt)) return;
        if (cur(ctxt) == ']') {
            xmlNextChar(ctxt);
            skipBlanks(ctxt);
        }
    }
    if (isHalted(ctxt)) return;
    // Closes the DOCTYPE for both entries: after the ']' and its blanks, or directly when there
    // was no '['.
    if (cur(ctxt) != '>') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCTYPE_NOT_FINISHED, nullptr);
        return;
    }
    xmlNextChar(ctxt);
}

// The identifiers name the document's subset node, which the tree builder
// makes (see below).
OSTREL2_API void xmlParseExternalSubset(xmlParserCtxt *ctxt,
                                        [[maybe_unused]] const xmlChar *ExternalID,
                                        [[maybe_unused]] const xmlChar *SystemID) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    ostrel2::grammar::setupSAX2Mode(ctxt);
    grow(ctxt);
    detectExternalEncoding(ctxt);
    if (startsWith(ctxt, "<?xml")) {
        xmlParseTextDecl(ctxt);
        // With an encoding that cannot be decoded, everything after the declaration would be
        // misread, so the subset is abandoned.
        if (ctxt->errNo == XML_ERR_UNSUPPORTED_ENCODING) {
            xmlHaltParser(ctxt);
            return;
        }
    }
    // The document and its internal subset node belong to the tree
    // builder, which makes them when it stores the declarations.
    ctxt->instate = XML_PARSER_DTD;
    // Lifts the internal-subset restriction: xmlParserHandlePEReference ignores a reference while
    // this is 0 and a single input is on the stack, but in external markup references may also
    // stand inside declarations.
    ctxt->external = 1;
    skipBlanks(ctxt);
    // Here a 0 byte is the normal end, as an external subset has no closing bracket. Anything that
    // is neither a section nor "<!" or "<?" is fatal and halts.
    while (!isHalted(ctxt) && cur(ctxt) != 0) {
        if (startsWith(ctxt, "<![")) {
            xmlParseConditionalSections(ctxt);
        } else if (cur(ctxt) == '<' && (nxt(ctxt, 1) == '!' || nxt(ctxt, 1) == '?')) {
            xmlParseMarkupDecl(ctxt);
        } else {
            ostrel2::parser::reportFatal(ctxt, XML_ERR_EXT_SUBSET_NOT_FINISHED, nullptr);
            xmlHaltParser(ctxt);
            return;
        }
        skipBlanks(ctxt);
        keepWindow(ctxt);
    }
}

// The cursor is on "<!" or "<?".
OSTREL2_API void xmlParseMarkupDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    grow(ctxt);
    if (cur(ctxt) == '<') {
        if (nxt(ctxt, 1) == '!') {
            // One character picks the parser, and a second look is needed only for '-' and 'E':
            // "<!EL" leads to ELEMENT and "<!EN" to ENTITY. The full keyword is left to the chosen
            // parser, with guardedDecl covering a mismatch. The other cases skip "<!" directly, so
            // every branch moves the cursor.
            switch (nxt(ctxt, 2)) {
            case '-':
                if (nxt(ctxt, 3) == '-')
                    guardedDecl(ctxt, xmlParseComment);
                else
                    skipBytes(ctxt, 2);
                break;
            case 'A':
                guardedDecl(ctxt, xmlParseAttributeListDecl);
                break;
            case 'E':
                if (nxt(ctxt, 3) == 'L')
                    guardedDecl(ctxt, [](xmlParserCtxt *c) { xmlParseElementDecl(c); });
                else if (nxt(ctxt, 3) == 'N')
                    guardedDecl(ctxt, xmlParseEntityDecl);
                else
                    skipBytes(ctxt, 2);
                break;
            case 'N':
                guardedDecl(ctxt, xmlParseNotationDecl);
                break;
            default:
                skipBytes(ctxt, 2);
                break;
            }
        } else if (nxt(ctxt, 1) == '?') {
            guardedDecl(ctxt, xmlParsePI);
        }
    }
    // Declaration parsers change the state, as xmlParseEntityDecl does, and the subset loops
    // expect it back. A halted parser keeps its state, or it would seem to be running again.
    if (!isHalted(ctxt)) ctxt->instate = XML_PARSER_DTD;
}

// The cursor is on "<![".
OSTREL2_API void xmlParseConditionalSections(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    // A stack of the input ids on which the open INCLUDE sections began, nr deep. It takes the
    // place of recursion, so nesting in the input costs heap and not call stack.
    int *ids = nullptr;
    int nr = 0;
    int max = 0;
    while (!isHalted(ctxt)) {
        if (startsWith(ctxt, "<![")) {
            // Taken before the keyword is read, because the input can change between "<![" and '['
            // when a parameter entity supplies the keyword. Both delimiters have to come from this
            // same input.
            const int id = ctxt->input->id;
            skipBytes(ctxt, 3);
            skipBlanks(ctxt);
            if (startsWith(ctxt, "INCLUDE")) {
                skipBytes(ctxt, 7);
                skipBlanks(ctxt);
                if (cur(ctxt) != '[') {
                    ostrel2::parser::reportFatal(ctxt, XML_ERR_CONDSEC_INVALID, nullptr);
                    xmlHaltParser(ctxt);
                    break;
                }
                if (ctxt->input->id != id)
                    ostrel2::parser::reportFatalMsg(
                        ctxt, XML_ERR_ENTITY_BOUNDARY,
                        "All markup of the conditional section is not in the same entity\n");
                xmlNextChar(ctxt);
                // Capacity goes 4, 8, 16 and so on. The bound is checked before the realloc, and
                // ids is replaced only on success, so the old array can still be freed at the end.
                if (nr >= max) {
                    int newMax = max == 0 ? 4 : max * 2;
                    if (newMax > INT_MAX / 2) {
                        xmlErrMemory(ctxt, nullptr);
                        break;
                    }
                    auto *tmp = static_cast<int *>(
                        xmlRealloc(ids, static_cast<size_t>(newMax) * sizeof(int)));
                    if (tmp == nullptr) {
                        xmlErrMemory(ctxt, nullptr);
                        break;
                    }
                    ids = tmp;
                    max = newMax;
                }
                // Only INCLUDE sections are stacked, since their content is parsed by this loop.
                // An IGNORE section is consumed whole within its branch and leaves nr unchanged.
                ids[nr++] = id;
            } else if (startsWith(ctxt, "IGNORE")) {
                skipBytes(ctxt, 6);
                skipBlanks(ctxt);
                if (cur(ctxt) != '[') {
                    ostrel2::parser::reportFatal(ctxt, XML_ERR_CONDSEC_INVALID, nullptr);
                    xmlHaltParser(ctxt);
                    break;
                }
                if (ctxt->input->id != id)
                    ostrel2::parser::reportFatalMsg(
                        ctxt, XML_ERR_ENTITY_BOUNDARY,
                        "All markup of the conditional section is not in the same entity\n");
                xmlNextChar(ctxt);
                // Everything up to the matching "]]>" is skipped, nested
                // sections included.
                unsigned depth = 0;
                // For "a<![b]]>c]]>" depth goes to 1 at "<![", back to 0 at the first "]]>", and
                // the second one, met at depth 0, ends the loop with the cursor still on it.
                // Quotes and comments have no meaning here, so delimiters inside them count as
                // well.
                bool failed = false;
                while (cur(ctxt) != 0 && !isHalted(ctxt)) {
                    if (startsWith(ctxt, "<![")) {
                        if (depth == UINT_MAX) {
                            xmlErrMemory(ctxt, nullptr);
                            failed = true;
                            break;
                        }
                        depth++;
                        skipBytes(ctxt, 3);
                    } else if (startsWith(ctxt, "]]>")) {
                        if (depth == 0) break;
                        depth--;
                        skipBytes(ctxt, 3);
                    } else {
                        xmlNextChar(ctxt);
                    }
                }
                if (failed || isHalted(ctxt)) break;
                // The scan stops at a 0 byte or at the closing "]]>", and only the first means
                // that the section was never closed.
                if (cur(ctxt) == 0) {
                    ostrel2::parser::reportFatal(ctxt, XML_ERR_CONDSEC_NOT_FINISHED, nullptr);
                    break;
                }
                if (ctxt->input->id != id)
                    ostrel2::parser::reportFatalMsg(
                        ctxt, XML_ERR_ENTITY_BOUNDARY,
                        "All markup of the conditional section is not in the same entity\n");
                skipBytes(ctxt, 3);
            } else {
                ostrel2::parser::reportFatal(ctxt, XML_ERR_CONDSEC_INVALID_KEYWORD, nullptr);
                xmlHaltParser(ctxt);
                break;
            }
        } else if (nr > 0 && startsWith(ctxt, "]]>")) {
            // Pops the innermost INCLUDE. A close in a different input than its opening is
            // reported, but the section still counts as closed, so the nesting stays in step.
            nr--;
            if (ctxt->input->id != ids[nr])
                ostrel2::parser::reportFatalMsg(
                    ctxt, XML_ERR_ENTITY_BOUNDARY,
                    "All markup of the conditional section is not in the same entity\n");
            skipBytes(ctxt, 3);
        } else if (cur(ctxt) == '<' && (nxt(ctxt, 1) == '!' || nxt(ctxt, 1) == '?')) {
            xmlParseMarkupDecl(ctxt);
        } else {
            // Also reached when the data ends inside an open INCLUDE, since a 0 byte matches none
            // of the branches above.
            ostrel2::parser::reportFatal(ctxt, XML_ERR_EXT_SUBSET_NOT_FINISHED, nullptr);
            xmlHaltParser(ctxt);
            break;
        }
        // Back at the outermost level the function returns with the cursor just behind "]]>", and
        // the subset loop takes the next declaration. This covers a lone IGNORE section too, which
        // never raises nr.
        if (nr == 0) break;
        skipBlanks(ctxt);
        keepWindow(ctxt);
    }
    xmlFree(ids);
}

// ---- NOTATION and ENTITY declarations -----------------------------------------

// The cursor is on "<!NOTATION".
OSTREL2_API void xmlParseNotationDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || !startsWith(ctxt, "<!NOTATION")) return;
    const int id = ctxt->input->id;
    skipBytes(ctxt, 10);
    if (skipBlanks(ctxt) == 0) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after '<!NOTATION'\n");
        return;
    }
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_NOTATION_NOT_STARTED, nullptr);
        return;
    }
    // A namespace error only: the declaration is still read to its end and reported.
    if (xmlStrchr(name, ':') != nullptr)
        ostrel2::parser::reportNsError(ctxt, XML_NS_ERR_COLON,
                                       "colons are forbidden from notation names '%s'\n",
                                       name, nullptr, nullptr);
    if (skipBlanks(ctxt) == 0) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after the NOTATION name'\n");
        return;
    }
    xmlChar *publicID = nullptr;
    // Not strict, so <!NOTATION n PUBLIC "id"> is complete without a system identifier, and the
    // handler then gets null for it.
    xmlChar *systemID = xmlParseExternalID(ctxt, &publicID, 0);
    skipBlanks(ctxt);
    if (cur(ctxt) == '>') {
        // Ending in another entity than the one it began in is reported, but the notation is still
        // announced.
        if (ctxt->input->id != id)
            ostrel2::parser::reportEntityBoundary(ctxt, id, false,
                                                 "Notation declaration doesn't start and stop in the same entity\n");
        xmlNextChar(ctxt);
        if (saxOn(ctxt) && ctxt->sax->notationDecl != nullptr)
            ctxt->sax->notationDecl(ctxt->userData, name, publicID, systemID);
    } else {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_NOTATION_NOT_FINISHED, nullptr);
    }
    // The strings are freed once the event has returned, so a handler that keeps them needs its
    // own copies.
    xmlFree(systemID);
    xmlFree(publicID);
}

// The cursor is on "<!ENTITY".
OSTREL2_API void xmlParseEntityDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || !startsWith(ctxt, "<!ENTITY")) return;
    // Compared at the closing '>', so that a declaration begun in one entity and finished in
    // another is noticed.
    const int id = ctxt->input->id;
    skipBytes(ctxt, 8);
    if (skipBlanks(ctxt) == 0)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after '<!ENTITY'\n");
    bool isParameter = false;
    if (cur(ctxt) == '%') {
        xmlNextChar(ctxt);
        if (skipBlanks(ctxt) == 0)
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after '%'\n");
        isParameter = true;
    }
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "xmlParseEntityDecl: no name\n");
        return;
    }
    if (xmlStrchr(name, ':') != nullptr)
        ostrel2::parser::reportNsError(ctxt, XML_NS_ERR_COLON,
                                       "colons are forbidden from entities names '%s'\n",
                                       name, nullptr, nullptr);
    if (skipBlanks(ctxt) == 0)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after the entity name\n");
    // Nothing in this function sets the state back. xmlParseMarkupDecl does so after the call, and
    // the early returns above happen before the change.
    ctxt->instate = XML_PARSER_ENTITY_DECL;

    // Which of these get filled depends on the form: value and orig for a quoted literal, the
    // identifiers for an external entity. All four are released at the end, and null simply means
    // unused.
    xmlChar *value = nullptr;
    xmlChar *orig = nullptr;
    xmlChar *publicID = nullptr;
    xmlChar *systemID = nullptr;
    bool literal = false;

    if (isParameter) {
        if (isQuote(cur(ctxt))) {
            literal = true;
            value = xmlParseEntityValue(ctxt, &orig);
            // A parameter entity whose value could not be read is not announced. The general
            // branch below has no such test and passes a null value on.
            if (value != nullptr && saxOn(ctxt) && ctxt->sax->entityDecl != nullptr)
                ctxt->sax->entityDecl(ctxt->userData, name, XML_INTERNAL_PARAMETER_ENTITY,
                                      nullptr, nullptr, value);
        } else {
            systemID = xmlParseExternalID(ctxt, &publicID, 1);
            if (systemID == nullptr && publicID == nullptr)
                ostrel2::parser::reportFatal(ctxt, XML_ERR_VALUE_REQUIRED, nullptr);
            // An external parameter entity with an unusable URI is reported and then left
            // undeclared. For a general entity the result of the same check is ignored and the
            // event goes out regardless.
            if (systemID != nullptr && checkEntityURI(ctxt, systemID) == 0 && saxOn(ctxt) &&
                ctxt->sax->entityDecl != nullptr)
                ctxt->sax->entityDecl(ctxt->userData, name, XML_EXTERNAL_PARAMETER_ENTITY,
                                      publicID, systemID, nullptr);
        }
    } else if (isQuote(cur(ctxt))) {
        literal = true;
        value = xmlParseEntityValue(ctxt, &orig);
        if (saxOn(ctxt) && ctxt->sax->entityDecl != nullptr)
            ctxt->sax->entityDecl(ctxt->userData, name, XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                  nullptr, value);
        // Does not depend on saxOn, so internal entities are offered to the compatibility document
        // even when no handler takes the event. External ones are offered only when entities are
        // being replaced.
        if (!isHalted(ctxt))
            ostrel2::dtd::compatDocDeclare(ctxt, name, XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                           nullptr, value);
    } else {
        systemID = xmlParseExternalID(ctxt, &publicID, 1);
        if (systemID == nullptr && publicID == nullptr)
            ostrel2::parser::reportFatal(ctxt, XML_ERR_VALUE_REQUIRED, nullptr);
        if (systemID != nullptr) checkEntityURI(ctxt, systemID);
        // The blank is demanded only if something other than '>' follows the identifiers, so
        // SYSTEM "a.ent"> is accepted as it stands.
        if (cur(ctxt) != '>' && skipBlanks(ctxt) == 0)
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required before 'NDATA'\n");
        // NDATA makes the entity unparsed: it goes to a different event, together with its
        // notation name, and not to the compatibility document.
        if (startsWith(ctxt, "NDATA")) {
            skipBytes(ctxt, 5);
            if (skipBlanks(ctxt) == 0)
                ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                                "Space required after 'NDATA'\n");
            const xmlChar *notation = xmlParseName(ctxt);
            if (saxOn(ctxt) && ctxt->sax->unparsedEntityDecl != nullptr)
                ctxt->sax->unparsedEntityDecl(ctxt->userData, name, publicID, systemID, notation);
        } else {
            if (saxOn(ctxt) && ctxt->sax->entityDecl != nullptr)
                ctxt->sax->entityDecl(ctxt->userData, name, XML_EXTERNAL_GENERAL_PARSED_ENTITY,
                                      publicID, systemID, nullptr);
            if (ctxt->replaceEntities && !isHalted(ctxt))
                ostrel2::dtd::compatDocDeclare(ctxt, name, XML_EXTERNAL_GENERAL_PARSED_ENTITY,
                                               publicID,
                                               systemID, nullptr);
        }
    }

    if (!isHalted(ctxt)) {
        skipBlanks(ctxt);
        // Unlike a NOTATION, an unterminated ENTITY halts the parser. By then the event has
        // already been sent, since it does not wait for the '>'.
        if (cur(ctxt) != '>') {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_ENTITY_NOT_FINISHED,
                                            "xmlParseEntityDecl: entity %s not terminated\n", name);
            xmlHaltParser(ctxt);
        } else {
            if (ctxt->input->id != id)
                ostrel2::parser::reportEntityBoundary(ctxt, id, false,
                                                 "Entity declaration doesn't start and stop in the same entity\n");
            xmlNextChar(ctxt);
        }
    }

    // The record keeps the value as written, for serialisation.
    if (literal && orig != nullptr && !isHalted(ctxt)) {
        // The entity is looked up again because the event returns nothing. When the user data is
        // the context itself the parser's own lookup serves, otherwise the handler is asked.
        xmlEntity *ent = nullptr;
        if (isParameter) {
            if (ctxt->sax != nullptr && ctxt->sax->getParameterEntity != nullptr)
                ent = ctxt->sax->getParameterEntity(ctxt->userData, name);
        } else if (ctxt->userData == ctxt) {
            ent = ostrel2::parser::defaultGetEntity(ctxt, name);
        } else if (ctxt->sax != nullptr && ctxt->sax->getEntity != nullptr) {
            ent = ctxt->sax->getEntity(ctxt->userData, name);
        }
        // Ownership of orig moves to the entity, and clearing the local keeps the free below from
        // releasing it. When the name was declared before and already has its text, the first text
        // stays and this one is freed.
        if (ent != nullptr && ent->orig == nullptr) {
            ent->orig = orig;
            orig = nullptr;
        }
    }
    xmlFree(value);
    xmlFree(orig);
    xmlFree(systemID);
    xmlFree(publicID);
}

}  // extern "C"

// ---- loading the external subset ----------------------------------------------

void ostrel2::dtd::loadExternalSubsetWorker(xmlParserCtxt *ctxt, xmlParserInput *input,
                                            const xmlChar *ExternalID, const xmlChar *SystemID) {
    // The function owns input from the moment it is called, so even the early exit frees it.
    if (ctxt == nullptr || input == nullptr) {
        if (input != nullptr) xmlFreeInputStream(input);
        return;
    }
    // The outer input stack is saved as a whole and a new one put in its place, so that reading
    // the subset cannot pop or move the document's own inputs.
    xmlParserInput *oldInput = ctxt->input;
    const int oldInputNr = ctxt->inputNr;
    const int oldInputMax = ctxt->inputMax;
    xmlParserInput **oldInputTab = ctxt->inputTab;
    const int oldCharset = ctxt->charset;
    const xmlChar *oldEncoding = ctxt->encoding;
    const int oldProgressive = ctxt->progressive;

    auto restore = [&]() {
        // An encoding name picked up while reading the subset is released before the saved one
        // returns. The comparison keeps the saved name from being freed.
        if (ctxt->encoding != nullptr && ctxt->encoding != oldEncoding)
            freeUnlessDict(ctxt, ctxt->encoding);
        ctxt->input = oldInput;
        ctxt->inputNr = oldInputNr;
        ctxt->inputMax = oldInputMax;
        ctxt->inputTab = oldInputTab;
        ctxt->charset = oldCharset;
        ctxt->encoding = oldEncoding;
        ctxt->progressive = oldProgressive;
    };

    // Cleared so that detectExternalEncoding looks at the subset's own bytes. It does nothing
    // while an encoding is set, and the document's need not match the subset's.
    ctxt->encoding = nullptr;
    ctxt->progressive = 0;
    ctxt->inputTab = static_cast<xmlParserInput **>(xmlMalloc(5 * sizeof(xmlParserInput *)));
    // The null table is not left in the context: restore puts the old one back, so the document
    // can still be unwound after the memory error.
    if (ctxt->inputTab == nullptr) {
        xmlErrMemory(ctxt, "xmlSAX2ExternalSubset");
        xmlFreeInputStream(input);
        restore();
        return;
    }
    ctxt->inputNr = 0;
    ctxt->inputMax = 5;
    ctxt->input = nullptr;
    // On failure the stream was not taken over and is freed here. Control still reaches the
    // cleanup below, which a return at this point would skip.
    if (xmlPushInput(ctxt, input) < 0) {
        xmlFreeInputStream(input);
    } else {
        detectExternalEncoding(ctxt);
        if (input->filename == nullptr && SystemID != nullptr)
            input->filename = reinterpret_cast<const char *>(xmlCanonicPath(SystemID));
        // Positions start at 1 and base moves up to the cursor after detection, so the byte count
        // taken below begins at the subset's text and leaves out whatever detection had consumed.
        input->line = 1;
        input->col = 1;
        input->base = input->cur;
        input->free = nullptr;

        xmlParseExternalSubset(ctxt, ExternalID, SystemID);
        while (ctxt->inputNr > 1) xmlPopInput(ctxt);
        // Entities left open by an error have been popped, so what remains is the subset's own
        // stream, or nothing. Its size is the bytes in the window plus those already dropped from
        // it: 900 and 4096 give 4996, added to sizeentities for the amplification check.
        if (ctxt->inputNr > 0) {
            xmlParserInput *last = ctxt->input;
            unsigned long consumed = saturatingAdd(
                static_cast<unsigned long>(last->cur - last->base), last->consumed);
            ctxt->sizeentities = saturatingAdd(ctxt->sizeentities, consumed);
            xmlFreeInputStream(inputPop(ctxt));
        }
    }
    // Frees the table the context holds now, and does so before restore overwrites that pointer
    // with the document's table.
    xmlFree(ctxt->inputTab);
    restore();
    // A halt inside the subset emptied only the subset's inputs; the
    // document's must read as empty too.
    if (isHalted(ctxt)) xmlHaltParser(ctxt);
}
