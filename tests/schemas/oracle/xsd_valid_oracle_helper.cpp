// The library's side of the instance-validation oracles: for each pair of
// arguments (schema file or "-", instance file) prints one line, the
// verdicts of the tree walk and of file validation: "<tree> <file>", each
// "valid", "invalid" or "error" (schema refused or internal failure). With
// "-" the context is made without a schema and assembles one from the
// instance's hints.
#include <cstdio>
#include <cstring>

#include <ostrel2/ostrel2.h>

namespace {

void quiet(void *, xmlError *) {}

const char *verdict(int ret) { return ret == 0 ? "valid" : ret > 0 ? "invalid" : "error"; }

}  // namespace

int main(int argc, char **argv) {
    xmlSetStructuredErrorFunc(nullptr, quiet);
    for (int i = 1; i + 1 < argc; i += 2) {
        xmlSchemaPtr schema = nullptr;
        if (std::strcmp(argv[i], "-") != 0) {
            xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(argv[i]);
            xmlSchemaSetParserStructuredErrors(p, quiet, nullptr);
            schema = xmlSchemaParse(p);
            xmlSchemaFreeParserCtxt(p);
            if (schema == nullptr) {
                std::printf("error error\n");
                continue;
            }
        }
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
        xmlSchemaSetValidStructuredErrors(v, quiet, nullptr);
        xmlDocPtr doc = xmlReadFile(argv[i + 1], nullptr, XML_PARSE_NOENT);
        int tree = doc != nullptr ? xmlSchemaValidateDoc(v, doc) : 1;
        xmlFreeDoc(doc);
        int file = xmlSchemaValidateFile(v, argv[i + 1], 0);
        std::printf("%s %s\n", verdict(tree), verdict(file));
        xmlSchemaFreeValidCtxt(v);
        xmlSchemaFree(schema);
    }
    return 0;
}
