// The streaming writer's document type declaration and the declarations
// of its internal subset.
#include <ostrel2/error.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "stream/writer_internal.h"

using namespace ostrel2;
using namespace ostrel2::writer;

namespace {

// Opens the internal subset when a declaration starts directly in the DTD:
// state 7 writes " [" (and "\n" with indentation); 8 and 0 need nothing.
// With allowEmpty an empty stack is accepted too. -1 for any other state.
int openSubset(xmlTextWriterPtr w, Out &o, bool allowEmpty, bool allowNone) noexcept {
    StackItem *p = front(w);
    // An empty stack means there is no DTD to hold the declaration. The entity start is the one
    // caller that passes allowEmpty, so an entity can be written on its own.
    if (p == nullptr) return allowEmpty ? 0 : -1;
    switch (p->state) {
    case kDTD:
        if (!o.str(" [")) return -1;
        if (w->indent && !o.str("\n")) return -1;
        // The state moves on only after both writes succeed. From then on the kDTDText case
        // answers, so a second declaration in the same DTD does not write " [" again.
        p->state = kDTDText;
        return 0;
    case kNone:
        return allowNone ? 0 : -1;
    case kDTDText: return 0;
    default: return -1;
    }
}

// The start of an element or attribute-list declaration.
int startDecl(xmlTextWriterPtr w, const xmlChar *name, int state, const char *keyword,
              const char *oom) noexcept {
    // The null test on the writer must come first, because nameFits reads the writer's output. A
    // name the output's encoding cannot hold is refused here, before the subset is opened or
    // anything is pushed.
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name)) return -1;
    Out o(w);
    // This has to run before the push, since it looks for the DTD at the front of the stack. The
    // characters it writes are counted in o, and its own result is only 0 or -1.
    if (openSubset(w, o, false, true) < 0) return -1;
    if (!push(w, name, state)) {
        report(w, XML_ERR_NO_MEMORY, oom);
        return -1;
    }
    // The new item already counts here: with the DTD and this declaration on the stack,
    // writeIndent gives one indent string. Called before the push it would give none.
    if (w->indent && !o.add(writeIndent(w))) return -1;
    if (!o.str(keyword) || !o.str(name)) return -1;
    return o.sum();
}

// ">" (and "\n" with indentation) and the pop, in the two given states.
int endDecl(xmlTextWriterPtr w, int first, int second) noexcept {
    if (w == nullptr) return -1;
    StackItem *p = front(w);
    // The two states are the declaration without content and with content. Any other front item is
    // refused, so a declaration cannot be closed past something still open inside it.
    if (p == nullptr || (p->state != first && p->state != second)) return -1;
    Out o(w);
    if (!o.str(">")) return -1;
    if (w->indent && !o.str("\n")) return -1;
    // The item goes only after the writes succeeded, so a failed write leaves the declaration on
    // the stack.
    pop(w);
    return o.sum();
}

}  // namespace

// Writes the DOCTYPE head and leaves a kDTD item open, without the closing ">". The " [" is left
// to the first declaration, so a DTD that gets none ends as <!DOCTYPE name>. The stack must be
// empty, and both identifiers are optional, but a public one needs a system one beside it.
int xmlTextWriterStartDTD(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *pubid,
                          const xmlChar *sysid) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name)) return -1;
    if (front(w) != nullptr) {
        report(w, XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartDTD : DTD allowed only in prolog!\n");
        return -1;
    }
    // A literal holding the quote character would end early.
    if (holdsQuote(w, pubid) || holdsQuote(w, sysid)) return -1;
    if (!push(w, name, kDTD)) {
        report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartDTD : out of memory!\n");
        return -1;
    }
    Out o(w);
    if (!o.str("<!DOCTYPE ") || !o.str(name)) return -1;
    // With indentation the external identifier starts on a line of its own; otherwise one space
    // separates it from the name.
    const char *sep = w->indent ? "\n" : " ";
    if (pubid != nullptr) {
        if (sysid == nullptr) {
            report(w, XML_ERR_INTERNAL_ERROR,
                   "xmlTextWriterStartDTD : system identifier needed!\n");
            return -1;
        }
        if (!o.str(sep) || !o.str("PUBLIC ") || !literal(o, pubid)) return -1;
        // The seven spaces equal the length of "PUBLIC ", which puts the system literal right
        // below the public one.
        if (!o.str(w->indent ? "\n       " : " ") || !literal(o, sysid)) return -1;
    } else if (sysid != nullptr) {
        if (!o.str(sep) || !o.str("SYSTEM ") || !literal(o, sysid)) return -1;
    }
    return o.sum();
}

// Closes whatever declarations are still open and then the DTD, and returns the characters written
// by all of these steps. With an element declaration open in a DTD, the first round writes ">" and
// pops it, and the second finds kDTDText and writes "]>". An empty stack gives 0, not -1.
int xmlTextWriterEndDTD(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    Out o(w);
    // One round per open declaration, front first, down to the DTD itself.
    for (bool more = true; more;) {
        StackItem *p = front(w);
        if (p == nullptr) break;
        int rc = 0;
        switch (p->state) {
        // kDTDText means " [" was written, so "]" must come before the shared ">". In kDTD no
        // subset was opened and ">" alone is right.
        case kDTDText:
            if (!o.str("]")) return -1;
            [[fallthrough]];
        case kDTD:
            if (!o.str(">")) return -1;
            if (w->indent && !o.str("\n")) return -1;
            pop(w);
            break;
        case kDTDElem:
        case kDTDElemText: rc = xmlTextWriterEndDTDElement(w); break;
        case kDTDAttl:
        case kDTDAttlText: rc = xmlTextWriterEndDTDAttlist(w); break;
        case kDTDEnty:
        case kDTDEntyText:
        case kDTDPEnt: rc = xmlTextWriterEndDTDEntity(w); break;
        case kComment: rc = xmlTextWriterEndComment(w); break;
        // An item of another kind stops the loop without an error: it stays open, and the count so
        // far is returned.
        default: more = false; break;
        }
        // The loop relies on each end operation popping its item when it succeeds. A -1 has to
        // leave at once, since the same item would still be at the front in the next round.
        if (!o.add(rc)) return -1;
    }
    return o.sum();
}

// The whole DTD in one call: start, optional subset text, end. A null subset skips the middle
// step, so the DTD closes with ">" and no brackets.
int xmlTextWriterWriteDTD(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *pubid,
                          const xmlChar *sysid, const xmlChar *subset) {
    Out o(w);
    // A null writer is caught in this call; until then o merely stores the pointer.
    if (!o.add(xmlTextWriterStartDTD(w, name, pubid, sysid))) return -1;
    if (subset != nullptr && !o.add(xmlTextWriterWriteString(w, subset))) return -1;
    if (!o.add(xmlTextWriterEndDTD(w))) return -1;
    return o.sum();
}

// Must be called inside an open DTD, as startDecl does not accept an empty stack. The declaration
// stays open for its content until xmlTextWriterEndDTDElement.
int xmlTextWriterStartDTDElement(xmlTextWriterPtr w, const xmlChar *name) {
    return startDecl(w, name, kDTDElem, "<!ELEMENT ",
                     "xmlTextWriterStartDTDElement : out of memory!\n");
}

int xmlTextWriterEndDTDElement(xmlTextWriterPtr w) {
    return endDecl(w, kDTDElem, kDTDElemText);
}

// Null content is refused before the start, so that no declaration is left open for it. An empty
// string does pass.
int xmlTextWriterWriteDTDElement(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *content) {
    if (content == nullptr) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartDTDElement(w, name))) return -1;
    if (!o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndDTDElement(w))) return -1;
    return o.sum();
}

// Works as the element start does, but with its own state, so that only the attribute-list end can
// close it.
int xmlTextWriterStartDTDAttlist(xmlTextWriterPtr w, const xmlChar *name) {
    return startDecl(w, name, kDTDAttl, "<!ATTLIST ",
                     "xmlTextWriterStartDTDAttlist : out of memory!\n");
}

int xmlTextWriterEndDTDAttlist(xmlTextWriterPtr w) {
    return endDecl(w, kDTDAttl, kDTDAttlText);
}

// The same three steps as for an element declaration. If one fails, the later ones are not tried
// and what was already written stays in the output.
int xmlTextWriterWriteDTDAttlist(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *content) {
    if (content == nullptr) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartDTDAttlist(w, name))) return -1;
    if (!o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndDTDAttlist(w))) return -1;
    return o.sum();
}

// Does not go through startDecl because an entity may also start with nothing open. A nonzero pe
// makes it a parameter entity, which has its own state and a "% " before the name, as in <!ENTITY
// % name. No quote is written yet, since the next step may be either a value or external
// identifiers.
int xmlTextWriterStartDTDEntity(xmlTextWriterPtr w, int pe, const xmlChar *name) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name)) return -1;
    Out o(w);
    if (openSubset(w, o, true, true) < 0) return -1;
    if (!push(w, name, pe != 0 ? kDTDPEnt : kDTDEnty)) {
        errMemory(XML_FROM_WRITER, nullptr, nullptr, XML_ERR_FATAL, w->parser);
        return -1;
    }
    // For an entity started on an empty stack the pushed item is the only one, so no indent string
    // is written.
    if (w->indent && !o.add(writeIndent(w))) return -1;
    if (!o.str("<!ENTITY ")) return -1;
    if (pe != 0 && !o.str("% ")) return -1;
    if (!o.str(name)) return -1;
    return o.sum();
}

int xmlTextWriterEndDTDEntity(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    StackItem *p = front(w);
    if (p == nullptr) return -1;
    Out o(w);
    switch (p->state) {
    // Only an entity whose value text was begun has a quote to close. In the other two states the
    // identifiers, if there are any, were written with their own quotes and ">" is enough.
    case kDTDEntyText:
        if (!o.quote()) return -1;
        [[fallthrough]];
    case kDTDEnty:
    case kDTDPEnt:
        if (!o.str(">")) return -1;
        break;
    default: return -1;
    }
    if (w->indent && !o.str("\n")) return -1;
    pop(w);
    return o.sum();
}

// Writes an entity with its value given as text, through the start, string and end operations.
// Whether the name can be encoded is checked by the start.
int xmlTextWriterWriteDTDInternalEntity(xmlTextWriterPtr w, int pe, const xmlChar *name,
                                        const xmlChar *content) {
    if (w == nullptr || name == nullptr || name[0] == 0 || content == nullptr) return -1;
    // The value stands between quotes, so one holding the quote character in use would end early.
    // Checking it before the start keeps the entity from being left half written.
    if (holdsQuote(w, content)) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartDTDEntity(w, pe, name))) return -1;
    if (!o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndDTDEntity(w))) return -1;
    return o.sum();
}

// Writes the identifiers of an entity that is started but has no value yet. It leaves the state as
// it is, so the entity's end adds only ">". The results look like PUBLIC "p" "s" or SYSTEM "s",
// each with a space in front, and NDATA with the notation name may follow.
int xmlTextWriterWriteDTDExternalEntityContents(xmlTextWriterPtr w, const xmlChar *pubid,
                                                const xmlChar *sysid, const xmlChar *ndataid) {
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterWriteDTDExternalEntityContents: xmlTextWriterPtr invalid!\n");
        return -1;
    }
    // An empty stack reads as kNone and is refused like any other wrong state.
    int state = frontState(w);
    if (state != kDTDEnty && state != kDTDPEnt) {
        report(w, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterWriteDTDExternalEntityContents: you must call "
               "xmlTextWriterStartDTDEntity before the call to this function!\n");
        return -1;
    }
    // In XML, NDATA marks an unparsed general entity; a parameter entity has no such form.
    if (ndataid != nullptr && state == kDTDPEnt) {
        report(w, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterWriteDTDExternalEntityContents: notation not allowed with "
               "parameter entities!\n");
        return -1;
    }
    if (pubid != nullptr && sysid == nullptr) {
        report(w, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterWriteDTDExternalEntityContents: system identifier needed!\n");
        return -1;
    }
    if (holdsQuote(w, pubid) || holdsQuote(w, sysid)) return -1;
    Out o(w);
    if (pubid != nullptr && (!o.str(" PUBLIC ") || !literal(o, pubid))) return -1;
    if (sysid != nullptr) {
        // The keyword has no space after it because the next line writes one in both cases,
        // whether after SYSTEM or after the public literal.
        if (pubid == nullptr && !o.str(" SYSTEM")) return -1;
        if (!o.str(" ") || !literal(o, sysid)) return -1;
    }
    if (ndataid != nullptr && (!o.str(" NDATA ") || !o.str(ndataid))) return -1;
    return o.sum();
}

// Writes a complete external entity; at least one identifier must be given.
int xmlTextWriterWriteDTDExternalEntity(xmlTextWriterPtr w, int pe, const xmlChar *name,
                                        const xmlChar *pubid, const xmlChar *sysid,
                                        const xmlChar *ndataid) {
    if (w == nullptr || (pubid == nullptr && sysid == nullptr)) return -1;
    // The contents step makes the notation and quote checks too, but by then the entity would be
    // open. Made here, they refuse the call before any output.
    if (pe != 0 && ndataid != nullptr) return -1;
    if (holdsQuote(w, pubid) || holdsQuote(w, sysid)) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartDTDEntity(w, pe, name))) return -1;
    if (!o.add(xmlTextWriterWriteDTDExternalEntityContents(w, pubid, sysid, ndataid))) return -1;
    if (!o.add(xmlTextWriterEndDTDEntity(w))) return -1;
    return o.sum();
}

// Chooses the form by the identifiers: with neither of them the content becomes an internal
// entity, with at least one the entity is external and the content is not used. A null writer is
// refused by whichever operation is called.
int xmlTextWriterWriteDTDEntity(xmlTextWriterPtr w, int pe, const xmlChar *name,
                                const xmlChar *pubid, const xmlChar *sysid,
                                const xmlChar *ndataid, const xmlChar *content) {
    if (content == nullptr && pubid == nullptr && sysid == nullptr) return -1;
    if (pe != 0 && ndataid != nullptr) return -1;
    if (pubid == nullptr && sysid == nullptr)
        return xmlTextWriterWriteDTDInternalEntity(w, pe, name, content);
    return xmlTextWriterWriteDTDExternalEntity(w, pe, name, pubid, sysid, ndataid);
}

// Writes the whole declaration at once and pushes nothing, so the DTD stays at the front and there
// is no matching end operation.
int xmlTextWriterWriteDTDNotation(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *pubid,
                                  const xmlChar *sysid) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name)) return -1;
    if (holdsQuote(w, pubid) || holdsQuote(w, sysid)) return -1;
    Out o(w);
    // Both flags are false: a notation needs a DTD at the front, with its subset open or not yet
    // open.
    if (openSubset(w, o, false, false) < 0) return -1;
    if (w->indent && !o.add(writeIndent(w))) return -1;
    if (!o.str("<!NOTATION ") || !o.str(name)) return -1;
    // A public identifier may stand alone here, as XML allows for notations: <!NOTATION n PUBLIC
    // "p">.
    if (pubid != nullptr && (!o.str(" PUBLIC ") || !literal(o, pubid))) return -1;
    if (sysid != nullptr) {
        if (pubid == nullptr && !o.str(" SYSTEM")) return -1;
        if (!o.str(" ") || !literal(o, sysid)) return -1;
    }
    if (!o.str(">")) return -1;
    return o.sum();
}

// The formatted text becomes the internal subset. The lambda may capture by reference because it
// is called before formatted returns, and the text is freed after it, whatever its result.
int xmlTextWriterWriteVFormatDTD(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *pubid,
                                 const xmlChar *sysid, const char *format, va_list ap) {
    return formatted(w, format, ap, [&](const xmlChar *t) {
        return xmlTextWriterWriteDTD(w, name, pubid, sysid, t);
    });
}
// The va_list is opened and closed here; the V variant only consumes it, so a caller of that one
// has to call va_end itself.
int xmlTextWriterWriteFormatDTD(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *pubid,
                                const xmlChar *sysid, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatDTD(w, name, pubid, sysid, format, ap);
    va_end(ap);
    return rc;
}

// A null format or a failed formatting gives -1 before the declaration is started.
int xmlTextWriterWriteVFormatDTDElement(xmlTextWriterPtr w, const xmlChar *name,
                                        const char *format, va_list ap) {
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWriteDTDElement(w, name, t); });
}
int xmlTextWriterWriteFormatDTDElement(xmlTextWriterPtr w, const xmlChar *name,
                                       const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatDTDElement(w, name, format, ap);
    va_end(ap);
    return rc;
}

int xmlTextWriterWriteVFormatDTDAttlist(xmlTextWriterPtr w, const xmlChar *name,
                                        const char *format, va_list ap) {
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWriteDTDAttlist(w, name, t); });
}
int xmlTextWriterWriteFormatDTDAttlist(xmlTextWriterPtr w, const xmlChar *name,
                                       const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatDTDAttlist(w, name, format, ap);
    va_end(ap);
    return rc;
}

// The quote check applies to the finished text, so a quote brought in by an argument is refused
// just like one in the format.
int xmlTextWriterWriteVFormatDTDInternalEntity(xmlTextWriterPtr w, int pe, const xmlChar *name,
                                               const char *format, va_list ap) {
    return formatted(w, format, ap, [&](const xmlChar *t) {
        return xmlTextWriterWriteDTDInternalEntity(w, pe, name, t);
    });
}
int xmlTextWriterWriteFormatDTDInternalEntity(xmlTextWriterPtr w, int pe, const xmlChar *name,
                                              const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatDTDInternalEntity(w, pe, name, format, ap);
    va_end(ap);
    return rc;
}
