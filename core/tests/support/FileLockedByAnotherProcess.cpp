#include "support/FileLockedByAnotherProcess.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tidlow::test {

FileLockedByAnotherProcess::FileLockedByAnotherProcess(const std::filesystem::path& lockFile) {
    std::filesystem::create_directories(lockFile.parent_path());
    const std::string path = lockFile.string();
    int ready[2], letGo[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(letGo, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The test program has threads: only calls that are safe after fork() from here on. Every inherited
        // descriptor but the two pipe ends goes first, so that none shares a lock the test program holds.
        const int keep[2] = {ready[1] < letGo[0] ? ready[1] : letGo[0], ready[1] < letGo[0] ? letGo[0] : ready[1]};
        ::close_range(3, static_cast<unsigned>(keep[0] - 1), 0);
        ::close_range(static_cast<unsigned>(keep[0] + 1), static_cast<unsigned>(keep[1] - 1), 0);
        ::close_range(static_cast<unsigned>(keep[1] + 1), UINT_MAX, 0);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        const char held = 'L';
        if (::write(ready[1], &held, 1) != 1) ::_exit(1);
        // Held until the test program lets go or ends: either closes the pipe.
        char ignored;
        while (::read(letGo[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(letGo[0]);
    if (child < 0) {
        ADD_FAILURE() << "no child process: " << std::strerror(errno);
        ::close(ready[0]);
        ::close(letGo[1]);
        return;
    }
    child_ = child;
    releaseLine_ = letGo[1];
    char held = 0;
    ssize_t n;
    while ((n = ::read(ready[0], &held, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    if (n != 1) {
        ADD_FAILURE() << "the other process could not lock " << path;
        release();
    }
}

FileLockedByAnotherProcess::~FileLockedByAnotherProcess() { release(); }

void FileLockedByAnotherProcess::release() {
    if (releaseLine_ >= 0) ::close(releaseLine_);
    releaseLine_ = -1;
    if (child_ > 0) {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
}

} // namespace tidlow::test
