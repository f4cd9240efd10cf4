// Tables of whole documents run through the recording handler: each case's
// return value and exact log of events and reports are checked.
#ifndef OSTREL2_TESTS_PARSER_GRAMMAR_TABLE_H
#define OSTREL2_TESTS_PARSER_GRAMMAR_TABLE_H

#include <gtest/gtest.h>

#include <vector>

#include "parser/grammar_recorder.h"

namespace grammartest {

// Case has what (named in failures), doc, ret and log; optionsOf(c) gives
// the parse options of a case.
template <class Case, class OptionsOf>
void runCases(const std::vector<Case> &cases, OptionsOf optionsOf) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto res = parse(c.doc, optionsOf(c));
        EXPECT_EQ(c.ret, res.ret);
        EXPECT_EQ(c.log, res.log);
    }
}

}  // namespace grammartest

#endif  // OSTREL2_TESTS_PARSER_GRAMMAR_TABLE_H
