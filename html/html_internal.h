// Internal view of the HTML tables for the HTML parser and serializer.
#ifndef OSTREL2_HTML_INTERNAL_H
#define OSTREL2_HTML_INTERNAL_H

#include <ostrel2/htmlparser.h>

#endif  // OSTREL2_HTML_INTERNAL_H
