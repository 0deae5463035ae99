#pragma once

namespace tidlow::test {

/// While alive, the calling thread obeys file permission bits even when it runs as root: it drops
/// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from its effective capabilities, so a folder made unlistable with
/// chmod really cannot be listed. The destructor raises them again. Threads started meanwhile inherit the
/// reduced set. Only the calling thread is affected; other tests' threads keep their rights.
class EnforcedFilePermissions {
public:
    EnforcedFilePermissions();
    ~EnforcedFilePermissions();
    EnforcedFilePermissions(const EnforcedFilePermissions&) = delete;
    EnforcedFilePermissions& operator=(const EnforcedFilePermissions&) = delete;

private:
    void* saved_;  // the thread's capabilities before, a cap_t
};

} // namespace tidlow::test
