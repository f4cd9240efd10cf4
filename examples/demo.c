/* A small tour of what the library does so far, over a sample document.
 *
 * The XML parser is not part of the library yet, so the tour reads the
 * document's bytes itself and shows the runtime underneath: encoding
 * detection, UTF-8 strings, the string dictionary, URIs, regular expressions
 * and structured error reports. */
#include <ostrel2/ostrel2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void onError(void *userData, xmlError *error) {
    int *count = (int *)userData;
    ++*count;
    printf("  reported: domain %d, code %d, level %d: %s", error->domain, error->code,
           error->level, error->message ? error->message : "(no message)\n");
}

static xmlChar *readFile(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    xmlChar *data;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) != 0 || (*size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return NULL;
    }
    data = (xmlChar *)xmlMalloc((size_t)*size + 1);
    if (data != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        xmlFree(data);
        data = NULL;
    }
    if (data != NULL) data[*size] = 0;
    fclose(f);
    return data;
}

/* Interns every element name of the document: the dictionary gives equal
 * names one pointer, so the count of distinct names is its size. */
static void internNames(xmlDictPtr dict, const xmlChar *text) {
    const xmlChar *p = text;
    while ((p = xmlStrchr(p, '<')) != NULL) {
        const xmlChar *start = ++p;
        if (*p == '/' || *p == '?' || *p == '!') continue;
        while (*p && *p != ' ' && *p != '>' && *p != '/') p++;
        xmlDictLookup(dict, start, (int)(p - start));
    }
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "examples/sample.xml";
    long size = 0;
    xmlChar *text;
    xmlDictPtr dict;
    xmlRegexpPtr idPattern;
    xmlChar *uri, *resolved;
    const xmlChar *titleStart;
    int reports = 0;

    xmlCheckVersion(OSTREL2_VERSION);
    printf("ostrel2 %s (%d)\n", OSTREL2_DOTTED_VERSION, OSTREL2_VERSION);

    text = readFile(path, &size);
    if (text == NULL) {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    printf("document %s: %ld bytes, %d characters, encoding detected: %s\n", path, size,
           xmlUTF8Strlen(text),
           xmlGetCharEncodingName(xmlDetectCharEncoding(text, (int)size)) ?
               xmlGetCharEncodingName(xmlDetectCharEncoding(text, (int)size)) : "none");

    dict = xmlDictCreate();
    internNames(dict, text);
    printf("distinct element names: %d\n", xmlDictSize(dict));

    titleStart = xmlStrstr(text, (const xmlChar *)"<title>");
    while (titleStart != NULL) {
        const xmlChar *end;
        titleStart += 7;
        end = xmlStrstr(titleStart, (const xmlChar *)"</title>");
        if (end == NULL) break;
        {
            xmlChar *title = xmlStrndup(titleStart, (int)(end - titleStart));
            printf("  title: %s (%d characters)\n", title, xmlUTF8Strlen(title));
            xmlFree(title);
        }
        titleStart = xmlStrstr(end, (const xmlChar *)"<title>");
    }

    idPattern = xmlRegexpCompile((const xmlChar *)"b[0-9]+");
    printf("ids match b[0-9]+: b1 -> %d, x9 -> %d\n",
           xmlRegexpExec(idPattern, (const xmlChar *)"b1"),
           xmlRegexpExec(idPattern, (const xmlChar *)"x9"));
    xmlRegFreeRegexp(idPattern);

    uri = xmlPathToURI((const xmlChar *)path);
    resolved = xmlBuildURI((const xmlChar *)"../schemas/books.xsd", uri);
    printf("document URI %s; its schema resolves to %s\n", uri, resolved);
    xmlFree(uri);
    xmlFree(resolved);

    /* A pattern that does not compile is reported through the structured
     * handler with its domain and code. */
    xmlSetStructuredErrorFunc(&reports, onError);
    idPattern = xmlRegexpCompile((const xmlChar *)"b[0-9");
    xmlSetStructuredErrorFunc(NULL, NULL);
    printf("bad pattern compiled: %s, %d report(s)\n", idPattern ? "yes" : "no", reports);
    xmlRegFreeRegexp(idPattern);

    xmlDictFree(dict);
    xmlFree(text);
    xmlCleanupParser();
    return 0;
}
