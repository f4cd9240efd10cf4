// The library's side of the schema-document oracle test: reads the schema
// at each path given on the command line and prints one line per path,
// "accepted" or "refused".
#include <cstdio>

#include <ostrel2/ostrel2.h>

namespace {

void quiet(void *, xmlError *) {}

}  // namespace

int main(int argc, char **argv) {
    xmlSetStructuredErrorFunc(nullptr, quiet);
    for (int i = 1; i < argc; i++) {
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(argv[i]);
        xmlSchemaSetParserStructuredErrors(ctxt, quiet, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        std::printf("%s\n", schema != nullptr ? "accepted" : "refused");
        xmlSchemaFree(schema);
        xmlSchemaFreeParserCtxt(ctxt);
    }
    return 0;
}
