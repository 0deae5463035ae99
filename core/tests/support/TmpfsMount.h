#pragma once
#include <filesystem>
#include <string>

namespace tidlow::test {

/// Moves the calling thread into a mount namespace of its own (once), so that mounts made by the test never
/// show outside it. Empty on success, else why it is not possible here (no CAP_SYS_ADMIN), for GTEST_SKIP.
std::string enterPrivateMountNamespace();

/// A fresh tmpfs mounted on a folder, so that a test has a second file system (another volume, a full
/// disk). The mount lives in a mount namespace of the calling thread's own, made on first use, so it never
/// shows outside this test program and vanishes with it. Mounting needs CAP_SYS_ADMIN: `mounted()` is false
/// where that is not allowed, and `reason()` says why, for GTEST_SKIP.
class TmpfsMount {
public:
    /// Mounts a tmpfs of at most `sizeBytes` on `folder` (which must exist).
    TmpfsMount(const std::filesystem::path& folder, long long sizeBytes = 16 << 20);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace tidlow::test
