// Start tags and end tags: the namespace-aware forms with the namespace
// stack, duplicate detection, xml:lang and xml:space, and the older forms
// for version 1 handlers.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "parser/grammar_internal.h"

using namespace ostrel2::grammar;

namespace {

const char kXmlnsName[] = "http://www.w3.org/2000/xmlns/";
constexpr int kXmlnsNameLen = 29;

const xmlChar *asX(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

bool isXmlnsName(const xmlChar *s, int len) {
    return len == kXmlnsNameLen && std::memcmp(s, kXmlnsName, kXmlnsNameLen) == 0;
}

// The value of an xml:space attribute; a warning for anything else.
void applySpaceValue(xmlParserCtxt *ctxt, const xmlChar *value) {
    if (xmlStrEqual(value, asX("default")))
        *ctxt->space = 0;
    else if (xmlStrEqual(value, asX("preserve")))
        *ctxt->space = 1;
    else
        xmlReportWarning(ctxt, XML_WAR_SPACE_VALUE,
                         "Invalid value \"%s\" for xml:space : \"default\" or \"preserve\" expected\n",
                         value);
}

// Leading spaces dropped, and runs of spaces collapsed when there are any,
// in a value that was built in its own buffer.
xmlChar *normalizeAllocated(xmlChar *value, int *len) {
    const xmlChar *src = value;
    while (*src == 0x20) src++;
    const xmlChar *p = src;
    while (*p != 0 && !(*p == 0x20 && (p[1] == 0x20 || p[1] == 0))) p++;
    if (*p != 0) {
        xmlChar *copy = xmlStrdup(src);
        if (copy == nullptr) return value;
        xmlCollapseAttrSpaces(copy);
        *len = xmlStrlen(copy);
        xmlFree(value);
        return copy;
    }
    if (src != value) {
        int remove = static_cast<int>(src - value);
        std::memmove(value, src, static_cast<size_t>(*len - remove) + 1);
        *len -= remove;
    }
    return value;
}

// The end tag's name compared with prefix ':' name at the cursor.
const xmlChar *scanQNameAndCompare(xmlParserCtxt *ctxt, const xmlChar *name,
                                   const xmlChar *prefix) {
    grow(ctxt);
    xmlParserInput *input = ctxt->input;
    const xmlChar *in = input->cur;
    const xmlChar *cmp = prefix;
    while (*in != 0 && *in == *cmp) {
        in++;
        cmp++;
    }
    if (*cmp == 0 && *in == ':') {
        in++;
        cmp = name;
        while (*in != 0 && *in == *cmp) {
            in++;
            cmp++;
        }
        if (*cmp == 0 && (*in == '>' || isBlankByte(*in))) {
            input->col += static_cast<int>(in - input->cur);
            input->cur = in;
            return reinterpret_cast<const xmlChar *>(1);
        }
    }
    const xmlChar *prefix2 = nullptr;
    const xmlChar *ret = xmlScanQName(ctxt, &prefix2);
    if (ret == name && prefix2 == prefix) return reinterpret_cast<const xmlChar *>(1);
    return ret;
}

void pruneCdata(void *payload, void *data, const xmlChar *fullname, const xmlChar *fullattr,
                const xmlChar * /*unused*/) {
    auto *ctxt = static_cast<xmlParserCtxt *>(data);
    if (reinterpret_cast<intptr_t>(payload) == 1 /* CDATA */)
        xmlHashRemoveEntry2(ctxt->attsSpecial, fullname, fullattr, nullptr);
}

}  // namespace

extern "C" {

void xmlSetupSAX2Mode(xmlParserCtxt *ctxt) {
    xmlSAXHandler *sax = ctxt->sax;
    if (sax == nullptr ||
        (sax->initialized == XML_SAX2_MAGIC &&
         (sax->startElementNs != nullptr || sax->endElementNs != nullptr)) ||
        (sax->startElement == nullptr && sax->endElement == nullptr))
        ctxt->sax2 = 1;
    ctxt->str_xml = xmlDictLookup(ctxt->dict, asX("xml"), 3);
    ctxt->str_xmlns = xmlDictLookup(ctxt->dict, asX("xmlns"), 5);
    ctxt->str_xml_ns = xmlDictLookup(ctxt->dict, XML_XML_NAMESPACE, 36);
    if (ctxt->str_xml == nullptr || ctxt->str_xmlns == nullptr || ctxt->str_xml_ns == nullptr)
        xmlErrMemory(ctxt, nullptr);
}

const xmlChar *xmlLookupNsPrefix(xmlParserCtxt *ctxt, const xmlChar *prefix) {
    if (prefix != nullptr && prefix == ctxt->str_xml) return ctxt->str_xml_ns;
    for (int i = ctxt->nsNr - 2; i >= 0; i -= 2) {
        if (ctxt->nsTab[i] == prefix) {
            if (prefix == nullptr && *ctxt->nsTab[i + 1] == 0) return nullptr;
            return ctxt->nsTab[i + 1];
        }
    }
    return nullptr;
}

int xmlPushNsBinding(xmlParserCtxt *ctxt, const xmlChar *prefix, const xmlChar *URL) {
    if (ctxt->options & XML_PARSE_NSCLEAN) {
        for (int i = ctxt->nsNr - 2; i >= 0; i -= 2) {
            if (ctxt->nsTab[i] == prefix) {
                if (ctxt->nsTab[i + 1] == URL) return -2;
                break;
            }
        }
    }
    if (ctxt->nsTab == nullptr || ctxt->nsNr >= ctxt->nsMax) {
        int newMax = ctxt->nsTab == nullptr || ctxt->nsMax == 0 ? 10 : ctxt->nsMax;
        if (ctxt->nsTab != nullptr && ctxt->nsMax > 0) {
            if (newMax > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return -1;
            }
            newMax *= 2;
        }
        auto *tmp = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nsTab, static_cast<size_t>(newMax) * sizeof(ctxt->nsTab[0])));
        if (tmp == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        ctxt->nsTab = tmp;
        ctxt->nsMax = newMax;
    }
    ctxt->nsTab[ctxt->nsNr++] = prefix;
    ctxt->nsTab[ctxt->nsNr++] = URL;
    return ctxt->nsNr;
}

int xmlPopNsBindings(xmlParserCtxt *ctxt, int nr) {
    if (ctxt->nsTab == nullptr || nr <= 0) return 0;
    if (ctxt->nsNr < nr) {
        xmlGenericError(xmlGenericErrorContext, "Pbm popping %d NS\n", nr);
        nr = ctxt->nsNr;
    }
    for (int i = 0; i < nr; i++) ctxt->nsTab[--ctxt->nsNr] = nullptr;
    return nr;
}

int xmlPushSpaceMode(xmlParserCtxt *ctxt, int val) {
    if (ctxt->spaceTab == nullptr || ctxt->spaceNr >= ctxt->spaceMax) {
        int newMax = ctxt->spaceMax > 0 ? ctxt->spaceMax : 5;
        if (ctxt->spaceTab != nullptr) {
            if (newMax > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return -1;
            }
            newMax *= 2;
        }
        auto *tmp = static_cast<int *>(
            xmlRealloc(ctxt->spaceTab, static_cast<size_t>(newMax) * sizeof(int)));
        if (tmp == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        ctxt->spaceTab = tmp;
        ctxt->spaceMax = newMax;
    }
    ctxt->spaceTab[ctxt->spaceNr] = val;
    ctxt->space = &ctxt->spaceTab[ctxt->spaceNr];
    return ctxt->spaceNr++;
}

int xmlPopSpaceMode(xmlParserCtxt *ctxt) {
    if (ctxt->spaceNr <= 0) return 0;
    ctxt->spaceNr--;
    int ret = ctxt->spaceTab[ctxt->spaceNr];
    ctxt->space = ctxt->spaceNr > 0 ? &ctxt->spaceTab[ctxt->spaceNr - 1] : &ctxt->spaceTab[0];
    return ret;
}

xmlStartTag *xmlPushStartTagRecord(xmlParserCtxt *ctxt, const xmlChar *value,
                                   const xmlChar *prefix, const xmlChar *URI, int line,
                                   int nsNr) {
    if (ctxt->nameTab == nullptr || ctxt->nameNr >= ctxt->nameMax) {
        int newMax = ctxt->nameMax > 0 ? ctxt->nameMax : 5;
        if (ctxt->nameTab != nullptr) {
            if (newMax > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return nullptr;
            }
            newMax *= 2;
        }
        auto *names = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nameTab, static_cast<size_t>(newMax) * sizeof(ctxt->nameTab[0])));
        if (names == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        ctxt->nameTab = names;
        ctxt->nameMax = newMax;
        auto *tags = static_cast<xmlStartTag *>(
            xmlRealloc(ctxt->pushTab, static_cast<size_t>(newMax) * sizeof(xmlStartTag)));
        if (tags == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        ctxt->pushTab = tags;
    } else if (ctxt->pushTab == nullptr || ctxt->nameNr == 0) {
        // The name stack may have grown through namePush alone: the records
        // are sized again to its capacity whenever an outermost element
        // starts.
        auto *tags = static_cast<xmlStartTag *>(
            xmlRealloc(ctxt->pushTab, static_cast<size_t>(ctxt->nameMax) * sizeof(xmlStartTag)));
        if (tags == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        ctxt->pushTab = tags;
    }
    xmlStartTag *tag = &ctxt->pushTab[ctxt->nameNr];
    tag->prefix = prefix;
    tag->URI = URI;
    tag->line = line;
    tag->nsNr = nsNr;
    ctxt->nameTab[ctxt->nameNr] = value;
    ctxt->name = value;
    ctxt->nameNr++;
    return tag;
}

int xmlGrowAttrArrays(xmlParserCtxt *ctxt, int nr) {
    int newMax;
    if (ctxt->maxatts == 0) {
        newMax = 55;
    } else {
        if (nr > (INT_MAX / 2) - 10) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        newMax = 2 * (nr + 10);
    }
    auto *atts = static_cast<const xmlChar **>(
        xmlMalloc(static_cast<size_t>(newMax) * sizeof(ctxt->atts[0])));
    auto *allocs = static_cast<int *>(xmlMalloc(static_cast<size_t>(newMax / 5 + 1) * sizeof(int)));
    if (atts == nullptr || allocs == nullptr) {
        xmlFree(atts);
        xmlFree(allocs);
        xmlErrMemory(ctxt, nullptr);
        return -1;
    }
    if (ctxt->atts != nullptr && nr > 0)
        std::memcpy(atts, ctxt->atts, static_cast<size_t>(nr) * sizeof(ctxt->atts[0]));
    if (ctxt->attallocs != nullptr && nr > 0)
        std::memcpy(allocs, ctxt->attallocs, static_cast<size_t>(nr / 5) * sizeof(int));
    xmlFree(ctxt->atts);
    xmlFree(ctxt->attallocs);
    ctxt->atts = atts;
    ctxt->attallocs = allocs;
    ctxt->maxatts = newMax;
    return newMax;
}

void xmlPruneSpecialAttrs(xmlParserCtxt *ctxt) {
    if (ctxt->attsSpecial == nullptr) return;
    xmlHashScanFull(ctxt->attsSpecial, pruneCdata, ctxt);
    if (xmlHashSize(ctxt->attsSpecial) == 0) {
        xmlHashFree(ctxt->attsSpecial, nullptr);
        ctxt->attsSpecial = nullptr;
    }
}

// The cursor is on the '<' of a start tag.
const xmlChar *xmlParseStartTagNs(xmlParserCtxt *ctxt, const xmlChar **pref, const xmlChar **URI,
                                  int *tlen) {
    if (cur(ctxt) != '<') return nullptr;
    *pref = nullptr;
    *URI = nullptr;
    *tlen = 0;
    const int nsNrBefore = ctxt->nsNr;
    const int inputid = ctxt->input->id;
    int nbatts = 0;  // slots used, five per attribute
    int nbdef = 0;
    int nbNs = 0;
    skipBytes(ctxt, 1);

    const ptrdiff_t nameStart = ctxt->input->cur - ctxt->input->base;
    const xmlChar *prefix = nullptr;
    const xmlChar *localname = xmlScanQName(ctxt, &prefix);
    if (localname == nullptr) {
        xmlReportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, "StartTag: invalid element name\n");
        return nullptr;
    }
    *tlen = static_cast<int>(ctxt->input->cur - ctxt->input->base - nameStart);
    skipBlanks(ctxt);
    grow(ctxt);

    const xmlChar *nsname = nullptr;
    for (;;) {
        xmlChar c = cur(ctxt);
        if (c == '>' || (c == '/' && nxt(ctxt, 1) == '>')) break;
        if (!(c == 0x09 || c == 0x0A || c == 0x0D || c >= 0x20)) break;
        if (ctxt->instate == XML_PARSER_EOF) break;

        grow(ctxt);
        const xmlChar *aprefix = nullptr;
        const xmlChar *attname = xmlScanQName(ctxt, &aprefix);
        if (attname == nullptr) {
            xmlReportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, "error parsing attribute name\n");
            xmlReportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                           "xmlParseStartTag: problem parsing attributes\n");
            break;
        }
        bool normalize = ctxt->attsSpecial != nullptr &&
                         xmlHashQLookup2(ctxt->attsSpecial, prefix, localname, aprefix, attname) !=
                             nullptr;
        skipBlanks(ctxt);
        xmlChar *attvalue = nullptr;
        int len = -1;
        int alloc = 0;
        if (cur(ctxt) != '=') {
            xmlReportFatalStr(ctxt, XML_ERR_ATTRIBUTE_WITHOUT_VALUE,
                              "Specification mandates value for attribute %s\n", attname);
            goto next_attr;
        }
        xmlNextChar(ctxt);
        skipBlanks(ctxt);
        attvalue = xmlParseAttValueWorker(ctxt, &len, &alloc, normalize ? 1 : 0);
        if (attvalue == nullptr) {
            if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
            xmlReportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                           "xmlParseStartTag: problem parsing attributes\n");
            break;
        }
        if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
        if (normalize && alloc && len > 0) attvalue = normalizeAllocated(attvalue, &len);
        if (len < 0) len = xmlStrlen(attvalue);

        if (aprefix == ctxt->str_xml) {
            bool isLang = xmlStrEqual(attname, asX("lang"));
            bool isSpace = xmlStrEqual(attname, asX("space"));
            if ((isLang && ctxt->pedantic) || isSpace) {
                xmlChar *copy = xmlStrndup(attvalue, len);
                if (copy == nullptr) {
                    xmlErrMemory(ctxt, nullptr);
                    if (alloc) xmlFree(attvalue);
                    localname = nullptr;
                    goto done;
                }
                if (isLang) {
                    if (!xmlCheckLanguageID(copy))
                        xmlReportWarning(ctxt, XML_WAR_LANG_VALUE,
                                         "Malformed value for xml:lang : %s\n", copy);
                } else {
                    applySpaceValue(ctxt, copy);
                }
                xmlFree(copy);
            }
        }

        if (attname == ctxt->str_xmlns && aprefix == nullptr) {
            const xmlChar *URL = xmlDictLookup(ctxt->dict, attvalue, len);
            if (URL == nullptr) {
                xmlErrMemory(ctxt, "dictionary allocation failure");
                if (alloc) xmlFree(attvalue);
                localname = nullptr;
                goto done;
            }
            if (*URL != 0) {
                xmlURI *uri = xmlParseURI(reinterpret_cast<const char *>(URL));
                if (uri == nullptr) {
                    xmlReportNsError(ctxt, XML_WAR_NS_URI, "xmlns: '%s' is not a valid URI\n", URL,
                                     nullptr, nullptr);
                } else {
                    if (uri->scheme == nullptr)
                        xmlReportNsWarning(ctxt, "xmlns: URI %s is not absolute\n", URL, nullptr);
                    xmlFreeURI(uri);
                }
                if (URL == ctxt->str_xml_ns) {
                    xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                     "xml namespace URI cannot be the default namespace\n",
                                     nullptr, nullptr, nullptr);
                    goto next_attr;
                }
                if (isXmlnsName(URL, len)) {
                    xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                     "reuse of the xmlns namespace name is forbidden\n", nullptr,
                                     nullptr, nullptr);
                    goto next_attr;
                }
            }
            for (int j = 1; j <= nbNs; j++) {
                if (ctxt->nsTab[ctxt->nsNr - 2 * j] == nullptr) {
                    xmlReportAttributeRedefined(ctxt, nullptr, attname);
                    goto next_attr;
                }
            }
            if (xmlPushNsBinding(ctxt, nullptr, URL) > 0) nbNs++;
            goto next_attr;
        }

        if (aprefix == ctxt->str_xmlns) {
            const xmlChar *URL = xmlDictLookup(ctxt->dict, attvalue, len);
            if (URL == nullptr) {
                xmlErrMemory(ctxt, "dictionary allocation failure");
                if (alloc) xmlFree(attvalue);
                localname = nullptr;
                goto done;
            }
            if (attname == ctxt->str_xml) {
                if (URL != ctxt->str_xml_ns)
                    xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                     "xml namespace prefix mapped to wrong URI\n", nullptr,
                                     nullptr, nullptr);
                goto next_attr;
            }
            if (URL == ctxt->str_xml_ns) {
                xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                 "xml namespace URI mapped to wrong prefix\n", nullptr, nullptr,
                                 nullptr);
                goto next_attr;
            }
            if (attname == ctxt->str_xmlns) {
                xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                 "redefinition of the xmlns prefix is forbidden\n", nullptr,
                                 nullptr, nullptr);
                goto next_attr;
            }
            if (isXmlnsName(URL, len)) {
                xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                 "reuse of the xmlns namespace name is forbidden\n", nullptr,
                                 nullptr, nullptr);
                goto next_attr;
            }
            if (*URL == 0) {
                xmlReportNsError(ctxt, XML_NS_ERR_XML_NAMESPACE,
                                 "xmlns:%s: Empty XML namespace is not allowed\n", attname,
                                 nullptr, nullptr);
                goto next_attr;
            }
            {
                xmlURI *uri = xmlParseURI(reinterpret_cast<const char *>(URL));
                if (uri == nullptr) {
                    xmlReportNsError(ctxt, XML_WAR_NS_URI, "xmlns:%s: '%s' is not a valid URI\n",
                                     attname, URL, nullptr);
                } else {
                    if (ctxt->pedantic && uri->scheme == nullptr)
                        xmlReportNsWarning(ctxt, "xmlns:%s: URI %s is not absolute\n", attname,
                                           URL);
                    xmlFreeURI(uri);
                }
            }
            for (int j = 1; j <= nbNs; j++) {
                if (ctxt->nsTab[ctxt->nsNr - 2 * j] == attname) {
                    xmlReportAttributeRedefined(ctxt, aprefix, attname);
                    goto next_attr;
                }
            }
            if (xmlPushNsBinding(ctxt, attname, URL) > 0) nbNs++;
            goto next_attr;
        }

        // An ordinary attribute: kept with its allocation flag.
        if (ctxt->atts == nullptr || ctxt->attallocs == nullptr || nbatts + 5 > ctxt->maxatts) {
            if (xmlGrowAttrArrays(ctxt, nbatts) < 0) {
                if (alloc) xmlFree(attvalue);
                localname = nullptr;
                goto done;
            }
        }
        ctxt->attallocs[nbatts / 5] = alloc;
        ctxt->atts[nbatts++] = attname;
        ctxt->atts[nbatts++] = aprefix;
        ctxt->atts[nbatts++] = alloc ? nullptr : ctxt->input->base;
        ctxt->atts[nbatts++] = attvalue;
        ctxt->atts[nbatts++] = attvalue + len;
        attvalue = nullptr;  // owned by the array now

    next_attr:
        if (attvalue != nullptr && alloc) xmlFree(attvalue);
        grow(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) break;
        if (cur(ctxt) == '>' || (cur(ctxt) == '/' && nxt(ctxt, 1) == '>')) break;
        if (skipBlanks(ctxt) == 0) {
            xmlReportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED, "attributes construct error\n");
            break;
        }
        grow(ctxt);
    }

    // A halted parse delivers nothing more, and its input is gone.
    if (ctxt->instate == XML_PARSER_EOF) {
        localname = nullptr;
        goto done;
    }
    if (ctxt->input->id != inputid) {
        xmlReportFatal(ctxt, XML_ERR_INTERNAL_ERROR, "Unexpected change of input\n");
        localname = nullptr;
        goto done;
    }

    // Values in the input are rebased: the buffer may have moved.
    for (int i = 0; i < nbatts; i += 5) {
        if (ctxt->attallocs[i / 5] == 0) {
            const xmlChar *oldBase = ctxt->atts[i + 2];
            ptrdiff_t delta = ctxt->input->base - oldBase;
            ctxt->atts[i + 3] += delta;
            ctxt->atts[i + 4] += delta;
        }
        ctxt->atts[i + 2] = nullptr;
    }

    // Defaults declared for the element.
    if (ctxt->attsDefault != nullptr) {
        auto *defaults =
            static_cast<xmlDefAttrs *>(xmlHashLookup2(ctxt->attsDefault, localname, prefix));
        if (defaults != nullptr) {
            for (int i = 0; i < defaults->nbAttrs; i++) {
                const xmlChar **entry = &defaults->values[5 * i];
                const xmlChar *attname = entry[0];
                const xmlChar *aprefix = entry[1];
                if (attname == ctxt->str_xmlns && aprefix == nullptr) {
                    const xmlChar *URL = xmlDictLookup(ctxt->dict, entry[2],
                                                       static_cast<int>(entry[3] - entry[2]));
                    bool declared = false;
                    for (int j = 1; j <= nbNs; j++)
                        if (ctxt->nsTab[ctxt->nsNr - 2 * j] == nullptr) declared = true;
                    if (URL != nullptr && !declared && URL != xmlLookupNsPrefix(ctxt, nullptr) &&
                        xmlPushNsBinding(ctxt, nullptr, URL) > 0)
                        nbNs++;
                } else if (aprefix == ctxt->str_xmlns) {
                    const xmlChar *URL = xmlDictLookup(ctxt->dict, entry[2],
                                                       static_cast<int>(entry[3] - entry[2]));
                    bool declared = false;
                    for (int j = 1; j <= nbNs; j++)
                        if (ctxt->nsTab[ctxt->nsNr - 2 * j] == attname) declared = true;
                    if (URL != nullptr && !declared && URL != xmlLookupNsPrefix(ctxt, attname) &&
                        xmlPushNsBinding(ctxt, attname, URL) > 0)
                        nbNs++;
                } else {
                    bool present = false;
                    for (int j = 0; j < nbatts; j += 5)
                        if (ctxt->atts[j] == attname && ctxt->atts[j + 1] == aprefix)
                            present = true;
                    if (present) continue;
                    if ((ctxt->atts == nullptr || ctxt->attallocs == nullptr ||
                         nbatts + 5 > ctxt->maxatts) &&
                        xmlGrowAttrArrays(ctxt, nbatts) < 0) {
                        localname = nullptr;
                        goto done;
                    }
                    ctxt->attallocs[nbatts / 5] = 0;
                    ctxt->atts[nbatts++] = attname;
                    ctxt->atts[nbatts++] = aprefix;
                    ctxt->atts[nbatts++] =
                        aprefix == nullptr ? nullptr : xmlLookupNsPrefix(ctxt, aprefix);
                    ctxt->atts[nbatts++] = entry[2];
                    ctxt->atts[nbatts++] = entry[3];
                    nbdef++;
                    if (ctxt->standalone == 1 && entry[4] != nullptr)
                        xmlReportValidity(ctxt, XML_DTD_STANDALONE_DEFINED,
                                          "standalone: attribute %s on %s defaulted from external "
                                          "subset\n",
                                          attname, localname);
                }
            }
        }
    }

    // Attribute namespaces and duplicates.
    for (int i = 0; i < nbatts; i += 5) {
        const xmlChar *aprefix = ctxt->atts[i + 1];
        if (aprefix != nullptr) {
            const xmlChar *ns = xmlLookupNsPrefix(ctxt, aprefix);
            if (ns == nullptr)
                xmlReportNsError(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                                 "Namespace prefix %s for %s on %s is not defined\n", aprefix,
                                 ctxt->atts[i], localname);
            ctxt->atts[i + 2] = ns;
        }
        for (int j = 0; j < i; j += 5) {
            if (ctxt->atts[i] != ctxt->atts[j]) continue;
            if (ctxt->atts[i + 1] == ctxt->atts[j + 1]) {
                xmlReportAttributeRedefined(ctxt, aprefix, ctxt->atts[i]);
                break;
            }
            if (ctxt->atts[i + 2] != nullptr && ctxt->atts[i + 2] == ctxt->atts[j + 2]) {
                xmlReportNsError(ctxt, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                                 "Namespaced Attribute %s in '%s' redefined\n", ctxt->atts[i],
                                 ctxt->atts[i + 2], nullptr);
                break;
            }
        }
    }

    nsname = xmlLookupNsPrefix(ctxt, prefix);
    if (prefix != nullptr && nsname == nullptr)
        xmlReportNsError(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                         "Namespace prefix %s on %s is not defined\n", prefix, localname, nullptr);
    *pref = prefix;
    *URI = nsname;

    if (ctxt->sax != nullptr && ctxt->sax->startElementNs != nullptr && !ctxt->disableSAX) {
        ctxt->sax->startElementNs(ctxt->userData, localname, prefix, nsname, nbNs,
                                  nbNs > 0 ? &ctxt->nsTab[ctxt->nsNr - 2 * nbNs] : nullptr,
                                  nbatts / 5, nbdef, nbatts > 0 ? ctxt->atts : nullptr);
    }

done:
    for (int i = 0; i < nbatts; i += 5) {
        if (ctxt->attallocs[i / 5] != 0) xmlFree(const_cast<xmlChar *>(ctxt->atts[i + 3]));
    }
    (void)nsNrBefore;
    return localname;
}

// The cursor is on the "</" of the end tag of the innermost element.
void xmlParseEndTagNs(xmlParserCtxt *ctxt, const xmlStartTag *tag) {
    grow(ctxt);
    if (cur(ctxt) != '<' || nxt(ctxt, 1) != '/') {
        xmlReportFatal(ctxt, XML_ERR_LTSLASH_REQUIRED, nullptr);
        return;
    }
    skipBytes(ctxt, 2);
    const xmlChar *name;
    if (tag->prefix == nullptr)
        name = xmlScanNameAndCompare(ctxt, ctxt->name);
    else
        name = scanQNameAndCompare(ctxt, ctxt->name, tag->prefix);
    grow(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return;
    skipBlanks(ctxt);
    if (cur(ctxt) != '>')
        xmlReportFatal(ctxt, XML_ERR_GT_REQUIRED, nullptr);
    else
        skipBytes(ctxt, 1);
    if (name != reinterpret_cast<const xmlChar *>(1)) {
        if (name == nullptr) name = asX("unparsable");
        xmlReportFatalStrIntStr(ctxt, XML_ERR_TAG_NAME_MISMATCH,
                                "Opening and ending tag mismatch: %s line %d and %s\n", ctxt->name,
                                tag->line, name);
    }
    if (ctxt->sax != nullptr && ctxt->sax->endElementNs != nullptr && !ctxt->disableSAX)
        ctxt->sax->endElementNs(ctxt->userData, ctxt->name, tag->prefix, tag->URI);
    xmlPopSpaceMode(ctxt);
    if (tag->nsNr != 0) xmlPopNsBindings(ctxt, tag->nsNr);
}

OSTREL2_API const xmlChar *xmlParseAttribute(xmlParserCtxt *ctxt, xmlChar **value) {
    if (value == nullptr) return nullptr;
    *value = nullptr;
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    grow(ctxt);
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        xmlReportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, "error parsing attribute name\n");
        return nullptr;
    }
    skipBlanks(ctxt);
    if (cur(ctxt) != '=') {
        xmlReportFatalStr(ctxt, XML_ERR_ATTRIBUTE_WITHOUT_VALUE,
                          "Specification mandates value for attribute %s\n", name);
        return name;
    }
    xmlNextChar(ctxt);
    skipBlanks(ctxt);
    xmlChar *val = xmlParseAttValueWorker(ctxt, nullptr, nullptr, 0);
    if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
    if (val != nullptr) {
        if (ctxt->pedantic && xmlStrEqual(name, asX("xml:lang")) && !xmlCheckLanguageID(val))
            xmlReportWarning(ctxt, XML_WAR_LANG_VALUE, "Malformed value for xml:lang : %s\n", val);
        if (xmlStrEqual(name, asX("xml:space"))) applySpaceValue(ctxt, val);
    }
    *value = val;
    return name;
}

// The cursor is on the '<' of a start tag.
OSTREL2_API const xmlChar *xmlParseStartTag(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || cur(ctxt) != '<') return nullptr;
    skipBytes(ctxt, 1);
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        xmlReportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseStartTag: invalid element name\n");
        return nullptr;
    }
    // The (name, value) pairs share the attribute scratch of the
    // namespace-aware form, which then rebuilds its flags array.
    if (ctxt->attallocs != nullptr) {
        xmlFree(ctxt->attallocs);
        ctxt->attallocs = nullptr;
    }
    int nbatts = 0;
    skipBlanks(ctxt);
    for (;;) {
        xmlChar c = cur(ctxt);
        if (c == '>' || (c == '/' && nxt(ctxt, 1) == '>')) break;
        if (!(c == 0x09 || c == 0x0A || c == 0x0D || c >= 0x20)) break;
        if (ctxt->instate == XML_PARSER_EOF) break;
        xmlChar *attvalue = nullptr;
        const xmlChar *attname = xmlParseAttribute(ctxt, &attvalue);
        if (attname == nullptr) {
            xmlReportFatalMsg(ctxt, XML_ERR_INTERNAL_ERROR,
                              "xmlParseStartTag: problem parsing attributes\n");
            break;
        }
        if (attvalue != nullptr) {
            bool duplicate = false;
            for (int i = 0; i < nbatts; i += 2) {
                if (xmlStrEqual(ctxt->atts[i], attname)) {
                    xmlReportAttributeRedefined(ctxt, nullptr, attname);
                    xmlFree(attvalue);
                    duplicate = true;
                    break;
                }
            }
            if (!duplicate) {
                if (ctxt->atts == nullptr || ctxt->maxatts < 22 || nbatts + 4 > ctxt->maxatts) {
                    int newMax = ctxt->atts == nullptr || ctxt->maxatts < 22 ? 22 : ctxt->maxatts;
                    while (nbatts + 4 > newMax) newMax *= 2;
                    auto *tmp = static_cast<const xmlChar **>(xmlRealloc(
                        ctxt->atts, static_cast<size_t>(newMax) * sizeof(ctxt->atts[0])));
                    if (tmp == nullptr) {
                        xmlErrMemory(ctxt, nullptr);
                        xmlFree(attvalue);
                        goto failed;
                    }
                    ctxt->atts = tmp;
                    ctxt->maxatts = newMax;
                }
                ctxt->atts[nbatts++] = attname;
                ctxt->atts[nbatts++] = attvalue;
                ctxt->atts[nbatts] = nullptr;
                ctxt->atts[nbatts + 1] = nullptr;
            }
        }
    failed:
        grow(ctxt);
        if (cur(ctxt) == '>' || (cur(ctxt) == '/' && nxt(ctxt, 1) == '>')) break;
        if (skipBlanks(ctxt) == 0) {
            xmlReportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED, "attributes construct error\n");
            break;
        }
        keepWindow(ctxt);
    }
    if (ctxt->sax != nullptr && ctxt->sax->startElement != nullptr && !ctxt->disableSAX)
        ctxt->sax->startElement(ctxt->userData, name, nbatts > 0 ? ctxt->atts : nullptr);
    for (int i = 1; i < nbatts; i += 2) xmlFree(const_cast<xmlChar *>(ctxt->atts[i]));
    return name;
}

// The cursor is on "</".
OSTREL2_API void xmlParseEndTag(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    grow(ctxt);
    if (cur(ctxt) != '<' || nxt(ctxt, 1) != '/') {
        xmlReportFatalMsg(ctxt, XML_ERR_LTSLASH_REQUIRED, "xmlParseEndTag: '</' not found\n");
        return;
    }
    skipBytes(ctxt, 2);
    const xmlChar *name = xmlScanNameAndCompare(ctxt, ctxt->name);
    grow(ctxt);
    skipBlanks(ctxt);
    if (cur(ctxt) != '>')
        xmlReportFatal(ctxt, XML_ERR_GT_REQUIRED, nullptr);
    else
        skipBytes(ctxt, 1);
    if (name != reinterpret_cast<const xmlChar *>(1)) {
        if (name == nullptr) name = asX("unparsable");
        xmlReportFatalStrIntStr(ctxt, XML_ERR_TAG_NAME_MISMATCH,
                                "Opening and ending tag mismatch: %s line %d and %s\n", ctxt->name,
                                0, name);
    }
    if (ctxt->sax != nullptr && ctxt->sax->endElement != nullptr && !ctxt->disableSAX)
        ctxt->sax->endElement(ctxt->userData, ctxt->name);
    namePop(ctxt);
    xmlPopSpaceMode(ctxt);
}

}  // extern "C"
