#pragma once
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace tidlow::test {

/// A bus address where a server takes every connection and reads what comes, but never writes a byte: a
/// session bus that does not answer. Told to answer, it passes everything, what it held back first, between
/// each of its connections and a real bus, as a bus slow to start does once it is up. It gives up after a time
/// far past any limit of the program, closing every connection, so that whatever waits on it is let go and the
/// test fails instead of hanging; `gaveUp()` then tells.
class QuietBus {
public:
    QuietBus();
    ~QuietBus();
    QuietBus(const QuietBus&) = delete;
    QuietBus& operator=(const QuietBus&) = delete;

    std::string address() const { return "unix:path=" + socketPath_.string(); }
    /// From now on, answers through the bus at `busAddress` (a "unix:path=" address, as dbus-daemon prints).
    void answerThrough(const std::string& busAddress);
    /// How many connections it has taken so far.
    int connectionsTaken() const { return connectionsTaken_; }
    bool gaveUp() const { return gaveUp_; }

private:
    void serve();

    TempDir dir_;
    std::filesystem::path socketPath_;
    int listener_ = -1;
    std::mutex mutex_;
    std::optional<std::string> upstream_;  ///< the real bus's socket, once it answers
    std::thread server_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> gaveUp_ = false;
    std::atomic<int> connectionsTaken_ = 0;
};

} // namespace tidlow::test
