// Shared pieces of the tests of validation while reading: readers over
// memory, reading to the end, the plain relay's messages, and the
// allocation-failure sweep over a validating read.
#ifndef OSTREL2_TESTS_STREAM_READER_VALIDATION_SUPPORT_H
#define OSTREL2_TESTS_STREAM_READER_VALIDATION_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/xmlreader.h>

#include "support/alloc_sweep.h"
#include "support/test_support.h"

namespace readertest {

struct ReaderDeleter {
    void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

inline Reader fromMemory(const std::string &doc, int options = 0) {
    return Reader(xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "in.xml", nullptr,
                                     options));
}

inline int readToEnd(xmlTextReaderPtr r) {
    int ret;
    while ((ret = xmlTextReaderRead(r)) == 1) {
    }
    return ret;
}

// One message of the reader's plain relay.
struct Relayed {
    std::string text;
    int severity;
    bool located;
};

inline void collectPlain(void *arg, const char *msg, xmlParserSeverities severity,
                         xmlTextReaderLocatorPtr locator) {
    static_cast<std::vector<Relayed> *>(arg)->push_back({msg, severity, locator != nullptr});
}

// Reads instance to the end with each allocation refused in turn, the
// validation chosen by choose(reader) (0 when set): nothing leaks, a run
// without refusal gives the verdict valid (1 or 0), a read that completes
// never calls an invalid instance valid, and a valid instance is called
// invalid only with a report.
template <class Choose>
void sweepValidatingReads(const std::string &instance, int valid, long limit, Choose choose) {
    int end = -2;
    int verdict = -2;
    std::vector<Relayed> got;
    bool done = testsupport::sweepAllocationFailures(
        limit,
        [&] {
            got.clear();
            end = -2;
            verdict = -2;
            testsupport::GenericCapture generic;
            Reader r = fromMemory(instance);
            if (r == nullptr) return;
            xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
            if (choose(r.get()) != 0) return;
            end = readToEnd(r.get());
            verdict = xmlTextReaderIsValid(r.get());
            if (!generic.text.empty()) got.push_back({generic.text, 0, false});
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &errors) {
            EXPECT_EQ(run.live, 0);
            if (!run.triggered) {
                EXPECT_EQ(end, 0);
                EXPECT_EQ(verdict, valid);
                return;
            }
            if (end != 0) return;  // the read itself failed
            if (!valid) {
                EXPECT_EQ(verdict, 0);
            } else if (verdict != 1) {
                EXPECT_FALSE(got.empty() && errors.reports.empty())
                    << "a refused allocation failed silently";
            }
        });
    EXPECT_TRUE(done);
}

}  // namespace readertest

#endif  // OSTREL2_TESTS_STREAM_READER_VALIDATION_SUPPORT_H
