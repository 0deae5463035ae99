#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace tidlow::test {

class TmpfsMount;

/// A small tmpfs mounted on a folder (another volume, a full or a read-only disk) that the calling thread and
/// every thread of the background pool see, so that the model's background work writes to it: the mount lives in
/// the calling thread's private mount namespace (see TmpfsMount), which each pool thread joins. Threads the
/// pool starts later inherit it. Needs CAP_SYS_ADMIN: `mounted()` is false where that is not allowed, and
/// `reason()` says why, for GTEST_SKIP.
class PoolTmpfsMount {
public:
    PoolTmpfsMount(const std::filesystem::path& folder, long long sizeBytes, bool readOnly = false);
    ~PoolTmpfsMount();
    PoolTmpfsMount(const PoolTmpfsMount&) = delete;
    PoolTmpfsMount& operator=(const PoolTmpfsMount&) = delete;

    bool mounted() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }

private:
    std::unique_ptr<TmpfsMount> mount_;
    std::string reason_;
};

} // namespace tidlow::test
