// The streaming writer's documents, elements, attributes, text and raw
// output, and the formatting of the formatted variants.
#include <cstdio>
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/strings.h>

#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "stream/writer_internal.h"

using namespace ostrel2;
using namespace ostrel2::writer;

namespace {

// "xmlns" or "xmlns:" and the prefix; NULL when the copy fails.
xmlChar *declName(const xmlChar *prefix) noexcept {
    xmlChar *s = xmlStrdup(asXml("xmlns"));
    if (s == nullptr || prefix == nullptr) return s;
    s = xmlStrcat(s, asXml(":"));
    return s == nullptr ? nullptr : xmlStrcat(s, prefix);
}

// The prefix, ":" and the local name, or the local name alone.
xmlChar *qualified(const xmlChar *prefix, const xmlChar *name) noexcept {
    if (prefix == nullptr) return xmlStrdup(name);
    xmlChar *s = xmlStrdup(prefix);
    if (s != nullptr) s = xmlStrcat(s, asXml(":"));
    if (s != nullptr) s = xmlStrcat(s, name);
    return s;
}

// Queues a declaration for the element now in front, which must already be on the stack. The list
// takes over attrName only when this returns true; on false the caller still frees it. The URI is
// copied.
bool pushNs(xmlTextWriterPtr w, xmlChar *attrName, const xmlChar *uri) noexcept {
    auto *ns = static_cast<NsItem *>(xmlMalloc(sizeof(NsItem)));
    if (ns == nullptr) return false;
    ns->attrName = attrName;
    ns->uri = xmlStrdup(uri);
    ns->owner = frontLink(w);
    if (ns->uri == nullptr || xmlListPushFront(w->nsStack, ns) == 0) {
        xmlFree(ns->uri);
        xmlFree(ns);
        return false;
    }
    return true;
}

// The bytes the flush could not hand to a sink stay, in order, when the
// encoded-output buffer is dropped.
bool keepEncoded(xmlOutputBufferPtr out) noexcept {
    if (out->conv == nullptr) return true;
    std::size_t use = xmlBufUse(out->conv);
    bool ok = true;
    if (use > 0) {
        // The leftover is appended to the plain buffer. If that fails, conv stays in place and its
        // bytes are not lost.
        ok = use <= 0x7fffffff && out->buffer != nullptr &&
             xmlBufAdd(out->buffer, xmlBufContent(out->conv), static_cast<int>(use)) == 0;
    }
    if (ok) {
        xmlBufFree(out->conv);
        out->conv = nullptr;
    }
    return ok;
}

}  // namespace

// Writes the XML declaration and switches the output to the requested encoding, in that order of
// effect: flush, change of encoder, then the declaration through the new encoder. It is refused
// while any construct is open. The handler is looked up before anything is changed, so an unknown
// encoding leaves the output as it was.
int xmlTextWriterStartDocument(xmlTextWriterPtr w, const char *version, const char *encoding,
                               const char *standalone) {
    if (w == nullptr || w->output == nullptr) {
        report(w, XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartDocument : invalid writer!\n");
        return -1;
    }
    if (front(w) != nullptr) {
        report(w, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterStartDocument : not allowed in this context!\n");
        return -1;
    }
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (encoding != nullptr) {
        handler = xmlFindCharEncodingHandler(encoding);
        if (handler == nullptr) {
            report(w, XML_ERR_UNSUPPORTED_ENCODING,
                   "xmlTextWriterStartDocument : unsupported encoding\n");
            return -1;
        }
    }
    xmlOutputBufferPtr out = w->output;
    xmlCharEncodingHandlerPtr old = out->encoder;
    if (old != nullptr || handler != nullptr) {
        // What was written so far leaves through the encoder it was
        // written for, before that encoder is replaced or dropped.
        if (xmlOutputBufferFlush(out) < 0) {
            // The lookup may return the very handler already in use; closing it here would take it
            // from the output.
            if (handler != old) xmlCharEncCloseFunc(handler);
            return -1;
        }
    }
    if (handler != nullptr) {
        // The buffer for encoded bytes is made only once and is used again if a later call changes
        // the encoder.
        if (out->conv == nullptr) {
            out->conv = xmlBufCreateSize(4000);
            if (out->conv == nullptr) {
                if (handler != old) xmlCharEncCloseFunc(handler);
                errMemory(XML_FROM_WRITER, "xmlTextWriterStartDocument");
                return -1;
            }
        }
        out->encoder = handler;
        encoding::charEncOutput(out, 1);
        if (w->scratchDoc->encoding == nullptr)
            w->scratchDoc->encoding = xmlStrdup(asXml(handler->name));
    } else if (old != nullptr) {
        // Without a requested encoding the encoder is dropped, but only after its pending bytes
        // have been moved.
        if (!keepEncoded(out)) return -1;
        out->encoder = nullptr;
    }
    // The old encoder is closed last, when the output no longer refers to it.
    if (old != nullptr && old != handler) xmlCharEncCloseFunc(old);

    Out o(w);
    if (!o.str("<?xml version=") || !o.quote() ||
        !o.str(version != nullptr ? version : "1.0") || !o.quote())
        return -1;
    // The name comes from the encoder in place, not from the argument, so an alias is written
    // under the handler's own name. Without an encoder the attribute is left out.
    if (out->encoder != nullptr) {
        if (!o.str(" encoding=") || !o.quote() || !o.str(out->encoder->name) || !o.quote())
            return -1;
    }
    if (standalone != nullptr) {
        if (!o.str(" standalone=") || !o.quote() || !o.str(standalone) || !o.quote()) return -1;
    }
    if (!o.str("?>\n")) return -1;
    return o.sum();
}

// Ends all open constructs from the innermost outwards, then flushes. Each step is expected to pop
// the front item; a step that fails gives -1 and stops the loop, which would otherwise meet the
// same item again.
int xmlTextWriterEndDocument(xmlTextWriterPtr w) {
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlTextWriterEndDocument : invalid writer!\n");
        return -1;
    }
    Out o(w);
    // Each round ends the front construct: a loop, not a descent.
    for (StackItem *p = front(w); p != nullptr; p = front(w)) {
        int rc = -1;
        switch (p->state) {
        case kName:
        case kAttribute:
        case kText: rc = endTag(w, false); break;
        case kPI:
        case kPIText: rc = xmlTextWriterEndPI(w); break;
        case kCData: rc = xmlTextWriterEndCDATA(w); break;
        // Whichever DTD construct is in front, xmlTextWriterEndDTD is given the work of closing
        // it.
        case kDTD:
        case kDTDText:
        case kDTDElem:
        case kDTDElemText:
        case kDTDAttl:
        case kDTDAttlText:
        case kDTDEnty:
        case kDTDEntyText:
        case kDTDPEnt: rc = xmlTextWriterEndDTD(w); break;
        case kComment: rc = xmlTextWriterEndComment(w); break;
        default: break;
        }
        if (!o.add(rc)) return -1;
    }
    // With indentation on, the last end tag has already written its newline.
    if (!w->indent && !o.str("\n")) return -1;
    if (!o.add(xmlTextWriterFlush(w))) return -1;
    return o.sum();
}

// Opens a start tag and leaves it open, so that attributes and declarations can follow. If the
// parent's own start tag is still open it is finished first. With indentation, starting a and then
// b gives <a>, a newline, one indent string and <b. Inside a processing instruction the call
// fails.
int xmlTextWriterStartElement(xmlTextWriterPtr w, const xmlChar *name) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name)) return -1;
    Out o(w);
    StackItem *p = front(w);
    if (p != nullptr) {
        switch (p->state) {
        case kAttribute:
        case kName:
            if (!o.add(closeStartTag(w, p))) return -1;
            if (w->indent && !o.str("\n")) return -1;
            break;
        case kPI:
        case kPIText: return -1;
        default: break;
        }
    }
    // The push comes before writeIndent, which counts the new element and leaves it out again: a
    // root element gets no indent.
    if (!push(w, name, kName)) {
        report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartElement : out of memory!\n");
        return -1;
    }
    if (w->indent && !o.add(writeIndent(w))) return -1;
    if (!o.str("<") || !o.str(name)) return -1;
    return o.sum();
}

// The element is stacked under its full name, so the end tag repeats the prefix. For prefix a,
// name b and urn:x, <a:b is written now, while xmlns:a="urn:x" waits on the list until the start
// tag is closed, after the attributes.
int xmlTextWriterStartElementNS(xmlTextWriterPtr w, const xmlChar *prefix, const xmlChar *name,
                                const xmlChar *namespaceURI) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name) ||
        !nameFits(w, prefix))
        return -1;
    xmlChar *qname = qualified(prefix, name);
    if (qname == nullptr) {
        report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartElementNS : out of memory!\n");
        return -1;
    }
    int count = xmlTextWriterStartElement(w, qname);
    xmlFree(qname);
    if (count < 0) return -1;
    // This must follow the start of the element: by then the parent's waiting declarations have
    // been written, and the front link that pushNs records is the new element.
    if (namespaceURI != nullptr) {
        xmlChar *attrName = declName(prefix);
        if (attrName == nullptr || !pushNs(w, attrName, namespaceURI)) {
            // pushNs did not take the name, so it is freed here.
            xmlFree(attrName);
            report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartElementNS : out of memory!\n");
            return -1;
        }
    }
    return count;
}

// Ends the element in front and pops it. If its start tag is still open, an attribute is closed
// and the declarations are written before the tag ends, as <a></a> with full set and <a/> without.
// An element with content gets a normal end tag either way. Any other kind of construct gives -1.
int ostrel2::writer::endTag(xmlTextWriterPtr w, bool full) noexcept {
    StackItem *p = front(w);
    if (p == nullptr) {
        // With no element open, waiting declarations have no start tag to go to.
        xmlListClear(w->nsStack);
        return -1;
    }
    Out o(w);
    switch (p->state) {
    case kAttribute:
        if (!o.quote()) {
            xmlListClear(w->nsStack);
            return -1;
        }
        p->state = kName;
        [[fallthrough]];
    case kName:
        if (!o.add(nsFlush(w))) return -1;
        if (full) {
            w->doIndent = 1;
            if (!o.str("></") || !o.str(p->name) || !o.str(">")) return -1;
        } else {
            if (w->indent) w->doIndent = 1;
            if (!o.str("/>")) return -1;
        }
        break;
    case kText:
        // doIndent is 0 when text was the last thing written, so the end tag stays on the line of
        // that text. It is then set again for the parent: a holding b with the text t gives <a>,
        // then an indented <b>t</b>, then </a> on a line of its own.
        if (w->indent && w->doIndent && !o.add(writeIndent(w))) return -1;
        w->doIndent = 1;
        if (!o.str("</") || !o.str(p->name) || !o.str(">")) return -1;
        break;
    default: return -1;
    }
    if (w->indent && !o.str("\n")) return -1;
    // Popped only now, since writeIndent counts this element and the end tag needs its name.
    pop(w);
    return o.sum();
}

// Writes the short form <a/> if the element has received no content.
int xmlTextWriterEndElement(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    return endTag(w, false);
}

// Writes a separate end tag even for an element without content.
int xmlTextWriterFullEndElement(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    return endTag(w, true);
}

// NULL and empty content differ. With NULL no text is written and the result is <a/>. An empty
// string still passes through contentPrelude, which closes the start tag, so the result is
// <a></a>.
int xmlTextWriterWriteElement(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *content) {
    Out o(w);
    if (!o.add(xmlTextWriterStartElement(w, name))) return -1;
    if (content != nullptr && !o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndElement(w))) return -1;
    return o.sum();
}

// Works like xmlTextWriterWriteElement, with the declaration written when the content or the end
// tag closes the start tag.
int xmlTextWriterWriteElementNS(xmlTextWriterPtr w, const xmlChar *prefix, const xmlChar *name,
                                const xmlChar *namespaceURI, const xmlChar *content) {
    if (w == nullptr || name == nullptr || name[0] == 0) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartElementNS(w, prefix, name, namespaceURI))) return -1;
    if (content != nullptr && !o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndElement(w))) return -1;
    return o.sum();
}

// Works only while the start tag of the front element is open; once content has been written it
// gives -1. An attribute still open is ended first, so calls may follow each other directly. The
// value is then written by xmlTextWriterWriteString.
int xmlTextWriterStartAttribute(xmlTextWriterPtr w, const xmlChar *name) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name)) return -1;
    StackItem *p = front(w);
    if (p == nullptr) return -1;
    Out o(w);
    if (p->state == kAttribute) {
        if (!o.add(xmlTextWriterEndAttribute(w))) return -1;
    } else if (p->state != kName) {
        return -1;
    }
    if (!o.str(" ") || !o.str(name) || !o.str("=") || !o.quote()) return -1;
    // From here on xmlTextWriterWriteString escapes its text as an attribute value.
    p->state = kAttribute;
    return o.sum();
}

// Queues the namespace declaration, if one is needed, and opens the prefixed attribute. A prefix
// already declared on this element with the same URI is used again; with another URI the call
// fails, since one start tag cannot bind a prefix twice. If a is bound to urn:x, asking for a with
// urn:y gives -1.
int xmlTextWriterStartAttributeNS(xmlTextWriterPtr w, const xmlChar *prefix, const xmlChar *name,
                                  const xmlChar *namespaceURI) {
    if (w == nullptr || name == nullptr || name[0] == 0 || !nameFits(w, name) ||
        !nameFits(w, prefix))
        return -1;
    // The declaration belongs to a start tag that takes the attribute.
    int state = frontState(w);
    if (state != kName && state != kAttribute) return -1;
    bool pushed = false;
    if (namespaceURI != nullptr) {
        xmlChar *attrName = declName(prefix);
        if (attrName == nullptr) {
            report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartAttributeNS : out of memory!\n");
            return -1;
        }
        // The search key needs no URI, because compareNsItems looks only at the attribute name and
        // the owner. The same prefix waiting for another element would not match.
        NsItem key{attrName, nullptr, frontLink(w)};
        auto *found = static_cast<NsItem *>(xmlListSearch(w->nsStack, &key));
        if (found != nullptr) {
            xmlFree(attrName);
            if (!xmlStrEqual(found->uri, namespaceURI)) return -1;
        } else {
            if (!pushNs(w, attrName, namespaceURI)) {
                xmlFree(attrName);
                report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartAttributeNS : out of memory!\n");
                return -1;
            }
            pushed = true;
        }
    }
    xmlChar *qname = qualified(prefix, name);
    int count = qname != nullptr ? xmlTextWriterStartAttribute(w, qname) : -1;
    if (qname == nullptr)
        report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartAttributeNS : out of memory!\n");
    xmlFree(qname);
    // Only a declaration added by this call is taken back. It is still the front item, as opening
    // an attribute does not touch the list.
    if (count < 0 && pushed) xmlListPopFront(w->nsStack);
    return count;
}

// Returns to kName, not to content: the start tag stays open for further attributes, and waiting
// declarations are not written yet.
int xmlTextWriterEndAttribute(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    StackItem *p = front(w);
    if (p == nullptr || p->state != kAttribute) return -1;
    Out o(w);
    if (!o.quote()) return -1;
    p->state = kName;
    return o.sum();
}

// An empty string gives an empty value, since writeAttrText accepts it with 0 bytes. NULL content
// makes the call fail.
int xmlTextWriterWriteAttribute(xmlTextWriterPtr w, const xmlChar *name, const xmlChar *content) {
    Out o(w);
    if (!o.add(xmlTextWriterStartAttribute(w, name))) return -1;
    if (!o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndAttribute(w))) return -1;
    return o.sum();
}

// The declaration queued for the prefix is not part of the returned count; it is written by the
// call that later closes the start tag.
int xmlTextWriterWriteAttributeNS(xmlTextWriterPtr w, const xmlChar *prefix, const xmlChar *name,
                                  const xmlChar *namespaceURI, const xmlChar *content) {
    if (w == nullptr || name == nullptr || name[0] == 0) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartAttributeNS(w, prefix, name, namespaceURI))) return -1;
    if (!o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndAttribute(w))) return -1;
    return o.sum();
}

// Chooses the treatment by the front construct: attribute values and element text are escaped,
// while markup such as comments, which has no escapes, goes to writeMarkupText. In other states,
// or with nothing open, the text is written as it is.
int xmlTextWriterWriteString(xmlTextWriterPtr w, const xmlChar *content) {
    if (w == nullptr || content == nullptr) return -1;
    switch (frontState(w)) {
    case kAttribute: return writeAttrText(w, content);
    case kName:
    case kText: {
        std::size_t plain = 0;
        // Text that needs no escaping skips the extra copy. The length found here has already been
        // checked to fit an int.
        if (plainAscii(content, false, w->quoteChar, &plain))
            return xmlTextWriterWriteRawLen(w, content, static_cast<int>(plain));
        xmlChar *escaped = xmlEncodeSpecialChars(nullptr, content);
        if (escaped == nullptr) return -1;
        // The escaped copy goes through the raw path, which also closes an open start tag.
        int rc = xmlTextWriterWriteRaw(w, escaped);
        xmlFree(escaped);
        return rc;
    }
    case kDTDEnty:
    case kDTDPEnt:
    case kDTDEntyText:
        // An entity value ends at the quote character.
        if (holdsQuote(w, content)) return -1;
        return xmlTextWriterWriteRaw(w, content);
    case kComment:
    case kPI:
    case kPIText:
    case kCData: return writeMarkupText(w, front(w), content);
    default: return xmlTextWriterWriteRaw(w, content);
    }
}

// Base of the raw and the text output: writes the prelude of the front construct and then the
// bytes unchanged, so any escaping has to be done before. With len 0 the prelude is still written,
// which turns <a into <a>. Inside an attribute there is no prelude and the bytes join the value.
int xmlTextWriterWriteRawLen(xmlTextWriterPtr w, const xmlChar *content, int len) {
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlTextWriterWriteRawLen : invalid writer!\n");
        return -1;
    }
    if (content == nullptr || len < 0) {
        report(w, XML_ERR_INTERNAL_ERROR, "xmlTextWriterWriteRawLen : invalid content!\n");
        return -1;
    }
    Out o(w);
    if (!o.add(contentPrelude(w))) return -1;
    // Marks that text came last, so endTag does not put an indent between the text and the end
    // tag.
    if (w->indent) w->doIndent = 0;
    if (len > 0 && !o.bytes(asChars(content), len)) return -1;
    return o.sum();
}

// A NULL writer or content is passed on, so that xmlTextWriterWriteRawLen reports it. A string too
// long for an int is refused.
int xmlTextWriterWriteRaw(xmlTextWriterPtr w, const xmlChar *content) {
    if (w == nullptr) return xmlTextWriterWriteRawLen(w, content, 0);
    if (content == nullptr) return xmlTextWriterWriteRawLen(w, nullptr, 0);
    std::size_t len = std::strlen(asChars(content));
    if (len > 0x7fffffff) return -1;
    return xmlTextWriterWriteRawLen(w, content, static_cast<int>(len));
}

// Returns a new string that the caller frees with xmlFree, or NULL on failure.
xmlChar *xmlTextWriterVSprintf(const char *format, va_list argptr) {
    if (format == nullptr) return nullptr;
    std::size_t size = 8192;
    // The first attempt tells the exact size; the second uses it.
    for (int attempt = 0; attempt < 2; attempt++) {
        auto *buf = static_cast<char *>(xmlMalloc(size));
        if (buf == nullptr) {
            report(nullptr, XML_ERR_NO_MEMORY, "xmlTextWriterVSprintf : out of memory!\n");
            return nullptr;
        }
        va_list ap;
        // vsnprintf uses up its argument list, and a second attempt may be needed, so each works
        // on a copy.
        va_copy(ap, argptr);
        int n = std::vsnprintf(buf, size, format, ap);
        va_end(ap);
        if (n < 0) {
            xmlFree(buf);
            return nullptr;
        }
        // n does not count the terminating zero. A result of 8191 characters fits the first
        // buffer; one of 8192 does not, and the second attempt then allocates 8193.
        if (static_cast<std::size_t>(n) < size) return asXml(buf);
        xmlFree(buf);
        size = static_cast<std::size_t>(n) + 1;
    }
    return nullptr;
}

// The formatted text is written unescaped, so markup in the arguments takes effect as markup.
int xmlTextWriterWriteVFormatRaw(xmlTextWriterPtr w, const char *format, va_list ap) {
    return formatted(w, format, ap, [&](const xmlChar *t) { return xmlTextWriterWriteRaw(w, t); });
}
// Starts and ends the argument list around the call that does the work. The result is held in rc
// so that va_end still runs before returning; the variants below follow the same pattern.
int xmlTextWriterWriteFormatRaw(xmlTextWriterPtr w, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatRaw(w, format, ap);
    va_end(ap);
    return rc;
}

// The escaping is applied to the finished text, so it covers both the format and its arguments, by
// the rules of the construct in front.
int xmlTextWriterWriteVFormatString(xmlTextWriterPtr w, const char *format, va_list ap) {
    return formatted(w, format, ap, [&](const xmlChar *t) { return xmlTextWriterWriteString(w, t); });
}
int xmlTextWriterWriteFormatString(xmlTextWriterPtr w, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatString(w, format, ap);
    va_end(ap);
    return rc;
}

// Opens, fills and closes the attribute in one step, which requires a start tag that is still
// open. The formatted text is escaped as a value.
int xmlTextWriterWriteVFormatAttribute(xmlTextWriterPtr w, const xmlChar *name, const char *format,
                                       va_list ap) {
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWriteAttribute(w, name, t); });
}
// Takes the arguments directly and leaves the attribute closed, with the start tag open for more.
int xmlTextWriterWriteFormatAttribute(xmlTextWriterPtr w, const xmlChar *name, const char *format,
                                      ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatAttribute(w, name, format, ap);
    va_end(ap);
    return rc;
}

// Prefix and URI follow the rules of xmlTextWriterStartAttributeNS, so a prefix bound to a
// different URI on this element makes it fail.
int xmlTextWriterWriteVFormatAttributeNS(xmlTextWriterPtr w, const xmlChar *prefix,
                                         const xmlChar *name, const xmlChar *namespaceURI,
                                         const char *format, va_list ap) {
    return formatted(w, format, ap, [&](const xmlChar *t) {
        return xmlTextWriterWriteAttributeNS(w, prefix, name, namespaceURI, t);
    });
}
// The arguments begin after format; the namespace strings are passed on unchanged.
int xmlTextWriterWriteFormatAttributeNS(xmlTextWriterPtr w, const xmlChar *prefix,
                                        const xmlChar *name, const xmlChar *namespaceURI,
                                        const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatAttributeNS(w, prefix, name, namespaceURI, format, ap);
    va_end(ap);
    return rc;
}

// Writes a whole element with the formatted text escaped as its content. If that text is empty,
// the element comes out as <a></a>, not <a/>.
int xmlTextWriterWriteVFormatElement(xmlTextWriterPtr w, const xmlChar *name, const char *format,
                                     va_list ap) {
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWriteElement(w, name, t); });
}
// The element is both started and ended inside this call, so on success the parent is in front
// again.
int xmlTextWriterWriteFormatElement(xmlTextWriterPtr w, const xmlChar *name, const char *format,
                                    ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatElement(w, name, format, ap);
    va_end(ap);
    return rc;
}

// The declaration goes into the start tag of the new element, before the formatted text.
int xmlTextWriterWriteVFormatElementNS(xmlTextWriterPtr w, const xmlChar *prefix,
                                       const xmlChar *name, const xmlChar *namespaceURI,
                                       const char *format, va_list ap) {
    return formatted(w, format, ap, [&](const xmlChar *t) {
        return xmlTextWriterWriteElementNS(w, prefix, name, namespaceURI, t);
    });
}
// As with the other variadic forms, the list belongs to this function, and a failure in the call
// still reaches va_end.
int xmlTextWriterWriteFormatElementNS(xmlTextWriterPtr w, const xmlChar *prefix,
                                      const xmlChar *name, const xmlChar *namespaceURI,
                                      const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatElementNS(w, prefix, name, namespaceURI, format, ap);
    va_end(ap);
    return rc;
}
