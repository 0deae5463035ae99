// Helper programs: what they are given, what comes back, and that none outlives the program that started it.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Subprocess.h"
#include "support/TempDir.h"

using namespace tidlow;
namespace fs = std::filesystem;

namespace {

/// Whether the process runs (a zombie waiting for its parent to collect it has ended).
bool isRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

/// Waits up to 30 s for `predicate`, checking every 20 ms.
template <typename Predicate>
bool waitFor(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(SubprocessTest, OutputStatusAndFailureToStart) {
    const Subprocess::Result echoed = Subprocess::run({"sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
    EXPECT_EQ(echoed.standardOutput, "out");
    EXPECT_EQ(echoed.standardError, "err");
    EXPECT_EQ(echoed.exitStatus, 3);
    EXPECT_FALSE(echoed.succeeded());

    const Subprocess::Result killed = Subprocess::run({"sh", "-c", "kill -9 $$"});
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(killed.exitStatus, std::nullopt);

    // Standard input is empty, and arguments reach the program as they are.
    const Subprocess::Result read = Subprocess::run({"sh", "-c", "cat; printf '%s|' \"$@\"", "sh", "-x", "a b", "$HOME"});
    EXPECT_EQ(read.standardOutput, "-x|a b|$HOME|");

    try {
        Subprocess::run({"tidlow-no-such-program"});
        ADD_FAILURE() << "started a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    test::TempDir dir;
    const fs::path notAProgram = dir.write("notes.txt", "text");
    try {
        Subprocess::run({notAProgram.string()});
        ADD_FAILURE() << "started a file that is not a program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EACCES);
    }
}

// A program killed while its helper works (ffmpeg on a long video) must not leave the helper running on.
TEST(SubprocessTest, HelperDiesWithTheProgram) {
    test::TempDir dir;
    const fs::path pidFile = dir / "helper.pid";
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        Subprocess::run({"sh", "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 600", pidFile});
        ::_exit(0);
    }
    pid_t helper = 0;
    ASSERT_TRUE(waitFor([&] {
        std::ifstream in(pidFile);
        return static_cast<bool>(in >> helper);
    })) << "the helper never started";
    ASSERT_TRUE(isRunning(helper));

    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    const bool ended = waitFor([&] { return !isRunning(helper); });
    if (!ended) ::kill(helper, SIGKILL);
    EXPECT_TRUE(ended) << "the helper outlived the program that started it";
}
