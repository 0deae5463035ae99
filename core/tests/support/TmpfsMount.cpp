/*
 * Mounts a size-limited tmpfs on an existing folder for tests, inside a mount namespace that the
 * calling thread enters on first use; later calls on that thread reuse the first outcome. The
 * constructor never throws: a failure leaves mounted() false with its reason kept, and the
 * destructor detaches only a mount that succeeded.
 */
#include "TmpfsMount.h"

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace tidlow::test {
std::string enterPrivateMountNamespace() {
    // Runs once per thread; an empty string means both steps succeeded.
    static thread_local std::string failure = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // Without this, mounts made here would propagate back to the host's shared mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return std::string();
    }();
    return failure;
}

TmpfsMount::TmpfsMount(const std::filesystem::path& folder, long long sizeBytes) : folder_(folder) {
    if (std::string failure = enterPrivateMountNamespace(); !failure.empty()) {
        reason_ = "cannot mount a tmpfs here: " + failure;
        return;
    }
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

} // namespace tidlow::test
