#include "Subprocess.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tidlow::Subprocess {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec, so that programs started by other threads at the same time do not inherit them.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

/// The program's path: `name` itself when it holds a "/", else the first executable of that name in PATH.
/// Looked up before forking, since the child may only call what is safe after a fork.
std::string executablePath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    throw std::system_error(ENOENT, std::generic_category(), "cannot start " + name);
}

/// In the child between fork and exec: only calls that are safe after a fork. Never returns.
[[noreturn]] void execInChild(const char* path, char* const* argv, int input, int output, int error, int report,
                              pid_t parent) {
    // The helper dies with us: a program that is killed mid-way must not leave ffmpeg encoding (and writing)
    // to the end on its own. The signal comes when the thread that started it ends, and that thread waits
    // for the helper.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // already gone before the line above took effect
    // Out of the way of 0..3 first, so that no descriptor is overwritten before it is moved.
    int fds[4] = {input, output, error, report};
    for (int& fd : fds) fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::dup2(fds[0], STDIN_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[2], STDERR_FILENO);
    ::dup2(fds[3], 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);  // closed by a successful exec: the parent then reads nothing
    ::close_range(4, ~0U, 0);
    ::execv(path, argv);
    const int failure = errno;
    (void)!::write(3, &failure, sizeof failure);
    ::_exit(127);
}

// Reads both pipes until the program closes them, so that neither fills up and blocks it.
void drain(Pipe& out, Pipe& err, Result& result, std::size_t errorLimit) {
    std::array<char, 16 * 1024> buffer;
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                (i == 0 ? out : err).closeRead();
                continue;
            }
            if (i == 0) {
                result.standardOutput.append(buffer.data(), static_cast<std::size_t>(n));
            } else {
                result.standardError.append(buffer.data(), static_cast<std::size_t>(n));
                if (result.standardError.size() > errorLimit)
                    result.standardError.erase(0, result.standardError.size() - errorLimit);
            }
        }
    }
}

} // namespace

Result run(const std::vector<std::string>& arguments, std::size_t errorLimit) {
    if (arguments.empty()) throw std::invalid_argument("Subprocess::run needs a program");
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const std::string path = executablePath(arguments[0]);
    Pipe out, err, report;
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) throw std::system_error(errno, std::generic_category(), "cannot open /dev/null");
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) execInChild(path.c_str(), argv.data(), input, out.write, err.write, report.write, parent);
    const int forkError = errno;
    ::close(input);
    out.closeWrite();
    err.closeWrite();
    report.closeWrite();
    if (pid < 0) throw std::system_error(forkError, std::generic_category(), "cannot start " + arguments[0]);
    int execError = 0;
    ssize_t reported;
    while ((reported = ::read(report.read, &execError, sizeof execError)) < 0 && errno == EINTR) {}
    if (reported == static_cast<ssize_t>(sizeof execError)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw std::system_error(execError, std::generic_category(), "cannot start " + arguments[0]);
    }

    Result result;
    try {
        drain(out, err, result, errorLimit);
    } catch (...) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace tidlow::Subprocess
