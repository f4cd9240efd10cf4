// Cost of one report through the central raiser: to a structured handler
// (record only), through the text report of a parser context, and of a
// report dropped by the per-context cap.
#include <benchmark/benchmark.h>


#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/parser.h>

namespace {

// The pointer must be the long registered with this handler. Only reports that reach the handler
// are counted, and that count becomes the benchmark's item total.
void countRecord(void *data, xmlError *) { ++*static_cast<long *>(data); }
void discardText(void *, const char *, ...) {}

void BM_RaiseToStructuredHandler(benchmark::State &state) {
    long count = 0;
    xmlSetStructuredErrorFunc(&count, countRecord);
    for (auto _ : state)
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO,
                        XML_IO_ENOENT, XML_ERR_ERROR, "file.xml", 12, "file.xml",
                        nullptr, nullptr, 0, 0, "failed to load \"%s\"\n", "file.xml");
    // The registered pointer refers to a local variable, so the handler has to be removed before
    // this function returns; it would also take the reports of the text benchmark.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlResetLastError();
    state.SetItemsProcessed(count);
}
BENCHMARK(BM_RaiseToStructuredHandler);

void BM_ParserTextReport(benchmark::State &state) {
    static const char text[] = "<doc>\n  <item attr='value'>some text &bad; more</item>\n</doc>\n";
    xmlParserInput in{};
    in.filename = "doc.xml";
    in.base = reinterpret_cast<const xmlChar *>(text);
    in.cur = in.base + 40;
    // sizeof counts the terminating NUL, so end points at that NUL, one past the last character.
    in.end = in.base + sizeof text - 1;
    in.line = 2;
    // The context only borrows this one-entry stack and the input, both locals; inputNr has to
    // match the entries.
    xmlParserInput *stack[1] = {&in};
    xmlParserCtxt ctxt{};
    ctxt.input = &in;
    ctxt.inputTab = stack;
    ctxt.inputNr = 1;
    // Text goes to a function that ignores it, so the loop pays for building the report but not
    // for writing to a terminal.
    xmlSetGenericErrorFunc(nullptr, discardText);
    for (auto _ : state) {
        ctxt.nbErrors = 0;  // stay under the cap
        __xmlRaiseError(nullptr, xmlParserError, nullptr, &ctxt, nullptr, XML_FROM_PARSER,
                        XML_ERR_UNDECLARED_ENTITY, XML_ERR_ERROR, nullptr, 0, "bad",
                        nullptr, nullptr, 0, 0, "Entity '%s' not defined\n", "bad");
    }
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // The context is a local that is not freed through the library, so its stored error is
    // released here, apart from the thread's last error.
    xmlResetError(&ctxt.lastError);
    xmlResetLastError();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParserTextReport);

void BM_ReportDroppedByCap(benchmark::State &state) {
    xmlParserCtxt ctxt{};
    // Set once before the loop, where the text benchmark returns it to 0 on each pass: the count
    // has to be at the cap for the reports to be dropped.
    ctxt.nbErrors = 100;
    for (auto _ : state)
        __xmlRaiseError(nullptr, nullptr, nullptr, &ctxt, nullptr, XML_FROM_PARSER,
                        XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, 0, nullptr,
                        nullptr, nullptr, 0, 0, "%s", "dropped");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportDroppedByCap);

}  // namespace
