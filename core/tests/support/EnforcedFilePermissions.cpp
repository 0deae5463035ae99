#include "EnforcedFilePermissions.h"

#include <cerrno>
#include <system_error>

#include <sys/capability.h>

namespace tidlow::test {

EnforcedFilePermissions::EnforcedFilePermissions() {
    // cap_get_proc and cap_set_proc read and write the calling thread's sets (capget/capset with pid 0).
    cap_t saved = cap_get_proc();
    if (!saved) throw std::system_error(errno, std::generic_category(), "cap_get_proc");
    cap_t reduced = cap_dup(saved);
    const cap_value_t overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    if (!reduced || cap_set_flag(reduced, CAP_EFFECTIVE, 2, overrides, CAP_CLEAR) != 0 ||
        cap_set_proc(reduced) != 0) {
        const int error = errno;
        cap_free(reduced);
        cap_free(saved);
        throw std::system_error(error, std::generic_category(), "dropping file access overrides");
    }
    cap_free(reduced);
    saved_ = saved;
}

EnforcedFilePermissions::~EnforcedFilePermissions() {
    // Raising effective capabilities that are still permitted is always allowed.
    cap_set_proc(static_cast<cap_t>(saved_));
    cap_free(saved_);
}

} // namespace tidlow::test
