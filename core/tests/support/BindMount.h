#pragma once
#include <filesystem>
#include <string>

namespace tidlow::test {

/// A folder mounted a second time at another place (mount --bind), in the calling thread's own mount
/// namespace (see `enterPrivateMountNamespace`), so that one folder is reached by two paths. Mounting needs
/// CAP_SYS_ADMIN: `mounted()` is false where that is not allowed, and `reason()` says why, for GTEST_SKIP.
class BindMount {
public:
    /// Mounts `folder` on `at` (which must exist).
    BindMount(const std::filesystem::path& folder, const std::filesystem::path& at);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace tidlow::test
