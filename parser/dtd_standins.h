// Constructors of the DTD tables that the declaration parsers call before
// the tree family is part of the library; dtd_standins.cpp defines them
// until the tree's own definitions replace both files.
#ifndef OSTREL2_PARSER_DTD_STANDINS_H
#define OSTREL2_PARSER_DTD_STANDINS_H

#include <ostrel2/exports.h>
#include <ostrel2/tree.h>

extern "C" {

OSTREL2_API xmlEnumeration *xmlCreateEnumeration(const xmlChar *name);
OSTREL2_API void xmlFreeEnumeration(xmlEnumeration *cur);
OSTREL2_API xmlElementContent *xmlNewDocElementContent(xmlDoc *doc, const xmlChar *name,
                                                       xmlElementContentType type);
OSTREL2_API void xmlFreeDocElementContent(xmlDoc *doc, xmlElementContent *cur);

}  // extern "C"

#endif  // OSTREL2_PARSER_DTD_STANDINS_H
