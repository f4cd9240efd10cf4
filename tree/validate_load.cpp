// Loading the external subset named by a DOCTYPE for whole-document
// validation. The DTD parser fills this in; until it exists nothing loads,
// and whole-document validation reports the subset as not loadable.
#include "tree/validate_internal.h"

namespace ostrel2 {

xmlDtdPtr validLoadExternalSubset(const xmlChar *publicId, const xmlChar *systemId) noexcept {
    (void)publicId;
    (void)systemId;
    return nullptr;
}

}  // namespace ostrel2
