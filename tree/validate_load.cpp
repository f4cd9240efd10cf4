// Loading the external subset named by a DOCTYPE for whole-document
// validation. Reading a DTD is the parser's work, and the parser sits above
// the tree: it registers its loader here when the library is loaded, so the
// tree calls it without depending on the parser. Without a loader nothing
// loads, and whole-document validation reports the subset as not loadable.
#include <atomic>

#include "tree/validate_internal.h"

namespace ostrel2 {

namespace {

std::atomic<ValidSubsetLoader> subsetLoader{nullptr};

}  // namespace

void validSetSubsetLoader(ValidSubsetLoader loader) noexcept {
    subsetLoader.store(loader, std::memory_order_release);
}

xmlDtdPtr validLoadExternalSubset(const xmlChar *publicId, const xmlChar *systemId) noexcept {
    ValidSubsetLoader loader = subsetLoader.load(std::memory_order_acquire);
    if (loader == nullptr) return nullptr;
    return loader(publicId, systemId);
}

}  // namespace ostrel2
