// The library's side of the instance-validation oracles: for each pair of
// arguments (schema file or "-", instance file) prints one line, the
// verdicts of the tree walk and of file validation: "<tree> <file>", each
// "valid", "invalid" or "error" (schema refused or internal failure). With
// "-" the context is made without a schema and assembles one from the
// instance's hints. With a first argument "--reader" the second verdict is
// the pull reader's, reading the instance to the end with the schema.
#include <cstdio>
#include <cstring>

#include <ostrel2/ostrel2.h>

namespace {

void quiet(void *, xmlError *) {}

const char *verdict(int ret) { return ret == 0 ? "valid" : ret > 0 ? "invalid" : "error"; }

// 0 valid, 1 invalid (or not well formed), -1 when the reader cannot start.
int readerVerdict(const char *schema, const char *instance) {
    xmlTextReaderPtr r = xmlReaderForFile(instance, nullptr, XML_PARSE_NOENT);
    if (r == nullptr) return -1;
    xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
    if (xmlTextReaderSchemaValidate(r, schema) != 0) {
        xmlFreeTextReader(r);
        return -1;
    }
    int ret;
    while ((ret = xmlTextReaderRead(r)) == 1) {
    }
    const int valid = xmlTextReaderIsValid(r);
    xmlFreeTextReader(r);
    return ret == 0 && valid == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    xmlSetStructuredErrorFunc(nullptr, quiet);
    const bool reader = argc > 1 && std::strcmp(argv[1], "--reader") == 0;
    for (int i = reader ? 2 : 1; i + 1 < argc; i += 2) {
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
        const int second = reader ? readerVerdict(argv[i], argv[i + 1])
                                  : xmlSchemaValidateFile(v, argv[i + 1], 0);
        std::printf("%s %s\n", verdict(tree), verdict(second));
        xmlSchemaFreeValidCtxt(v);
        xmlSchemaFree(schema);
    }
    return 0;
}
