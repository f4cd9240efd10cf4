/* The library's main job over a sample document: parse it into a tree,
 * show what the tree holds, save it back, read the saved copy again to
 * check that nothing was lost, push the same bytes in small chunks, show
 * the structured error report that a malformed document produces, and stop
 * an entity expansion bomb.
 *
 * Usage: ostrel2-demo [document [saved-copy]] */
#include <ostrel2/ostrel2.h>

#include <stdio.h>
#include <string.h>

/* Runs the library through a fixed series of passes, with main owning the trees and buffers and
   the helpers doing the counting, printing, serializing and pushing. Trees are compared by their
   serialized bytes: those of the first parse are the reference for both the reread and the pushed
   tree. The error callback runs inside the parser calls and shares two statics with main, which
   resets them before the parses whose reports it counts. The exit status reflects loading, saving
   and the comparisons, not the outcome of the malformed document or the bomb. */
static int reportCount = 0;
/* Zero silences the callback's output; reports are still counted. */
static int printReports = 1;

/* Every problem arrives as one structured record: where, what, how bad. */
static void onError(void *userData, xmlError *error) {
    static const char *levels[] = {"none", "warning", "error", "fatal"};
    const char *message = error->message ? error->message : "(no message)";
    size_t length = strlen(message);
    (void)userData;
    /* Counted before the print check, so a silent pass still gets its total. */
    ++reportCount;
    if (!printReports) return;
    /* A line feed is added only when the message lacks one. The length test keeps an empty message
       from being read at index -1. */
    printf("  report %d: %s at %s:%d:%d, domain %d, code %d: %s%s", reportCount,
           error->level >= 0 && error->level <= 3 ? levels[error->level] : "?",
           error->file ? error->file : "(memory)", error->line, error->int2, error->domain,
           error->code, message, length > 0 && message[length - 1] == '\n' ? "" : "\n");
}

/* Siblings are taken in the loop and only elements are descended into, so recursion is as deep as
   the elements nest. Attributes and the contents of a DTD are not counted. The counts are added
   to, so the caller must zero them first. */
static void countNodes(const xmlNode *node, int counts[32]) {
    for (; node != NULL; node = node->next) {
        if ((int)node->type < 32) counts[node->type]++;
        if (node->type == XML_ELEMENT_NODE) countNodes(node->children, counts);
    }
}

/* The text of the first child element of parent named name,
 * as the document has it. */
static xmlChar *childText(const xmlNode *parent, const char *name) {
    const xmlNode *c;
    for (c = parent->children; c != NULL; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, (const xmlChar *)name))
            return xmlNodeGetContent(c);
    /* NULL means no such child; a string found above belongs to the caller, who releases it with
       xmlFree. */
    return NULL;
}

/* The document must have a root element, which main ensures by calling this only after a
   successful parse. */
static void describe(xmlDocPtr doc) {
    int counts[32] = {0};
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr book;
    xmlAttrPtr b2;

    /* Starting at the document's children rather than the root also counts comments and processing
       instructions outside the root. */
    countNodes(doc->children, counts);
    printf("root <%s> in namespace %s, encoding %s\n", root->name,
           root->ns ? (const char *)root->ns->href : "(none)",
           doc->encoding ? (const char *)doc->encoding : "(none)");
    printf("nodes: %d elements, %d text, %d CDATA, %d comments, %d PIs\n",
           counts[XML_ELEMENT_NODE], counts[XML_TEXT_NODE], counts[XML_CDATA_SECTION_NODE],
           counts[XML_COMMENT_NODE], counts[XML_PI_NODE]);
    for (book = root->children; book != NULL; book = book->next) {
        xmlChar *id, *lang, *title, *author, *path;
        /* The white space between the books is text nodes, skipped here. */
        if (book->type != XML_ELEMENT_NODE) continue;
        /* xml:id lives in the XML namespace, so it is looked up by local name and namespace; a
           plain id attribute would not match. */
        id = xmlGetNsProp(book, (const xmlChar *)"id", XML_XML_NAMESPACE);
        lang = xmlGetProp(book, (const xmlChar *)"lang");
        title = childText(book, "title");
        author = childText(book, "author");
        path = xmlGetNodePath(book);
        /* The title is measured in characters, not bytes: an accented letter of two UTF-8 bytes
           counts once. */
        printf("  %s (line %ld, id %s, %s): \"%s\" by %s, %d characters in the title\n", path,
               xmlGetLineNo(book), id, lang, title, author, xmlUTF8Strlen(title));
        xmlFree(id);
        xmlFree(lang);
        xmlFree(title);
        xmlFree(author);
        xmlFree(path);
    }
    /* The lookup yields the ID attribute, so the element is its parent. */
    b2 = xmlGetID(doc, (const xmlChar *)"b2");
    printf("xml:id b2 names the element on line %ld\n", b2 ? xmlGetLineNo(b2->parent) : -1L);
}

static xmlChar *serialize(xmlDocPtr doc, int *size) {
    xmlChar *mem = NULL;
    xmlDocDumpMemory(doc, &mem, size);
    return mem;
}

/* The same bytes handed over a few at a time, as a network peer would. */
static xmlDocPtr pushInChunks(const xmlChar *bytes, int size, int chunk) {
    /* No handlers and no first bytes are given; the name only labels the document. */
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(NULL, NULL, NULL, 0, "pushed.xml");
    xmlDocPtr doc;
    int pos;
    if (ctxt == NULL) return NULL;
    /* The last call takes what remains: 100 bytes in chunks of 7 make 14 full calls and one of 2
       bytes. */
    for (pos = 0; pos < size; pos += chunk)
        xmlParseChunk(ctxt, (const char *)bytes + pos, size - pos < chunk ? size - pos : chunk, 0);
    /* An empty call with the terminate flag marks the end of input; until then the parser must
       expect more. */
    xmlParseChunk(ctxt, NULL, 0, 1);
    /* The verdict is read after the end of input. The tree is not released with the context, so it
       passes to the caller, or is freed here if malformed, while the context can still be read. */
    doc = ctxt->wellFormed ? ctxt->myDoc : NULL;
    if (doc == NULL) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    return doc;
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "examples/sample.xml";
    const char *saved = argc > 2 ? argv[2] : "sample-saved.xml";
    /* The first entity is 10 bytes and each of the nine after it repeats the previous one ten
       times: 100, 1000 and so on up to 10^10. */
    static const char bomb[] =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
        "<!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]><r>&j;</r>";
    static const char malformed[] =
        "<?xml version=\"1.0\"?>\n<catalog>\n  <book id=\"b3\">\n    <title>Unclosed</book>\n"
        "</catalog>\n";
    xmlDocPtr doc, again, partial, pushed;
    xmlChar *first, *second;
    int firstSize = 0, secondSize = 0, same;

    xmlCheckVersion(OSTREL2_VERSION);
    printf("ostrel2 %s\n", OSTREL2_DOTTED_VERSION);
    /* Installed before the first parse, so problems in the sample document are reported too. */
    xmlSetStructuredErrorFunc(NULL, onError);

    doc = xmlReadFile(path, NULL, 0);
    if (doc == NULL) {
        fprintf(stderr, "%s is not a well-formed document\n", path);
        return 1;
    }
    printf("parsed %s\n", path);
    describe(doc);

    if (xmlSaveFile(saved, doc) < 0) {
        fprintf(stderr, "cannot save %s\n", saved);
        xmlFreeDoc(doc);
        return 1;
    }
    again = xmlReadFile(saved, NULL, 0);
    if (again == NULL) {
        fprintf(stderr, "the saved copy %s does not parse\n", saved);
        xmlFreeDoc(doc);
        return 1;
    }
    first = serialize(doc, &firstSize);
    second = serialize(again, &secondSize);
    /* Sizes are compared first, so memcmp never runs past the shorter buffer. */
    same = firstSize == secondSize && memcmp(first, second, (size_t)firstSize) == 0;
    printf("saved to %s (%d bytes); read back: %s\n", saved, firstSize,
           same ? "the same tree" : "DIFFERENT");
    xmlFree(second);
    /* Chunks of 7 bytes cut through tags and names, so the parser has to resume in the middle of
       them. */
    pushed = pushInChunks(first, firstSize, 7);
    second = pushed ? serialize(pushed, &secondSize) : NULL;
    /* This can only lower the result, so a mismatch found in the reread copy still decides the
       exit status. */
    if (second == NULL || secondSize != firstSize || memcmp(first, second, (size_t)firstSize) != 0)
        same = 0;
    printf("pushed 7 bytes a call: %s\n", second == NULL ? "NOT PARSED"
                                          : same ? "the same tree" : "DIFFERENT");
    xmlFree(second);
    xmlFreeDoc(pushed);
    xmlFree(first);
    xmlFreeDoc(again);
    xmlFreeDoc(doc);

    printf("a malformed document:\n");
    reportCount = 0;
    /* The size leaves out the NUL that ends the literal, which is not part of the document. */
    doc = xmlReadMemory(malformed, (int)sizeof(malformed) - 1, "broken.xml", NULL, 0);
    printf("  result: %s, %d report(s)\n", doc ? "a document" : "no document", reportCount);
    xmlFreeDoc(doc);
    reportCount = 0;
    /* The same errors would print again, so this pass only counts them. */
    printReports = 0;
    partial = xmlReadMemory(malformed, (int)sizeof(malformed) - 1, "broken.xml", NULL,
                            XML_PARSE_RECOVER);
    if (partial != NULL) {
        int counts[32] = {0};
        countNodes(partial->children, counts);
        printf("  with recovery: a partial tree of %d elements (the same %d reports)\n",
               counts[XML_ELEMENT_NODE], reportCount);
        xmlFreeDoc(partial);
    }

    printf("an entity expansion bomb (10^10 bytes if expanded), with substitution:\n");
    reportCount = 0;
    printReports = 1;
    /* Despite its name, this option asks for entity references to be replaced by their content,
       which is what sets the expansion off. */
    doc = xmlReadMemory(bomb, (int)sizeof(bomb) - 1, "bomb.xml", NULL, XML_PARSE_NOENT);
    printf("  result: %s, %d report(s)\n", doc ? "a document" : "no document", reportCount);
    xmlFreeDoc(doc);

    xmlSetStructuredErrorFunc(NULL, NULL);
    /* Library-wide cleanup comes last, after every tree is freed. */
    xmlCleanupParser();
    return same ? 0 : 1;
}
