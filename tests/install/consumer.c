/* A program outside the tree, built against an installed copy of the
 * library: it checks its version against the library's and uses the string
 * dictionary. It prints the file the library was loaded from, so the test
 * can tell the installed copy from the one in the build folder. */
#define _GNU_SOURCE 1
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <ostrel2/ostrel2.h>

static int reports = 0;

static void countReport(void *ctx, const char *msg, ...) {
    (void)ctx;
    (void)msg;
    reports++;
}

int main(void) {
    xmlDictPtr dict;
    const xmlChar *first, *second;
    void (*entry)(int) = xmlCheckVersion;
    void *address;
    Dl_info info;
    int failures = 0;

    xmlSetGenericErrorFunc(NULL, countReport);
    xmlCheckVersion(OSTREL2_VERSION);
    if (reports != 0) {
        fprintf(stderr, "xmlCheckVersion(%d) reported %d message(s)\n", OSTREL2_VERSION, reports);
        failures++;
    }
    if (strncmp(xmlParserVersion, OSTREL2_VERSION_STRING, strlen(OSTREL2_VERSION_STRING)) != 0) {
        fprintf(stderr, "headers of %s, library reports %s\n", OSTREL2_VERSION_STRING,
                xmlParserVersion);
        failures++;
    }

    dict = xmlDictCreate();
    if (dict == NULL) {
        fprintf(stderr, "xmlDictCreate failed\n");
        return 1;
    }
    first = xmlDictLookup(dict, (const xmlChar *)"element", -1);
    second = xmlDictLookup(dict, (const xmlChar *)"elements", 7);
    if (first == NULL || first != second || xmlDictOwns(dict, first) != 1 ||
        strcmp((const char *)first, "element") != 0) {
        fprintf(stderr, "the dictionary did not intern \"element\" once\n");
        failures++;
    }
    xmlDictFree(dict);

    memcpy(&address, &entry, sizeof address);
    if (dladdr(address, &info) == 0 || info.dli_fname == NULL) {
        fprintf(stderr, "dladdr found no library for xmlCheckVersion\n");
        failures++;
    } else {
        printf("library: %s\n", info.dli_fname);
    }
    printf("version: %s\n", OSTREL2_DOTTED_VERSION);

    xmlCleanupParser();
    return failures == 0 ? 0 : 1;
}
