// Escaping of canonical text: which characters each place (attribute
// value, character data, comment, processing instruction) writes as a
// reference. Runs of plain bytes go to the output in one write.
#include "core/prelude_internal.h"
#include "xpath/c14n_internal.h"

namespace ostrel2::c14n {

namespace {

// The replacement of c in mode, or NULL when c is written as itself.
const char *replacement(xmlChar c, Escape mode) {
    switch (c) {
    case '\r':
        return "&#xD;";
    case '<':
        return mode == Escape::Attribute || mode == Escape::Text ? "&lt;" : nullptr;
    case '&':
        return mode == Escape::Attribute || mode == Escape::Text ? "&amp;" : nullptr;
    case '>':
        return mode == Escape::Text ? "&gt;" : nullptr;
    case '"':
        return mode == Escape::Attribute ? "&quot;" : nullptr;
    case '\t':
        return mode == Escape::Attribute ? "&#x9;" : nullptr;
    case '\n':
        return mode == Escape::Attribute ? "&#xA;" : nullptr;
    default:
        return nullptr;
    }
}

const char *failureText(Escape mode) {
    switch (mode) {
    case Escape::Attribute:
        return "normalizing attributes axis";
    case Escape::Text:
        return "normalizing text node";
    case Escape::Comment:
        return "normalizing comment node";
    case Escape::PI:
        return "normalizing pi node";
    }
    return "normalizing text node";
}

}  // namespace

bool writeEscaped(Context &ctx, const xmlChar *text, Escape mode) {
    if (text == nullptr) return true;
    const xmlChar *run = text;
    const xmlChar *cur = text;
    // Chunks stay within int range whatever the text's length.
    constexpr long kMaxRun = 1L << 30;
    for (; *cur != 0; cur++) {
        const char *rep = replacement(*cur, mode);
        if (rep == nullptr && cur - run < kMaxRun) continue;
        if (cur > run && !put(ctx, asChars(run), static_cast<int>(cur - run))) {
            errInternal(failureText(mode));
            return false;
        }
        run = cur;
        if (rep != nullptr) {
            if (!put(ctx, rep)) {
                errInternal(failureText(mode));
                return false;
            }
            run = cur + 1;
        }
    }
    if (cur > run && !put(ctx, asChars(run), static_cast<int>(cur - run))) {
        errInternal(failureText(mode));
        return false;
    }
    return true;
}

}  // namespace ostrel2::c14n
