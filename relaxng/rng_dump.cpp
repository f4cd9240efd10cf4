// Text dumps of a compiled RELAX NG schema: the pattern graph, and the
// cleaned schema document.
#include <cstdint>
#include <cstdio>

#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "core/name_index_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Line numbers of the "Unimplemented block" reports of the dump.
constexpr int kUnimplementedDumpLine = 7001;

// How many times each define is open on the current path of the dump.
struct PathSlot {
    // The define's address, compared by identity. Null stands for a free slot, so a null pointer
    // must not be counted.
    const void *key;
    int open;
};
struct PathTraits {
    using Slot = PathSlot;
    static bool isEmpty(const Slot &s) { return s.key == nullptr; }
    static Slot emptySlot() { return Slot{nullptr, 0}; }
    static size_t hashOf(const Slot &s) { return hashPointer(s.key); }
    static size_t hashPointer(const void *p) {
        auto v = reinterpret_cast<uintptr_t>(p);
        v ^= v >> 17;
        v *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(v ^ (v >> 29));
    }
};

// Tracks the path, not what was visited: a close takes the count back down, so a define referenced
// twice side by side is written out both times, while one referenced from inside itself is
// recognised.
class OpenDefines {
public:
    // Counts a define as open; false when the table failed, in which case
    // every define counts as open and the dump follows no reference.
    void open(const Define *def) {
        bool added;
        PathSlot *s = table_.place(PathTraits::hashPointer(def),
                                   [&](const PathSlot &t) { return t.key == def; }, &added);
        if (s == nullptr) return;
        if (added) *s = PathSlot{def, 0};
        s->open++;
    }
    void close(const Define *def) {
        bool added;
        PathSlot *s = table_.place(PathTraits::hashPointer(def),
                                   [&](const PathSlot &t) { return t.key == def; }, &added);
        if (s == nullptr) return;
        if (added) *s = PathSlot{def, 0};
        // The count stops at zero, so a close whose open was not recorded cannot make it negative
        // and hide a later open.
        if (s->open > 0) s->open--;
    }
    bool isOpen(const Define *def) const {
        // Without reliable counts a recursive grammar could not be told from a finite one, and
        // following its references would not end.
        if (!table_.ok()) return true;
        const PathSlot *s = table_.find(PathTraits::hashPointer(def),
                                        [&](const PathSlot &t) { return t.key == def; });
        return s != nullptr && s->open > 0;
    }

private:
    OpenTable<PathTraits> table_;
};

// The dump walks the graph with an explicit stack, so reference chains and
// nesting of any depth are written without deep recursion.
class Dumper {
public:
    explicit Dumper(FILE *out) : out_(out) {}
    ~Dumper() { xmlFree(stack_); }
    Dumper(const Dumper &) = delete;
    Dumper &operator=(const Dumper &) = delete;

    // Writes def and the siblings after it. A list frame hands out one pattern at a time, and
    // whatever visit pushes for it is finished before the list goes on. A failed push ends the
    // walk at once, without the end tags still waiting.
    void run(const Define *def) {
        if (!push(kOpList, def)) return;
        while (nr_ > 0) {
            Frame &f = stack_[nr_ - 1];
            switch (f.op) {
            case kOpList:
                if (f.def == nullptr) {
                    nr_--;
                } else {
                    const Define *cur = f.def;
                    // The frame moves on before the visit, because visit may push, and growing the
                    // stack can move the array and leave f dangling.
                    f.def = cur->next;
                    if (!visit(cur)) return;
                }
                break;
            case kOpClose:
                std::fputs(f.text, out_);
                // The define leaves the path after its content and end tag are written; a null def
                // marks an end tag with nothing to take off the path.
                if (f.def != nullptr) path_.close(f.def);
                nr_--;
                break;
            }
        }
    }

private:
    enum Op { kOpList, kOpClose };
    // In a list frame def is the next pattern to write, null once the list is done. In a close
    // frame text is the end tag and def the define to take off the path, or null.
    struct Frame {
        Op op;
        const Define *def;
        const char *text;
    };

    // Capacity goes 0, 64, 128, 256 and so on. On failure the old array stays in stack_ with its
    // frames, for the destructor to free.
    bool push(Op op, const Define *def, const char *text = nullptr) {
        if (nr_ >= max_) {
            int cap = max_ == 0 ? 64 : max_ * 2;
            if (cap < max_ || static_cast<size_t>(cap) > SIZE_MAX / sizeof(Frame)) return false;
            auto *grown =
                static_cast<Frame *>(xmlRealloc(stack_, static_cast<size_t>(cap) * sizeof(Frame)));
            if (grown == nullptr) return false;
            stack_ = grown;
            max_ = cap;
        }
        stack_[nr_++] = Frame{op, def, text};
        return true;
    }

    // Opens a container: its end tag waits under its content.
    bool container(const Define *def, const char *open, const char *close,
                   const Define *opened = nullptr) {
        std::fputs(open, out_);
        if (opened != nullptr) path_.open(opened);
        return push(kOpClose, opened, close) && push(kOpList, def->content);
    }

    void named(const char *tag, const Define *def) {
        std::fprintf(out_, "<%s", tag);
        if (def->name != nullptr) std::fprintf(out_, " name=\"%s\"", asChars(def->name));
        std::fputs(">\n", out_);
    }

    // Writes what can be written now and leaves the rest on the stack. False means that a push
    // failed; an unknown kind returns true, so its siblings are still written.
    bool visit(const Define *def) {
        switch (def->type) {
        case kEmpty:
            std::fputs("<empty/>\n", out_);
            return true;
        case kNotAllowed:
            std::fputs("<notAllowed/>\n", out_);
            return true;
        case kText:
            std::fputs("<text/>\n", out_);
            return true;
        case kElement:
            std::fputs("<element>\n", out_);
            if (def->name != nullptr) {
                std::fputs("<name", out_);
                // Only null leaves the attribute out; an empty namespace is written as ns="".
                if (def->ns != nullptr) std::fprintf(out_, " ns=\"%s\"", asChars(def->ns));
                std::fprintf(out_, ">%s</name>\n", asChars(def->name));
            }
            // The last list pushed is written first, so the order comes out as name, attributes,
            // content, end tag.
            return push(kOpClose, nullptr, "</element>\n") && push(kOpList, def->content) &&
                   push(kOpList, def->attrs);
        case kList:
            return container(def, "<list>\n", "</list>\n");
        case kAttribute:
            return container(def, "<attribute>\n", "</attribute>\n");
        case kDef:
            named("define", def);
            // Opened before its content is walked, so that a reference inside finds it open; the
            // close frame carries def to undo this.
            path_.open(def);
            return push(kOpClose, def, "</define>\n") && push(kOpList, def->content);
        case kRef:
        case kParentRef: {
            const char *tag = def->type == kRef ? "ref" : "parentRef";
            const char *close = def->type == kRef ? "</ref>\n" : "</parentRef>\n";
            named(tag, def);
            // A define already open on this path (a recursive grammar):
            // the reference gets its tags only.
            if (def->content != nullptr && path_.isOpen(def->content)) {
                std::fputs(close, out_);
                return true;
            }
            // Say the start refers to a, and a holds an element that refers to a again. The outer
            // reference finds a closed and follows it, which raises its count to 1; the inner one
            // finds that count and writes its tags alone, which ends the recursion.
            return push(kOpClose, nullptr, close) && push(kOpList, def->content);
        }
        case kExternalRef:
            return container(def, "<externalRef>", "</externalRef>\n");
        case kOptional:
            return container(def, "<optional>\n", "</optional>\n");
        case kZeroOrMore:
            return container(def, "<zeroOrMore>\n", "</zeroOrMore>\n");
        case kOneOrMore:
            return container(def, "<oneOrMore>\n", "</oneOrMore>\n");
        case kChoice:
            return container(def, "<choice>\n", "</choice>\n");
        case kGroup:
            return container(def, "<group>\n", "</group>\n");
        case kInterleave:
            return container(def, "<interleave>\n", "</interleave>\n");
        case kNoop:
        case kStart:
            // A start is written as its content, as a pass-through is.
            return push(kOpList, def->content);
        default:
            unimplemented(kUnimplementedDumpLine);
            return true;
        }
    }

    FILE *out_;
    Frame *stack_ = nullptr;
    int nr_ = 0;
    int max_ = 0;
    OpenDefines path_;
};

}  // namespace

}  // namespace ostrel2::relaxng

using namespace ostrel2;
using namespace ostrel2::relaxng;

extern "C" {

void xmlRelaxNGDump(FILE *output, xmlRelaxNGPtr schema) {
    if (output == nullptr) return;
    if (schema == nullptr) {
        std::fputs("RelaxNG empty or failed to compile\n", output);
        return;
    }
    std::fputs("RelaxNG: ", output);
    if (schema->doc == nullptr)
        std::fputs("no document\n", output);
    else if (schema->doc->URL != nullptr)
        std::fprintf(output, "%s\n", asChars(schema->doc->URL));
    else
        std::fputs("\n", output);
    if (schema->topgrammar == nullptr) {
        std::fputs("RelaxNG has no top grammar\n", output);
        return;
    }
    std::fprintf(output, "<grammar xmlns=\"%s\">\n", kStructureNs);
    if (schema->topgrammar->start != nullptr) {
        std::fputs("<start>\n", output);
        // The start's tags are written here because the dumper passes a start through to its
        // content. The temporary frees its stack at the end of this statement.
        Dumper(output).run(schema->topgrammar->start);
        std::fputs("</start>\n", output);
    } else {
        std::fputs(" <!-- grammar had no start -->", output);
    }
    std::fputs("</grammar>\n", output);
}

void xmlRelaxNGDumpTree(FILE *output, xmlRelaxNGPtr schema) {
    if (output == nullptr) return;
    if (schema == nullptr) {
        std::fputs("RelaxNG empty or failed to compile\n", output);
        return;
    }
    // Unlike the pattern dump, which goes on without a document, this one has nothing else to
    // write and stops.
    if (schema->doc == nullptr) {
        std::fputs("no document\n", output);
        return;
    }
    xmlDocDump(output, schema->doc);
}

}  // extern "C"
