// Loading the external subset named by a DOCTYPE for whole-document
// validation. Reading a DTD is the parser's work, and the parser sits above
// validation: it is reached through the hook table. Without a loader nothing
// loads, and whole-document validation reports the subset as not loadable.
#include "core/hooks_internal.h"
#include "valid/validate_internal.h"

namespace ostrel2 {

xmlDtdPtr validLoadExternalSubset(const xmlChar *publicId, const xmlChar *systemId) noexcept {
    auto loader = core::hooks().loadExternalSubset;
    if (loader == nullptr) return nullptr;
    return loader(publicId, systemId);
}

}  // namespace ostrel2
