// The library's side of the DocBook oracle: reads the schema given first
// once, then for each instance file prints one line, the verdicts of the
// tree walk and of file validation: "<tree> <file>", each "valid",
// "invalid" or "error". A schema that cannot be read prints "schema-error"
// and exits with 2.
#include <cstdio>

#include <ostrel2/ostrel2.h>

namespace {

void quiet(void *, xmlError *) {}

const char *verdict(int ret) { return ret == 0 ? "valid" : ret > 0 ? "invalid" : "error"; }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    xmlSetStructuredErrorFunc(nullptr, quiet);
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(argv[1]);
    xmlSchemaSetParserStructuredErrors(p, quiet, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    if (schema == nullptr) {
        std::printf("schema-error\n");
        return 2;
    }
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(v, quiet, nullptr);
    for (int i = 2; i < argc; ++i) {
        xmlDocPtr doc = xmlReadFile(argv[i], nullptr, 0);
        int tree = doc != nullptr ? xmlSchemaValidateDoc(v, doc) : 1;
        xmlFreeDoc(doc);
        int file = xmlSchemaValidateFile(v, argv[i], 0);
        std::printf("%s %s\n", verdict(tree), verdict(file));
    }
    xmlSchemaFreeValidCtxt(v);
    xmlSchemaFree(schema);
    return 0;
}
