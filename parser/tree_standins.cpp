// Stand-ins for the three tree functions a parser context calls when it is
// reset or freed. Nothing in the library builds documents or nodes yet, so
// only a bare record can reach them; they free that record. The tree
// family's definitions replace this file.
#include <ostrel2/memory.h>

#include "parser/tree_standins.h"

extern "C" {

void xmlFreeDoc(xmlDocPtr cur) { xmlFree(cur); }

void xmlFreeNode(xmlNodePtr cur) { xmlFree(cur); }

void xmlFreeProp(xmlAttrPtr cur) { xmlFree(cur); }

}  // extern "C"
