/* A plain C99 program over the whole public interface: it must compile with
 * every warning as an error and run. */
#include <ostrel2/ostrel2.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    /* The library it runs against reports the version of the headers. */
    int same = strncmp(xmlParserVersion, OSTREL2_VERSION_STRING,
                       sizeof(OSTREL2_VERSION_STRING) - 1) == 0;
    xmlCleanupParser();
    return same ? 0 : 1;
}
