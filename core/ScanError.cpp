/*
 * Gives each scan error its case name as diagnostic text, leaving the folder out.
 */
#include "ScanError.h"

namespace tidlow {

const char* ScanError::what() const noexcept {
    switch (case_) {
    case Case::accessDenied: return "accessDenied";
    case Case::notFound: return "notFound";
    }
    return "ScanError";
}

} // namespace tidlow
