#include "Subprocess.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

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

    Pipe out, err;
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, err.write, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    const int spawnError = ::posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ);
    if (spawnError != 0)
        throw std::system_error(spawnError, std::generic_category(), "cannot start " + arguments[0]);
    out.closeWrite();
    err.closeWrite();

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
