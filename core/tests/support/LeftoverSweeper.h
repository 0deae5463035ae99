#pragma once
#include <filesystem>

#include <sys/types.h>

namespace tidlow::test {

/// Cleans up after a test program that could not: a process of its own waits for the program to end, and
/// when it ends without `dismiss()` (a crash, a failed assertion that aborts, a kill by the test runner's
/// timeout or by Ctrl+C), removes the program's temporary folder and stops the helper process it was told of
/// (an application test program's private session bus). It
/// learns of the end through a socket that only the program holds open, so it notices even a SIGKILL.
class LeftoverSweeper {
public:
    /// Starts the watching process. Must be made before the program starts any thread (it forks).
    explicit LeftoverSweeper(const std::filesystem::path& folder);
    LeftoverSweeper(const LeftoverSweeper&) = delete;
    LeftoverSweeper& operator=(const LeftoverSweeper&) = delete;

    /// A helper process of the program (one that would run on without it) to stop as well.
    void alsoStops(pid_t helper);
    /// The program has cleaned up itself: the watcher ends without touching anything.
    void dismiss();

private:
    void send(const char* message);

    int line_ = -1;  ///< the program's end of the socket; closed when the program ends, however it ends
};

} // namespace tidlow::test
