// Shell sessions replayed from transcripts (tests/data/shell/*.txt): the
// commands go in through the scripted reader, and every prompt and what
// each command printed on each of the three places is compared with the
// text written beside it.
//
// Transcript lines:
//   ; comment
//   = name          the document: a file of the data folder (HTML when it
//                   ends in .html), read and given to the shell under its
//                   bare name
//   $ prompt cmd    the reader is shown prompt (up to and including the
//                   first " > ") and returns cmd; "^D" as cmd: it returns
//                   NULL there
//   | text          a line on the shell's output
//   ! text          a line on the generic error channel
//   % text          a line on standard error
//   |* !* %*        whatever else the command printed there
// A bare "|", "!" or "%" is an empty line. In commands and texts, $DATA
// stands for the data folder and $TMP for a scratch folder of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "debug/shell_test_support.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"

namespace {

using shelltest::ScriptedShell;
using shelltest::Turn;

const std::string kDataDir = std::string(OSTREL2_TEST_DATA) + "/shell";

// What one channel must show: exact lines, or lines then anything.
struct Expected {
    std::vector<std::string> lines;
    bool open = false;  // more may follow the lines
};

struct Step {
    int line = 0;  // of the transcript, for messages
    std::string prompt;
    std::string command;
    bool end = false;
    Expected out, generic, err;
};

struct Transcript {
    std::string document;
    std::vector<Step> steps;
    std::string error;  // a malformed transcript
};

std::string substitute(std::string text, const std::string &tmp) {
    for (const auto &[key, value] :
         {std::pair<std::string, std::string>{"$DATA", kDataDir}, {"$TMP", tmp}}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

Transcript readTranscript(const std::string &path, const std::string &tmp) {
    Transcript t;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (line.empty() || line[0] == ';') continue;
        char kind = line[0];
        std::string rest = line.size() >= 2 ? substitute(line.substr(2), tmp) : "";
        if (line.size() >= 2 && line[1] != ' ') {
            if (line.size() == 2 && line[1] == '*') {
                rest = "*";
            } else {
                t.error = "line " + std::to_string(number) + ": a marker and a space expected";
                return t;
            }
        }
        if (kind == '=') {
            t.document = rest;
        } else if (kind == '$') {
            size_t cut = rest.find(" > ");
            if (cut == std::string::npos) {
                t.error = "line " + std::to_string(number) + ": no prompt";
                return t;
            }
            Step step;
            step.line = number;
            step.prompt = rest.substr(0, cut + 3);
            step.command = rest.substr(cut + 3);
            step.end = step.command == "^D";
            t.steps.push_back(step);
        } else if (kind == '|' || kind == '!' || kind == '%') {
            if (t.steps.empty()) {
                t.error = "line " + std::to_string(number) + ": text before any command";
                return t;
            }
            Step &step = t.steps.back();
            Expected &e = kind == '|' ? step.out : kind == '!' ? step.generic : step.err;
            if (line.size() == 2 && line[1] == '*')
                e.open = true;
            else
                e.lines.push_back(rest);
        } else {
            t.error = "line " + std::to_string(number) + ": unknown marker";
            return t;
        }
    }
    return t;
}

void expectChannel(const char *channel, const Expected &e, const std::string &actual) {
    std::string wanted;
    for (const std::string &l : e.lines) wanted += l + "\n";
    if (e.open)
        EXPECT_EQ(actual.substr(0, wanted.size()), wanted) << channel;
    else
        EXPECT_EQ(actual, wanted) << channel;
}

std::vector<std::string> transcripts() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kDataDir))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ShellTranscript : public testsupport::MemoryCheckedNoCatalogs,
                        public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        static const bool typesReady = xmlRelaxNGInitTypes() == 0;
        ASSERT_TRUE(typesReady);
        MemoryCheckedNoCatalogs::SetUp();
    }
};

TEST_P(ShellTranscript, Replays) {
    testsupport::ScratchFolder scratch("ostrel2-shell");
    ASSERT_FALSE(scratch.path().empty());
    Transcript t = readTranscript(kDataDir + "/" + GetParam() + ".txt", scratch.path());
    ASSERT_EQ(t.error, "");
    ASSERT_FALSE(t.document.empty()) << "no document named";
    // Read under its bare name, which the shell gets too, so that what it
    // prints does not depend on where the sources are.
    const std::string &name = t.document;
    std::string text = testsupport::readFile(kDataDir + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    bool html = name.size() > 5 && name.substr(name.size() - 5) == ".html";
    int size = static_cast<int>(text.size());
    xmlDocPtr doc = html ? htmlReadMemory(text.data(), size, name.c_str(), nullptr, 0)
                         : xmlReadMemory(text.data(), size, name.c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr) << name;

    std::vector<std::string> lines;
    for (const Step &s : t.steps)
        if (!s.end) lines.push_back(s.command);
    std::vector<Turn> turns = ScriptedShell::run(doc, name.c_str(), lines);
    size_t checked = std::min(turns.size(), t.steps.size());
    for (size_t i = 0; i < checked; i++) {
        const Step &s = t.steps[i];
        const Turn &turn = turns[i];
        SCOPED_TRACE(GetParam() + ".txt:" + std::to_string(s.line) + ": " + s.command);
        EXPECT_EQ(turn.prompt, s.prompt);
        EXPECT_EQ(turn.ended, s.end);
        expectChannel("output", s.out, turn.out);
        expectChannel("generic channel", s.generic, turn.generic);
        expectChannel("standard error", s.err, turn.err);
    }
    // The reader may be asked once more after the last command written.
    EXPECT_LE(t.steps.size(), turns.size());
    EXPECT_LE(turns.size(), t.steps.size() + 1);
    EXPECT_NE(xmlDocGetRootElement(doc), nullptr) << "the caller's document is still there";
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Files, ShellTranscript, ::testing::ValuesIn(transcripts()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return info.param;
                         });

}  // namespace
