// Documents served from memory to the library's loaders, for the harnesses
// that read schemas made of several files: input callbacks that match every
// URL (so no load ever reaches the file system) and serve three documents,
// named by the last segment of their URL.
//
// Replay tests include this header at global scope before a harness, like
// fuzz_common.h, so the include guard keeps it from reopening inside the
// harness's namespace.
#ifndef OSTREL2_FUZZ_SERVED_DOCS_H
#define OSTREL2_FUZZ_SERVED_DOCS_H

#include <algorithm>
#include <cstring>
#include <string>

#include <ostrel2/ostrel2.h>

namespace fuzzserved {

struct Served {
    std::string docs[3];
    const char *names[3] = {nullptr, nullptr, nullptr};
};
inline Served &served() {
    static Served s;
    return s;
}

struct Reading {
    const std::string *text;
    size_t pos;
};

// Which served document a URL names, or -1.
inline int servedIndex(const char *filename) {
    if (filename == nullptr) return -1;
    std::string name(filename);
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (int i = 0; i < 3; i++)
        if (served().names[i] != nullptr && name == served().names[i]) return i;
    return -1;
}

inline int matchAll(const char *) { return 1; }

inline void *openServed(const char *filename) {
    int index = servedIndex(filename);
    if (index < 0) return nullptr;
    return new Reading{&served().docs[index], 0};
}

inline int readServed(void *context, char *buffer, int len) {
    auto *r = static_cast<Reading *>(context);
    size_t n = std::min(static_cast<size_t>(len), r->text->size() - r->pos);
    std::memcpy(buffer, r->text->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

inline int closeServed(void *context) {
    delete static_cast<Reading *>(context);
    return 0;
}

// Serves docs under the three names until xmlPopInputCallbacks; false when
// the callback table is full.
inline bool install(const char *a, const char *b, const char *c) {
    served().names[0] = a;
    served().names[1] = b;
    served().names[2] = c;
    return xmlRegisterInputCallbacks(matchAll, openServed, readServed, closeServed) >= 0;
}

}  // namespace fuzzserved

#endif  // OSTREL2_FUZZ_SERVED_DOCS_H
