// Per-thread settings: the main thread's exported variables, the records of
// other threads and the defaults those records copy.
//
// The tests name the exported variables and the record's fields themselves.
#define OSTREL2_NO_GLOBAL_MACROS 1

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/threads.h>
#include <ostrel2/version.h>

namespace {

// Runs f on a fresh thread and joins it before returning. The settings f sees therefore belong to
// that thread, and results that f writes through captured references are complete before the
// caller reads them.
template <typename F>
void onNewThread(F f) {
    std::thread(f).join();
}

// A thread that makes its record at once, then waits for a go before it
// reads again: it shows what a thread started earlier keeps.
class WaitingThread {
public:
    // Returns only after the new thread has made its record, so a default changed by the caller's
    // next statement comes too late for that thread. The thread works on a copy of f, but locals
    // that f captures by reference must last until finish() returns.
    template <typename F>
    explicit WaitingThread(F f)
        : thread_([this, f] {
              xmlGetGlobalState();
              {
                  std::unique_lock<std::mutex> lk(m_);
                  started_ = true;
                  cv_.notify_all();
                  cv_.wait(lk, [this] { return go_; });
              }
              f();
          }) {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return started_; });
    }
    // Has to be called once for each object: destroying a std::thread that is still joinable ends
    // the process. After it returns, what f wrote can be read without a lock.
    void finish() {
        {
            std::lock_guard<std::mutex> lk(m_);
            go_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool started_ = false;
    bool go_ = false;
    // Declared last because members are initialised in this order: the thread uses m_, cv_ and the
    // flags as soon as it is built.
    std::thread thread_;
};

// A setting changed through its exported variable belongs to the main thread alone. The test sets
// one to 0 there, and the second thread must still start from 1.
TEST(Globals, SecondThreadSeesDefaultsNotTheMainThreadsValues) {
    xmlInitParser();
    int saved = xmlKeepBlanksDefaultValue;
    xmlKeepBlanksDefaultValue = 0;
    EXPECT_EQ(*__xmlKeepBlanksDefaultValue(), 0);  // main thread: the variable
    EXPECT_EQ(__xmlKeepBlanksDefaultValue(), &xmlKeepBlanksDefaultValue);

    onNewThread([] {
        EXPECT_EQ(*__xmlKeepBlanksDefaultValue(), 1);
        EXPECT_STREQ(*__xmlParserVersion(), OSTREL2_VERSION_STRING);
        EXPECT_NE(__xmlKeepBlanksDefaultValue(), &xmlKeepBlanksDefaultValue);
    });
    // Compared as a prefix, so the exported string may carry more after the version, while the
    // record's string above has to match in full.
    EXPECT_EQ(std::strncmp(xmlParserVersion, OSTREL2_VERSION_STRING,
                           std::strlen(OSTREL2_VERSION_STRING)),
              0);
    xmlKeepBlanksDefaultValue = saved;
}

// One row of the table below. The value in initial applies both to the main thread's variable and
// to the default for new threads, so a test that changes either has to put it back.
struct IntSetting {
    const char *name;
    int (*thrDef)(int);
    int *(*accessor)(void);
    int *exported;
    int initial;
};

const IntSetting kIntSettings[] = {
    {"DefaultBufferSize", xmlThrDefDefaultBufferSize, __xmlDefaultBufferSize,
     &xmlDefaultBufferSize, 4096},
    {"SubstituteEntities", xmlThrDefSubstituteEntitiesDefaultValue,
     __xmlSubstituteEntitiesDefaultValue, &xmlSubstituteEntitiesDefaultValue, 0},
    {"DoValidityChecking", xmlThrDefDoValidityCheckingDefaultValue,
     __xmlDoValidityCheckingDefaultValue, &xmlDoValidityCheckingDefaultValue, 0},
    {"GetWarnings", xmlThrDefGetWarningsDefaultValue, __xmlGetWarningsDefaultValue,
     &xmlGetWarningsDefaultValue, 1},
    {"KeepBlanks", xmlThrDefKeepBlanksDefaultValue, __xmlKeepBlanksDefaultValue,
     &xmlKeepBlanksDefaultValue, 1},
    {"LineNumbers", xmlThrDefLineNumbersDefaultValue, __xmlLineNumbersDefaultValue,
     &xmlLineNumbersDefaultValue, 0},
    {"LoadExtDtd", xmlThrDefLoadExtDtdDefaultValue, __xmlLoadExtDtdDefaultValue,
     &xmlLoadExtDtdDefaultValue, 0},
    {"ParserDebugEntities", xmlThrDefParserDebugEntities, __xmlParserDebugEntities,
     &xmlParserDebugEntities, 0},
    {"PedanticParser", xmlThrDefPedanticParserDefaultValue, __xmlPedanticParserDefaultValue,
     &xmlPedanticParserDefaultValue, 0},
    {"SaveNoEmptyTags", xmlThrDefSaveNoEmptyTags, __xmlSaveNoEmptyTags, &xmlSaveNoEmptyTags, 0},
    {"IndentTreeOutput", xmlThrDefIndentTreeOutput, __xmlIndentTreeOutput,
     &xmlIndentTreeOutput, 1},
};

// For every int setting: the value at load, the setter's previous value,
// and that only threads whose record is made afterwards see a new default.
TEST(Globals, ThrDefChangesOnlyLaterThreads) {
    xmlInitParser();
    for (const IntSetting &s : kIntSettings) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(*s.exported, s.initial);
        // Adding 7 gives a value that differs from the initial one in each row: 4096 becomes 4103,
        // 1 becomes 8 and 0 becomes 7.
        const int changed = s.initial + 7;

        int early = -1;
        // This thread's record exists before the setter runs, but its accessor is called only once
        // finish() lets it go on. It shows that a record copies the defaults when it is made and
        // does not look them up again.
        WaitingThread before([&] { early = *s.accessor(); });
        EXPECT_EQ(s.thrDef(changed), s.initial);
        int late = -1;
        onNewThread([&] { late = *s.accessor(); });
        before.finish();

        EXPECT_EQ(late, changed);
        EXPECT_EQ(early, s.initial);
        EXPECT_EQ(*s.exported, s.initial) << "the main thread's value changed";
        EXPECT_EQ(s.thrDef(s.initial), changed);
    }
}

TEST(Globals, ThrDefOfSchemeAndIndentString) {
    xmlInitParser();
    EXPECT_EQ(xmlBufferAllocScheme, XML_BUFFER_ALLOC_EXACT);
    EXPECT_EQ(xmlThrDefBufferAllocScheme(XML_BUFFER_ALLOC_DOUBLEIT), XML_BUFFER_ALLOC_EXACT);
    EXPECT_STREQ(xmlTreeIndentString, "  ");
    // Static, because the setter keeps the pointer itself, as the address comparison in the new
    // thread shows. The text has to last as long as it is the default.
    static const char tab[] = "\t";
    EXPECT_STREQ(xmlThrDefTreeIndentString(tab), "  ");

    onNewThread([] {
        EXPECT_EQ(*__xmlBufferAllocScheme(), XML_BUFFER_ALLOC_DOUBLEIT);
        EXPECT_EQ(*__xmlTreeIndentString(), tab);
    });
    EXPECT_EQ(xmlThrDefBufferAllocScheme(XML_BUFFER_ALLOC_EXACT), XML_BUFFER_ALLOC_DOUBLEIT);
    EXPECT_EQ(xmlThrDefTreeIndentString("  "), tab);
    EXPECT_EQ(*__xmlTreeIndentString(), xmlTreeIndentString);
}

int errorContext;
void otherGeneric(void *, const char *, ...) {}
void someStructured(void *, xmlError *) {}

TEST(Globals, ThrDefErrorHandlers) {
    xmlInitParser();
    // A NULL handler means the default one, with the given context.
    xmlThrDefSetGenericErrorFunc(&errorContext, nullptr);
    xmlThrDefSetStructuredErrorFunc(&errorContext, someStructured);
    onNewThread([] {
        EXPECT_EQ(*__xmlGenericError(), xmlGenericErrorDefaultFunc);
        EXPECT_EQ(*__xmlGenericErrorContext(), &errorContext);
        EXPECT_EQ(*__xmlStructuredError(), someStructured);
        EXPECT_EQ(*__xmlStructuredErrorContext(), &errorContext);
    });
    xmlThrDefSetGenericErrorFunc(nullptr, otherGeneric);
    onNewThread([] { EXPECT_EQ(*__xmlGenericError(), otherGeneric); });
    // The main thread kept its own.
    EXPECT_EQ(xmlGenericError, xmlGenericErrorDefaultFunc);
    EXPECT_EQ(xmlStructuredError, nullptr);

    // Two NULLs bring back the initial state: the default generic function with no context, and no
    // structured handler. Later tests that read these fields from a newly filled record depend on
    // it.
    xmlThrDefSetGenericErrorFunc(nullptr, nullptr);
    xmlThrDefSetStructuredErrorFunc(nullptr, nullptr);
    onNewThread([] {
        EXPECT_EQ(*__xmlGenericError(), xmlGenericErrorDefaultFunc);
        EXPECT_EQ(*__xmlGenericErrorContext(), nullptr);
        EXPECT_EQ(*__xmlStructuredError(), nullptr);
    });
}

void registerA(xmlNodePtr) {}
void registerB(xmlNodePtr) {}
void deregisterA(xmlNodePtr) {}

// Unlike the ThrDef setters, the two register calls act on the main thread's variables even when a
// secondary thread makes them. The main thread reads the result only after the join.
TEST(Globals, NodeCallbacksReplaceTheMainThreadsFromAnyThread) {
    xmlInitParser();
    // The flag never goes back to 0 by itself: start as a process in which
    // no callback was ever set, whatever ran before.
    __xmlRegisterCallbacks = 0;
    EXPECT_EQ(__xmlRegisterCallbacks, 0);
    EXPECT_EQ(xmlRegisterNodeDefaultValue, nullptr);

    onNewThread([] {
        EXPECT_EQ(xmlRegisterNodeDefault(registerA), nullptr);
        EXPECT_EQ(xmlDeregisterNodeDefault(deregisterA), nullptr);
        // The caller's own copy is untouched.
        EXPECT_EQ(*__xmlRegisterNodeDefaultValue(), nullptr);
        EXPECT_EQ(*__xmlDeregisterNodeDefaultValue(), nullptr);
    });
    EXPECT_EQ(xmlRegisterNodeDefaultValue, registerA);
    EXPECT_EQ(xmlDeregisterNodeDefaultValue, deregisterA);
    EXPECT_EQ(__xmlRegisterCallbacks, 1);

    // The caller's own record holds NULL here, so getting registerA back shows that the previous
    // value comes from the main thread's variable.
    onNewThread([] { EXPECT_EQ(xmlRegisterNodeDefault(registerB), registerA); });
    EXPECT_EQ(*__xmlRegisterNodeDefaultValue(), registerB);

    // New-thread defaults are separate from the main thread's callbacks.
    EXPECT_EQ(xmlThrDefRegisterNodeDefault(registerA), nullptr);
    onNewThread([] { EXPECT_EQ(*__xmlRegisterNodeDefaultValue(), registerA); });
    EXPECT_EQ(xmlThrDefRegisterNodeDefault(nullptr), registerA);
    EXPECT_EQ(xmlThrDefDeregisterNodeDefault(nullptr), nullptr);

    EXPECT_EQ(xmlRegisterNodeDefault(nullptr), registerB);
    EXPECT_EQ(xmlDeregisterNodeDefault(nullptr), deregisterA);
    EXPECT_EQ(__xmlRegisterCallbacks, 1) << "the flag never goes back to 0";
}

xmlParserInputBufferPtr myInputOpener(const char *, xmlCharEncoding) { return nullptr; }
xmlOutputBufferPtr myOutputOpener(const char *, xmlCharEncodingHandlerPtr, int) {
    return nullptr;
}

// A stored NULL stands for the built-in opener. The exported variable and the accessor show the
// plain NULL, whereas the setter returns the built-in function in its place, so its caller gets a
// real function pointer.
TEST(Globals, OpenerDefaultsHandBackTheBuiltInInPlaceOfNull) {
    xmlInitParser();
    EXPECT_EQ(xmlParserInputBufferCreateFilenameValue, nullptr);
    EXPECT_EQ(xmlOutputBufferCreateFilenameValue, nullptr);

    xmlParserInputBufferCreateFilenameFunc builtinIn =
        xmlThrDefParserInputBufferCreateFilenameDefault(myInputOpener);
    EXPECT_NE(builtinIn, nullptr);
    EXPECT_NE(builtinIn, myInputOpener);
    xmlOutputBufferCreateFilenameFunc builtinOut =
        xmlThrDefOutputBufferCreateFilenameDefault(myOutputOpener);
    EXPECT_NE(builtinOut, nullptr);
    EXPECT_NE(builtinOut, myOutputOpener);

    onNewThread([] {
        EXPECT_EQ(*__xmlParserInputBufferCreateFilenameValue(), myInputOpener);
        EXPECT_EQ(*__xmlOutputBufferCreateFilenameValue(), myOutputOpener);
    });
    EXPECT_EQ(xmlParserInputBufferCreateFilenameValue, nullptr);

    EXPECT_EQ(xmlThrDefParserInputBufferCreateFilenameDefault(nullptr), myInputOpener);
    EXPECT_EQ(xmlThrDefOutputBufferCreateFilenameDefault(nullptr), myOutputOpener);
    // Back to NULL: the built-in opener again stands for it.
    EXPECT_EQ(xmlThrDefParserInputBufferCreateFilenameDefault(nullptr), builtinIn);
    onNewThread([] { EXPECT_EQ(*__xmlParserInputBufferCreateFilenameValue(), nullptr); });
}

// After xmlInitParser the main thread's XML handler is marked as initialised. A new thread's XML
// and HTML handlers start as zero bytes, while its locator already has its four getters.
TEST(Globals, SecondaryThreadHandlersAreZeroAndLocatorIsFilled) {
    xmlInitParser();
    EXPECT_EQ(__xmlDefaultSAXHandler(), &xmlDefaultSAXHandler);
    EXPECT_EQ(__htmlDefaultSAXHandler(), &htmlDefaultSAXHandler);
    EXPECT_EQ(__xmlDefaultSAXLocator(), &xmlDefaultSAXLocator);
    EXPECT_EQ(xmlDefaultSAXHandler.initialized, 1u);
    EXPECT_EQ(xmlDefaultSAXLocator.getSystemId, xmlSAX2GetSystemId);

    onNewThread([] {
        xmlSAXHandler zero;
        std::memset(&zero, 0, sizeof(zero));
        xmlSAXHandler *h = __xmlDefaultSAXHandler();
        EXPECT_NE(h, &xmlDefaultSAXHandler);
        // memcmp covers padding bytes too, so the handler has to be zeroed as raw memory and not
        // just field by field.
        EXPECT_EQ(std::memcmp(h, &zero, sizeof(zero)), 0);
        EXPECT_EQ(std::memcmp(__htmlDefaultSAXHandler(), &zero, sizeof(zero)), 0);

        xmlSAXLocator *loc = __xmlDefaultSAXLocator();
        EXPECT_NE(loc, &xmlDefaultSAXLocator);
        EXPECT_EQ(loc->getPublicId, xmlSAX2GetPublicId);
        EXPECT_EQ(loc->getSystemId, xmlSAX2GetSystemId);
        EXPECT_EQ(loc->getLineNumber, xmlSAX2GetLineNumber);
        EXPECT_EQ(loc->getColumnNumber, xmlSAX2GetColumnNumber);
    });
}

// The accessors return addresses inside the calling thread's record, so a write through one of
// them changes that thread's setting and no other's.
TEST(Globals, AccessorsOfASecondaryThreadPointIntoItsRecord) {
    xmlInitParser();
    onNewThread([] {
        xmlGlobalState *gs = xmlGetGlobalState();
        ASSERT_NE(gs, nullptr);
        EXPECT_EQ(__xmlLastError(), &gs->xmlLastError);
        EXPECT_EQ(__xmlGenericError(), &gs->xmlGenericError);
        EXPECT_EQ(__xmlStructuredErrorContext(), &gs->xmlStructuredErrorContext);
        EXPECT_EQ(__xmlDefaultBufferSize(), &gs->xmlDefaultBufferSize);
        EXPECT_EQ(__xmlTreeIndentString(), &gs->xmlTreeIndentString);
        EXPECT_EQ(__oldXMLWDcompatibility(), &gs->oldXMLWDcompatibility);
        EXPECT_EQ(*__oldXMLWDcompatibility(), 0);
        EXPECT_EQ(__xmlLastError()->code, 0);
    });
}

TEST(Globals, InitializeGlobalStateFillsARecord) {
    xmlInitParser();
    // A default other than the built-in 0 shows that the initialiser copies the current defaults
    // for new threads rather than constants.
    EXPECT_EQ(xmlThrDefLineNumbersDefaultValue(1), 0);
    xmlGlobalState gs;
    // With this fill an int field left unset would read 0x5a5a5a5a, which matches none of the
    // values expected below.
    std::memset(&gs, 0x5a, sizeof(gs));
    // The error is zeroed again, so the later check of its code holds whether the initialiser
    // clears it or leaves it alone.
    std::memset(&gs.xmlLastError, 0, sizeof(gs.xmlLastError));
    xmlInitializeGlobalState(&gs);
    EXPECT_STREQ(gs.xmlParserVersion, OSTREL2_VERSION_STRING);
    EXPECT_EQ(gs.xmlLineNumbersDefaultValue, 1);
    EXPECT_EQ(gs.xmlKeepBlanksDefaultValue, 1);
    EXPECT_EQ(gs.xmlIndentTreeOutput, 1);
    EXPECT_EQ(gs.oldXMLWDcompatibility, 0);
    EXPECT_EQ(gs.xmlDefaultBufferSize, 4096);
    EXPECT_EQ(gs.xmlGenericError, xmlGenericErrorDefaultFunc);
    EXPECT_EQ(gs.xmlStructuredError, nullptr);
    EXPECT_EQ(gs.xmlDefaultSAXLocator.getLineNumber, xmlSAX2GetLineNumber);
    EXPECT_EQ(gs.xmlDefaultSAXHandler.initialized, 0u);
    EXPECT_EQ(gs.xmlLastError.code, 0);
    EXPECT_EQ(xmlThrDefLineNumbersDefaultValue(0), 1);
    xmlInitializeGlobalState(nullptr);
}

// Cleanup must not reset what the ThrDef setters stored: a 1 set before it reaches a thread
// started after the second initialisation.
TEST(Globals, ThreadDefaultsSurviveCleanupAndReinit) {
    xmlInitParser();
    xmlThrDefPedanticParserDefaultValue(1);
    xmlCleanupParser();
    xmlInitParser();
    onNewThread([] { EXPECT_EQ(*__xmlPedanticParserDefaultValue(), 1); });
    EXPECT_EQ(xmlThrDefPedanticParserDefaultValue(0), 1);
}

// The defaults for new threads may be changed after xmlCleanupParser too
// (they survive it): every swap must still be one step under the lock, so
// each value put in comes out exactly once.
TEST(Globals, ThreadDefaultSwapsStayExclusiveAfterCleanup) {
    xmlInitParser();
    xmlCleanupParser();

    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<long long> returned{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &returned] {
            long long sum = 0;
            // Thread t passes 1 + t * 20000 + i, so thread 0 covers 1 to 20000 and thread 7 covers
            // 140001 to 160000. Together the threads put in each number from 1 to 160000 once.
            for (int i = 0; i < kRounds; i++)
                sum += xmlThrDefDefaultBufferSize(1 + t * kRounds + i);
            returned += sum;
        });
    for (auto &th : threads)
        th.join();
    // The value still stored was put in but not yet returned, so it is fetched here while 4096
    // goes back.
    const long long last = xmlThrDefDefaultBufferSize(4096);
    const long long n = static_cast<long long>(kThreads) * kRounds;
    // What came out must equal what went in: the starting 4096 plus the sum of 1 to 160000, which
    // is 12,800,080,000. If two threads were handed the same old value, some other value would be
    // lost and the totals would in general differ.
    EXPECT_EQ(returned.load() + last, 4096 + n * (n + 1) / 2);
}

TEST(Globals, ProcessWideWords) {
    EXPECT_EQ(xmlParserMaxDepth, 256u);
    EXPECT_EQ(oldXMLWDcompatibility, 0);
}

// Walks the getters through three stages: no context, a context whose input is NULL, and one with
// an input. Line, column and system id come from the context's current input, the last of them
// from its filename; the public id stays NULL throughout.
TEST(Sax2Locator, GettersReadTheCurrentInput) {
    EXPECT_EQ(xmlSAX2GetPublicId(nullptr), nullptr);
    EXPECT_EQ(xmlSAX2GetSystemId(nullptr), nullptr);
    EXPECT_EQ(xmlSAX2GetLineNumber(nullptr), 0);
    EXPECT_EQ(xmlSAX2GetColumnNumber(nullptr), 0);

    xmlParserCtxt ctxt;
    std::memset(&ctxt, 0, sizeof(ctxt));
    EXPECT_EQ(xmlSAX2GetSystemId(&ctxt), nullptr);
    EXPECT_EQ(xmlSAX2GetLineNumber(&ctxt), 0);

    xmlParserInput in;
    std::memset(&in, 0, sizeof(in));
    in.filename = "file:///tmp/doc.xml";
    in.line = 12;
    in.col = 7;
    ctxt.input = &in;
    EXPECT_EQ(xmlSAX2GetPublicId(&ctxt), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlSAX2GetSystemId(&ctxt)),
                 "file:///tmp/doc.xml");
    EXPECT_EQ(xmlSAX2GetLineNumber(&ctxt), 12);
    EXPECT_EQ(xmlSAX2GetColumnNumber(&ctxt), 7);
}

}  // namespace
