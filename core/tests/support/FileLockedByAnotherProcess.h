#pragma once
#include <filesystem>

#include <sys/types.h>

namespace tidlow::test {

/// Another process holding the advisory lock (`flock`) of a file, as another program sharing the file would:
/// a child of the test program that takes the lock, says so, and keeps it until `release` or until the test
/// program ends, however it ends. The constructor returns once the lock is held.
class FileLockedByAnotherProcess {
public:
    explicit FileLockedByAnotherProcess(const std::filesystem::path& lockFile);
    ~FileLockedByAnotherProcess();
    FileLockedByAnotherProcess(const FileLockedByAnotherProcess&) = delete;
    FileLockedByAnotherProcess& operator=(const FileLockedByAnotherProcess&) = delete;

    /// Whether the child took the lock.
    bool holds() const { return child_ > 0; }
    /// Lets go of the lock; returns once the child has ended.
    void release();

private:
    pid_t child_ = -1;
    int releaseLine_ = -1;  ///< the test program's end of the pipe the child waits on
};

} // namespace tidlow::test
