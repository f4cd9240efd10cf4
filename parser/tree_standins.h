// Tree functions the parser context calls before the tree family is part of
// the library. The tree's own definitions replace these, and this header
// and tree_standins.cpp go away with them.
#ifndef OSTREL2_PARSER_TREE_STANDINS_H
#define OSTREL2_PARSER_TREE_STANDINS_H

#include <ostrel2/exports.h>
#include <ostrel2/tree.h>

extern "C" {

OSTREL2_API void xmlFreeDoc(xmlDocPtr cur);
OSTREL2_API void xmlFreeNode(xmlNodePtr cur);
OSTREL2_API void xmlFreeProp(xmlAttrPtr cur);

}  // extern "C"

#endif  // OSTREL2_PARSER_TREE_STANDINS_H
