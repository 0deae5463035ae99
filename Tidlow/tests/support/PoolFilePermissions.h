#pragma once

namespace tidlow::test {

/// While alive, the calling thread and every thread of the background pool obey file permission bits
/// even when the test runs as root (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are dropped from their effective
/// sets), so that a folder made unlistable with chmod really cannot be listed by the model's background work.
/// Threads the pool starts meanwhile inherit the reduced set from the calling thread. The destructor raises
/// the capabilities again on all of them.
class PoolFilePermissions {
public:
    PoolFilePermissions();
    ~PoolFilePermissions();
    PoolFilePermissions(const PoolFilePermissions&) = delete;
    PoolFilePermissions& operator=(const PoolFilePermissions&) = delete;
};

} // namespace tidlow::test
