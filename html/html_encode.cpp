// The entity encoders: UTF-8 to ASCII with HTML entity references.
#include <ostrel2/htmlparser.h>

#include "html_internal.h"

extern "C" {

int UTF8ToHtml(unsigned char *, int *, const unsigned char *, int *) { return -1; }
int htmlEncodeEntities(unsigned char *, int *, const unsigned char *, int *, int) { return -1; }

}  // extern "C"
