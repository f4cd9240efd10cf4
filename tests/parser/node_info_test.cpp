// Element position records: a sequence kept sorted by node address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <ostrel2/parser.h>

#include "parser/parser_test_util.h"

namespace {

using ptest::Ctxt;

// The address leads to no real node. It serves as a key to compare, and nothing may read through
// it.
const xmlNode *fakeNode(std::uintptr_t addr) { return reinterpret_cast<const xmlNode *>(addr); }

// The values follow the field order of the struct; begin lands in begin_pos, which the lookups
// below use to tell records apart.
xmlParserNodeInfo record(std::uintptr_t addr, unsigned long begin) {
    return xmlParserNodeInfo{fakeNode(addr), begin, 1, begin + 10, 2};
}

TEST(NodeInfo, RecordsStaySortedWhateverTheInsertionOrder) {
    // Descending order inserts at the front, ascending at the end, and the mixed one in between.
    // Nine records also force two growths, from 4 to 8 to 16.
    const std::vector<std::vector<std::uintptr_t>> orders = {
        {0x9000, 0x8000, 0x7000, 0x6000, 0x5000, 0x4000, 0x3000, 0x2000, 0x1000},
        {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000},
        {0x5000, 0x1000, 0x9000, 0x3000, 0x7000, 0x2000, 0x8000, 0x4000, 0x6000},
    };
    for (const auto &order : orders) {
        Ctxt ctxt(xmlNewParserCtxt());
        for (std::uintptr_t a : order) {
            // This local is gone after each turn, so the sequence has to hold its own copy for the
            // later lookups to succeed.
            xmlParserNodeInfo info = record(a, a / 0x100);
            xmlParserAddNodeInfo(ctxt.get(), &info);
        }
        const xmlParserNodeInfoSeq &seq = ctxt->node_seq;
        ASSERT_EQ(seq.length, order.size());
        // Capacities double from four records.
        EXPECT_EQ(seq.maximum, 16u);
        // The strict comparison rules out duplicates as well as disorder. Addresses are compared
        // as integers because ordering unrelated pointers is unspecified.
        for (unsigned long i = 1; i < seq.length; i++)
            EXPECT_LT(reinterpret_cast<std::uintptr_t>(seq.buffer[i - 1].node),
                      reinterpret_cast<std::uintptr_t>(seq.buffer[i].node));
        for (std::uintptr_t a : order) {
            const xmlParserNodeInfo *found = xmlParserFindNodeInfo(ctxt.get(), fakeNode(a));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->begin_pos, a / 0x100);
        }
        // One address falls between two records and the other past the last, so a search that ends
        // at an insertion place must not take it for a match.
        EXPECT_EQ(xmlParserFindNodeInfo(ctxt.get(), fakeNode(0x1800)), nullptr);
        EXPECT_EQ(xmlParserFindNodeInfo(ctxt.get(), fakeNode(0xA000)), nullptr);
    }
}

TEST(NodeInfo, ASecondRecordForANodeReplacesTheFirst) {
    Ctxt ctxt(xmlNewParserCtxt());
    xmlParserNodeInfo first = record(0x2000, 5);
    xmlParserNodeInfo other = record(0x1000, 1);
    xmlParserAddNodeInfo(ctxt.get(), &first);
    xmlParserAddNodeInfo(ctxt.get(), &other);
    // By now the lower address 0x1000 has moved this node's record to index 1, so the replacement
    // has to find it by search.
    xmlParserNodeInfo second = record(0x2000, 50);
    xmlParserAddNodeInfo(ctxt.get(), &second);
    EXPECT_EQ(ctxt->node_seq.length, 2u);
    EXPECT_EQ(ctxt->node_seq.maximum, 4u);
    EXPECT_EQ(xmlParserFindNodeInfo(ctxt.get(), fakeNode(0x2000))->begin_pos, 50u);
}

TEST(NodeInfo, SearchGivesThePlaceOfInsertion) {
    Ctxt ctxt(xmlNewParserCtxt());
    const xmlParserNodeInfoSeq *seq = &ctxt->node_seq;
    // An empty sequence gives index 0, the place of the first record.
    EXPECT_EQ(xmlParserFindNodeInfoIndex(seq, fakeNode(0x10)), 0u);
    for (std::uintptr_t a : {0x100, 0x300, 0x500}) {
        xmlParserNodeInfo info = record(a, 0);
        xmlParserAddNodeInfo(ctxt.get(), &info);
    }
    struct Case {
        std::uintptr_t addr;
        unsigned long index;
    };
    // The index equals the number of records with a smaller address: 0x300 and 0x200 both give 1.
    // For 0x600 it is 3, the length, so an index alone does not prove that a record exists.
    for (const Case &c : {Case{0x50, 0}, Case{0x100, 0}, Case{0x200, 1}, Case{0x300, 1},
                          Case{0x400, 2}, Case{0x500, 2}, Case{0x600, 3}})
        EXPECT_EQ(xmlParserFindNodeInfoIndex(seq, fakeNode(c.addr)), c.index) << c.addr;
    // The largest unsigned long marks a null argument, which keeps it distinct from 0, a valid
    // place.
    EXPECT_EQ(xmlParserFindNodeInfoIndex(nullptr, fakeNode(0x100)), static_cast<unsigned long>(-1));
    EXPECT_EQ(xmlParserFindNodeInfoIndex(seq, nullptr), static_cast<unsigned long>(-1));
    EXPECT_EQ(xmlParserFindNodeInfo(nullptr, fakeNode(0x100)), nullptr);
    // Nothing is left to inspect here; the check is that the call returns.
    xmlParserAddNodeInfo(nullptr, nullptr);
}

TEST(NodeInfo, InitForgetsAndClearFrees) {
    // Left uninitialised on purpose: the initialiser must overwrite the fields without reading or
    // freeing what they hold.
    xmlParserNodeInfoSeq seq;
    xmlInitNodeInfoSeq(&seq);
    EXPECT_EQ(seq.buffer, nullptr);
    EXPECT_EQ(seq.length, 0u);
    EXPECT_EQ(seq.maximum, 0u);
    Ctxt ctxt(xmlNewParserCtxt());
    xmlParserNodeInfo info = record(0x100, 0);
    xmlParserAddNodeInfo(ctxt.get(), &info);
    xmlClearNodeInfoSeq(&ctxt->node_seq);
    // The pointer has to be reset along with the release, or the context would keep a dangling
    // buffer.
    EXPECT_EQ(ctxt->node_seq.buffer, nullptr);
    xmlInitNodeInfoSeq(nullptr);
    xmlClearNodeInfoSeq(nullptr);
}

}  // namespace
