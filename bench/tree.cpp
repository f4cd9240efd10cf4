// The document tree: build a tree of a million nodes, walk it with
// xmlNodeGetContent (the string value of the whole document) and free it.
// Reports nodes per second for each phase and the bytes the tree takes per
// node; with pugixml installed, builds, walks and frees the same shape with
// it in the same run, interleaved, and prints the ratios.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// A lower bound, not the exact size: the generator tests it only between records, and a record
// adds at most 6 nodes, so the shape ends with 1000000 to 1000005. The rates therefore use
// shape().nodes.
constexpr long kNodes = 1000000;

// ---- a deterministic document shape ---------------------------------------

// One step of the shape: what to make next. Records of an order list with
// namespaced attributes, mixed content with non-ASCII text, comments, CDATA
// and some nesting, as a realistic data document has.
enum class Step : uint8_t { Open, Close, Attr, NsAttr, Text, Comment, CData };

// A recorded script that both builders replay. Open and Close carry no text; every other step,
// NsAttr included, takes the next entry of texts, so a builder must advance its text index exactly
// once for each of those steps or all later texts shift.
struct Shape {
    std::vector<Step> steps;
    std::vector<std::string> texts;  // one per Text/Comment/CData/Attr step
    // Counts an element as one, an attribute as two and a text, comment or CDATA section as one.
    // The root element the builders add is not included.
    long nodes = 0;
};

// Generated once, on the first call, and shared from then on. The benchmark calls it before its
// loop, so generation stays out of the timed phases.
const Shape &shape() {
    static const Shape s = [] {
        Shape out;
        uint32_t seed = 12345;
        auto next = [&seed] {
            // A linear congruential generator; the unsigned arithmetic wraps modulo 2^32. The
            // result comes from bits 16 to 30, since the low bits of such a generator repeat after
            // short periods, and lies in 0 to 32767.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7fff;
        };
        static const char *words[] = {"order", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                                      "quantity", "na\xC3\xAFve", "price", "42", "A&B"};
        int depth = 0;
        while (out.nodes < kNodes) {
            unsigned r = next() % 16;
            // Nothing is closed at depth 0, so the builders never climb above their root. Past
            // depth 6 a close is forced, which limits nesting to 7 items; in between, r below 3
            // closes in 3 of 16 cases.
            if (depth > 0 && (r < 3 || depth > 6)) {
                out.steps.push_back(Step::Close);
                depth--;
                continue;
            }
            out.steps.push_back(Step::Open);
            depth++;
            out.nodes++;
            std::string w = words[next() % 8];
            // The bits of r pick the attributes and its value picks the content. For example, r =
            // 13 (binary 1101) gives a plain attribute, no namespaced one and a comment, 4 nodes
            // in all; r = 3 gives both attributes and a text, 6 nodes.
            if (r & 1) {
                out.steps.push_back(Step::Attr);
                out.texts.push_back("id-" + std::to_string(out.nodes));
                out.nodes += 2;  // the attribute and its text
            }
            if (r & 2) {
                out.steps.push_back(Step::NsAttr);
                out.texts.push_back(w);
                out.nodes += 2;
            }
            Step kind = r == 13 ? Step::Comment : (r == 14 ? Step::CData : Step::Text);
            out.steps.push_back(kind);
            out.texts.push_back(w + " " + std::to_string(next()));
            out.nodes++;
        }
        // Closes whatever is still open, so that the steps balance and a replay ends back at the
        // root.
        while (depth-- > 0)
            out.steps.push_back(Step::Close);
        return out;
    }();
    return s;
}

// ---- counting allocator hooks ----------------------------------------------

long long liveBytes = 0;
// The allocator functions in force before the counting ones were installed. The wrappers below
// forward to them, so they must be filled in before any wrapper runs.
xmlFreeFunc baseFree;
xmlMallocFunc baseMalloc, baseAtomic;
xmlReallocFunc baseRealloc;
xmlStrdupFunc baseStrdup;

// The size has to be read before the block is released. Usable sizes are used on both sides, so a
// block subtracts what it added, allocator rounding included.
void countFree(void *p) {
    if (p != nullptr)
        liveBytes -= static_cast<long long>(malloc_usable_size(p));
    baseFree(p);
}
void *countMalloc(size_t n) {
    void *p = baseMalloc(n);
    if (p != nullptr)
        liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void *countAtomic(size_t n) {
    void *p = baseAtomic(n);
    if (p != nullptr)
        liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
// The old size is taken first because a successful call may release the old block. Only the
// difference is added: growing from 24 to 40 usable bytes adds 16. When the call fails the old
// block remains, so the count stays as it was.
void *countRealloc(void *old, size_t n) {
    long long before = old != nullptr ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void *p = baseRealloc(old, n);
    if (p != nullptr)
        liveBytes += static_cast<long long>(malloc_usable_size(p)) - before;
    return p;
}
char *countStrdup(const char *s) {
    char *p = baseStrdup(s);
    if (p != nullptr)
        liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

// Installs the counting functions for the lifetime of the object and puts the saved ones back at
// the end. The order in the constructor matters: the current functions must be fetched before they
// are replaced, or the wrappers would have nothing to forward to.
struct CountingHooks {
    CountingHooks() {
        xmlInitParser();
        xmlGcMemGet(&baseFree, &baseMalloc, &baseAtomic, &baseRealloc, &baseStrdup);
        xmlGcMemSetup(countFree, countMalloc, countAtomic, countRealloc, countStrdup);
    }
    ~CountingHooks() { xmlGcMemSetup(baseFree, baseMalloc, baseAtomic, baseRealloc, baseStrdup); }
};

// ---- ours -----------------------------------------------------------------

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *X(const std::string &s) { return X(s.c_str()); }

// Replays the shape with cur as the open element: Open moves down to the new child, Close moves up
// to the parent. The namespace is declared once on the root and shared by all namespaced
// attributes. The caller owns the document and frees it with xmlFreeDoc.
xmlDocPtr buildOurs() {
    const Shape &s = shape();
    xmlDocPtr doc = xmlNewDoc(nullptr);
    doc->dict = xmlDictCreate();  // as the parser builds documents
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("orders"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNsPtr ns = xmlNewNs(root, X("urn:example:orders"), X("o"));
    xmlNodePtr cur = root;
    size_t t = 0;
    for (Step step : s.steps) {
        switch (step) {
        case Step::Open:
            cur = xmlAddChild(cur, xmlNewDocNode(doc, nullptr, X("item"), nullptr));
            break;
        case Step::Close:
            cur = cur->parent;
            break;
        case Step::Attr:
            xmlNewProp(cur, X("id"), X(s.texts[t++]));
            break;
        case Step::NsAttr:
            xmlNewNsProp(cur, ns, X("kind"), X(s.texts[t++]));
            break;
        case Step::Text:
            // An item's content step comes before any child item, so a text node is always the
            // first child of its element and has no neighbouring text it could be merged with.
            // That keeps the node count true to the shape.
            xmlAddChild(cur, xmlNewDocText(doc, X(s.texts[t++])));
            break;
        case Step::Comment:
            xmlAddChild(cur, xmlNewDocComment(doc, X(s.texts[t++])));
            break;
        case Step::CData: {
            const std::string &text = s.texts[t++];
            xmlAddChild(cur, xmlNewCDataBlock(doc, X(text), static_cast<int>(text.size())));
            break;
        }
        }
    }
    return doc;
}

// Returns the length in bytes, or 0 when no string comes back. The content is a fresh string that
// belongs to this function, so building, measuring and freeing it all fall within the walk phase.
size_t walkOurs(xmlDocPtr doc) {
    xmlChar *text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(doc));
    size_t len = text != nullptr ? std::strlen(reinterpret_cast<char *>(text)) : 0;
    xmlFree(text);
    return len;
}

// ---- pugixml ---------------------------------------------------------------

#ifdef OSTREL2_HAVE_PUGIXML
pugi::xml_document *buildPugi() {
    // The same replay as buildOurs, step for step, with the same text index rule. The caller must
    // delete the returned document.
    const Shape &s = shape();
    auto *doc = new pugi::xml_document;
    pugi::xml_node cur = doc->append_child("orders");
    // pugixml does no namespace processing, so the declaration is an ordinary attribute and
    // "o:kind" below is simply a name with a colon in it.
    cur.append_attribute("xmlns:o") = "urn:example:orders";
    size_t t = 0;
    for (Step step : s.steps) {
        switch (step) {
        case Step::Open:
            cur = cur.append_child("item");
            break;
        case Step::Close:
            cur = cur.parent();
            break;
        case Step::Attr:
            cur.append_attribute("id") = s.texts[t++].c_str();
            break;
        case Step::NsAttr:
            cur.append_attribute("o:kind") = s.texts[t++].c_str();
            break;
        case Step::Text:
            cur.append_child(pugi::node_pcdata).set_value(s.texts[t++].c_str());
            break;
        case Step::Comment:
            cur.append_child(pugi::node_comment).set_value(s.texts[t++].c_str());
            break;
        case Step::CData:
            cur.append_child(pugi::node_cdata).set_value(s.texts[t++].c_str());
            break;
        }
    }
    return doc;
}

// The same string value: text and CDATA in document order, into one string.
size_t walkPugi(const pugi::xml_document &doc) {
    // Comments and attribute values are left out, as in the string value on our side, so the two
    // lengths can be compared. Returning true keeps the traversal going; false would end it early.
    struct Collect : pugi::xml_tree_walker {
        std::string out;
        bool for_each(pugi::xml_node &n) override {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                out += n.value();
            return true;
        }
    } walker;
    // traverse is not a const member. The document was created non-const and the walker only reads
    // it, so casting the const away is well defined.
    const_cast<pugi::xml_document &>(doc).traverse(walker);
    return walker.out.size();
}
#endif

// Build, walk and free, ours and the peer's in turn in every iteration;
// each phase timed and its user-space instructions counted on its own, the
// free settling the allocator inside its own run (bench/contender.h).
void BM_TreeBuildWalkFree(benchmark::State &state) {
    const double nodes = static_cast<double>(shape().nodes);
    benchrun::Contender build, walk, release;
    benchrun::Contender peerBuild, peerWalk, peerRelease;
    double bytesPerNode = 0;
    size_t textLen = 0;
    for (auto _ : state) {
        {
            // Lives only in this inner block: the tree is built and freed under the same hooks,
            // and they are gone before pugixml's turn.
            CountingHooks hooks;
            long long before = liveBytes;
            build.start();
            xmlDocPtr doc = buildOurs();
            build.stop(false);
            // Read while the tree is still alive, after the build clock has stopped. Only the
            // difference from before matters, not the absolute count, and the value of the last
            // iteration is the one reported.
            bytesPerNode = static_cast<double>(liveBytes - before) / nodes;
            walk.start();
            textLen = walkOurs(doc);
            walk.stop(false);
            release.start();
            xmlFreeDoc(doc);
            release.stop();
        }
#ifdef OSTREL2_HAVE_PUGIXML
        peerBuild.start();
        pugi::xml_document *pdoc = buildPugi();
        peerBuild.stop(false);
        peerWalk.start();
        size_t peerLen = walkPugi(*pdoc);
        peerWalk.stop(false);
        peerRelease.start();
        delete pdoc;
        peerRelease.stop();
        // Compares the lengths in bytes, not the contents, as a check that both sides built and
        // walked the same amount of text.
        if (peerLen != textLen)
            state.SkipWithError("the two trees hold different text");
#endif
    }
    double n = static_cast<double>(state.iterations());
    const bool counted = benchrun::InstructionCounter::instance().available();
    // The totals cover all iterations, so they are divided by nodes times iterations: with 3
    // iterations of a million nodes, by 3 million.
    auto perNode = [&](const benchrun::Contender &c) {
        return static_cast<double>(c.instructions()) / (nodes * n);
    };
    auto allocsPerNode = [&](const benchrun::Contender &c) {
        return static_cast<double>(c.allocations()) / (nodes * n);
    };
    state.counters["nodes"] = nodes;
    state.counters["build_allocs/node"] = allocsPerNode(build);
    state.counters["build_nodes_per_s"] = nodes * n / build.seconds();
    state.counters["walk_nodes_per_s"] = nodes * n / walk.seconds();
    state.counters["free_nodes_per_s"] = nodes * n / release.seconds();
    // Without a usable instruction counter these entries are left out instead of being shown as
    // zero.
    if (counted) {
        state.counters["build_instr/node"] = perNode(build);
        state.counters["walk_instr/node"] = perNode(walk);
        state.counters["free_instr/node"] = perNode(release);
    }
    state.counters["bytes_per_node"] = bytesPerNode;
    state.counters["text_bytes"] = static_cast<double>(textLen);
#ifdef OSTREL2_HAVE_PUGIXML
    // Ratios above 1: we take longer than pugixml.
    state.counters["build_vs_pugixml"] = build.seconds() / peerBuild.seconds();
    state.counters["walk_vs_pugixml"] = walk.seconds() / peerWalk.seconds();
    state.counters["free_vs_pugixml"] = release.seconds() / peerRelease.seconds();
    state.counters["pugixml_build_allocs/node"] = allocsPerNode(peerBuild);
    if (counted) {
        state.counters["pugixml_build_instr/node"] = perNode(peerBuild);
        state.counters["pugixml_walk_instr/node"] = perNode(peerWalk);
        state.counters["pugixml_free_instr/node"] = perNode(peerRelease);
    }
#endif
}
// The iteration count is fixed, so the library does not choose one itself; every iteration builds,
// walks and frees complete trees.
BENCHMARK(BM_TreeBuildWalkFree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
