#include "LeftoverSweeper.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace tidlow::test {

namespace {

constexpr char dismissed = 'D';  // then nothing is done
constexpr char helper = 'P';     // followed by a helper's process id and a newline

/// The watching process: reads the program's messages until the line closes, then cleans up unless it was
/// dismissed. Runs in a copy of a program that had no thread yet, so everything is allowed here.
[[noreturn]] void watch(int input, const std::filesystem::path& folder) {
    // Out of the program's process group, so that a Ctrl+C or a kill of the group leaves the watcher, and
    // with no terminal output, so that nobody waits for its output to end.
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    std::string messages;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n > 0) messages.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    if (messages.find(dismissed) == std::string::npos) {
        if (const size_t at = messages.find(helper); at != std::string::npos) {
            const long pid = std::strtol(messages.c_str() + at + 1, nullptr, 10);
            if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        removeFolderTree(folder);
    }
    ::_exit(0);
}

} // namespace

LeftoverSweeper::LeftoverSweeper(const std::filesystem::path& folder) {
    int ends[2];
    // Close-on-exec: a program this one starts (ffmpeg, the bus) must not keep the line open after it ends.
    // A socket rather than a pipe, so that writing after the watcher is gone is an error, not a SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(ends[1]);
        watch(ends[0], folder);
    }
    ::close(ends[0]);
    if (watcher < 0) {
        ::close(ends[1]);
        return;
    }
    line_ = ends[1];
}

void LeftoverSweeper::alsoStops(pid_t helperId) { send((helper + std::to_string(helperId) + "\n").c_str()); }

void LeftoverSweeper::dismiss() {
    send(std::string(1, dismissed).c_str());
    if (line_ >= 0) ::close(line_);
    line_ = -1;
}

void LeftoverSweeper::send(const char* message) {
    if (line_ < 0) return;
    for (size_t left = std::strlen(message); left > 0;) {
        const ssize_t n = ::send(line_, message, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        message += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace tidlow::test
