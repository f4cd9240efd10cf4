// Drivers of the shell tests: a scripted line reader that hands the shell
// copies of given lines and records every prompt, with the three places the
// shell prints to captured apart and cut per command (its output stream in
// memory, the generic error channel, standard error); and a context over a
// document for the command functions alone.
#ifndef OSTREL2_TESTS_DEBUG_SHELL_TEST_SUPPORT_H
#define OSTREL2_TESTS_DEBUG_SHELL_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

namespace shelltest {

// What one command printed, with the prompt it was read at.
struct Turn {
    std::string prompt;   // the prompt the reader was shown
    std::string command;  // the line returned ("" with ended set: end of input)
    bool ended = false;   // the reader returned NULL here
    std::string out;      // on the shell's output stream
    std::string generic;  // through the generic error channel
    std::string err;      // on standard error
};

// Text printed through the generic channel, whatever context comes with it
// (the validation callbacks of the shell pass none).
inline std::string &genericText() {
    static std::string text;
    return text;
}

inline void collectGeneric(void *, const char *fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        std::string chunk(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(chunk.data(), chunk.size(), fmt, again);
        chunk.resize(static_cast<size_t>(n));
        genericText() += chunk;
    }
    va_end(again);
}

// A standard stream (standard error, standard output) sent to a file for
// the life of the guard; take() reads what arrived since the last call.
class StreamCapture {
public:
    explicit StreamCapture(FILE *stream) : stream_(stream), fd_(fileno(stream)) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        if (file_ != nullptr && saved_ >= 0) dup2(fileno(file_), fd_);
    }
    ~StreamCapture() {
        std::fflush(stream_);
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
        }
        if (file_ != nullptr) std::fclose(file_);
    }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    std::string take() {
        std::fflush(stream_);
        if (file_ == nullptr) return "";
        std::string all;
        std::rewind(file_);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) all.append(buf, n);
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

private:
    FILE *stream_;
    int fd_;
    FILE *file_ = nullptr;
    int saved_ = -1;
    size_t seen_ = 0;
};

// One run of xmlShell over a scripted reader.
class ScriptedShell {
public:
    // Runs the shell over doc named filename with the lines given; the
    // reader returns NULL after the last one. With toStdout the shell gets
    // a NULL output stream (and prints to standard output).
    // With output given, the shell prints there and Turn::out stays empty.
    static std::vector<Turn> run(xmlDocPtr doc, const char *filename,
                                 const std::vector<std::string> &lines, bool toStdout = false,
                                 FILE *output = nullptr) {
        ScriptedShell shell(lines);
        xmlGenericErrorFunc oldFunc = xmlGenericError;
        void *oldCtx = xmlGenericErrorContext;
        xmlSetGenericErrorFunc(nullptr, collectGeneric);
        genericText().clear();
        {
            StreamCapture err(stderr);
            StreamCapture standardOut(stdout);
            shell.err_ = &err;
            if (toStdout) shell.stdout_ = &standardOut;
            current() = &shell;
            xmlShell(doc, filename, read, toStdout ? nullptr : output != nullptr ? output : shell.out_);
            shell.closeTurn();
            current() = nullptr;
        }
        xmlSetGenericErrorFunc(oldCtx, oldFunc);
        return shell.turns_;
    }

    ~ScriptedShell() {
        if (out_ != nullptr) std::fclose(out_);
        std::free(mem_);
    }

private:
    explicit ScriptedShell(const std::vector<std::string> &lines) : lines_(lines) {
        out_ = open_memstream(&mem_, &size_);
    }

    static ScriptedShell *&current() {
        static ScriptedShell *shell = nullptr;
        return shell;
    }

    // What arrived since the last prompt belongs to the last command.
    void closeTurn() {
        std::fflush(out_);
        std::string out(mem_ != nullptr ? mem_ : "", size_);
        std::string generic = genericText();
        std::string err = err_->take();
        std::string printed = stdout_ != nullptr ? stdout_->take() : "";
        if (!turns_.empty()) {
            Turn &t = turns_.back();
            t.out = stdout_ != nullptr ? printed : out.substr(outSeen_);
            t.generic = generic.substr(genericSeen_);
            t.err = err;
        }
        outSeen_ = out.size();
        genericSeen_ = generic.size();
    }

    static char *read(char *prompt) {
        ScriptedShell *shell = current();
        shell->closeTurn();
        Turn turn;
        turn.prompt = prompt;
        char *line = nullptr;
        if (shell->next_ < shell->lines_.size()) {
            turn.command = shell->lines_[shell->next_++];
            line = strdup(turn.command.c_str());
        } else {
            turn.ended = true;
        }
        shell->turns_.push_back(turn);
        return line;
    }

    std::vector<std::string> lines_;
    size_t next_ = 0;
    std::vector<Turn> turns_;
    char *mem_ = nullptr;
    size_t size_ = 0;
    FILE *out_ = nullptr;
    size_t outSeen_ = 0;
    size_t genericSeen_ = 0;
    StreamCapture *err_ = nullptr;
    StreamCapture *stdout_ = nullptr;  // the output when the shell was given none
};

// A shell context over a document as xmlShell makes one, for calling the
// command functions alone; its output goes to memory.
class HandContext {
public:
    explicit HandContext(xmlDocPtr doc, const char *filename = "doc.xml") {
        ctxt_.filename = filename != nullptr ? reinterpret_cast<char *>(xmlStrdup(
                                                   reinterpret_cast<const xmlChar *>(filename)))
                                             : nullptr;
        ctxt_.doc = doc;
        ctxt_.node = reinterpret_cast<xmlNodePtr>(doc);
        ctxt_.xpathContext = doc != nullptr ? xmlXPathNewContext(doc) : nullptr;
        ctxt_.loaded = 0;
        out_ = open_memstream(&mem_, &size_);
        ctxt_.output = out_;
        ctxt_.input = nullptr;
    }
    ~HandContext() {
        xmlXPathFreeContext(ctxt_.xpathContext);
        if (ctxt_.loaded != 0) xmlFreeDoc(ctxt_.doc);
        xmlFree(ctxt_.filename);
        std::fclose(out_);
        std::free(mem_);
    }
    HandContext(const HandContext &) = delete;
    HandContext &operator=(const HandContext &) = delete;

    xmlShellCtxtPtr get() { return &ctxt_; }
    xmlShellCtxtPtr operator->() { return &ctxt_; }

    // What the context's output took since the last call.
    std::string take() {
        std::fflush(out_);
        std::string all(mem_ != nullptr ? mem_ : "", size_);
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

private:
    xmlShellCtxt ctxt_{};
    char *mem_ = nullptr;
    size_t size_ = 0;
    FILE *out_ = nullptr;
    size_t seen_ = 0;
};

// Generic channel text printed while the guard lives.
class GenericText {
public:
    GenericText() : oldFunc_(xmlGenericError), oldCtx_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, collectGeneric);
        genericText().clear();
    }
    ~GenericText() { xmlSetGenericErrorFunc(oldCtx_, oldFunc_); }
    GenericText(const GenericText &) = delete;
    GenericText &operator=(const GenericText &) = delete;

    std::string take() {
        std::string out;
        out.swap(genericText());
        return out;
    }

private:
    xmlGenericErrorFunc oldFunc_;
    void *oldCtx_;
};

}  // namespace shelltest

#endif  // OSTREL2_TESTS_DEBUG_SHELL_TEST_SUPPORT_H
