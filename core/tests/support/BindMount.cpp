/*
 * Binds a folder onto a second path after the thread enters a private mount namespace, recording a
 * reason instead of throwing when either step fails; the destructor undoes only a mount that was
 * made.
 */
#include "BindMount.h"

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

#include "TmpfsMount.h"

namespace tidlow::test {

BindMount::BindMount(const std::filesystem::path& folder, const std::filesystem::path& at) : at_(at) {
    if (std::string failure = enterPrivateMountNamespace(); !failure.empty()) {
        reason_ = "cannot mount a folder twice here: " + failure;
        return;
    }
    if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        reason_ = std::string("cannot mount a folder twice here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

BindMount::~BindMount() {
    // MNT_DETACH unmounts lazily, so the unmount does not wait for files still open under the
    // mounted path.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

} // namespace tidlow::test
