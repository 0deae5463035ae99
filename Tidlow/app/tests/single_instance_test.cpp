// The one-instance guard: a second launch hands over to the first, and a lock that cannot be made stops the
// launch with the reason instead of passing for another instance.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include <sys/mount.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "app/SingleInstance.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

namespace tidlow {
namespace {

namespace fs = std::filesystem;

// The lock file's path is built from this name inside the runtime folder, as
// runtime/app.tidlow.Tidlow.lock (see the lines below that expect it).
constexpr auto instanceName = "app.tidlow.Tidlow";

/// A runtime folder of the user's own (mode 0700), as the desktop makes it.
fs::path makeRuntimeFolder(const test::TempDir& dir) {
    // A fresh folder under the temporary directory, so each test claims its lock without meeting a
    // lock from another test or a running program.
    const fs::path folder = dir / "runtime";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

// Both claims are made in one process. The first gets the instance; the second gets neither an
// instance nor a failure, which is how a hand-over is told apart from a lock that could not be
// made.
TEST(SingleInstanceTest, SecondClaimHandsOverToTheFirst) {
    test::TempDir dir;
    const fs::path runtime = makeRuntimeFolder(dir);
    test::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", runtime.string()}});
    SingleInstance::Claim first = SingleInstance::claim(instanceName);
    ASSERT_TRUE(first.instance);
    EXPECT_FALSE(first.failure);
    SingleInstance::Claim second = SingleInstance::claim(instanceName);
    EXPECT_FALSE(second.instance);
    EXPECT_FALSE(second.failure);
}

// One way of breaking the runtime folder, with the text that the claim's failure message must end
// with.
struct BrokenLockCase {
    const char* name;
    /// Breaks the runtime folder; an empty text when it could, else why not here (for a skip).
    std::string (*breakFolder)(const fs::path& runtime);
    const char* reason;
    friend void PrintTo(const BrokenLockCase& c, std::ostream* out) { *out << c.name; }
};

// A directory at the lock file's path means the file cannot be created there. It always returns an
// empty text, so this case is never skipped.
std::string putFolderWhereTheLockGoes(const fs::path& runtime) {
    fs::create_directory(runtime / (std::string(instanceName) + ".lock"));
    return {};
}

// The tmpfs is mounted inside a private mount namespace, so only this process sees it. Where the
// namespace or the mount cannot be had, the reason comes back and the case is skipped rather than
// failed.
std::string makeReadOnly(const fs::path& runtime) {
    if (std::string failure = test::enterPrivateMountNamespace(); !failure.empty()) return failure;
    // A read-only tmpfs mounted over the folder hides what was in it and refuses any new file.
    if (::mount("tmpfs", runtime.c_str(), "tmpfs", MS_RDONLY, "mode=0700") != 0)
        return std::string("cannot mount a read-only tmpfs: ") + std::strerror(errno);
    return {};
}

class BrokenLockTest : public ::testing::TestWithParam<BrokenLockCase> {};

TEST_P(BrokenLockTest, SaysWhyInsteadOfPassingForAnotherInstance) {
    test::TempDir dir;
    const fs::path runtime = makeRuntimeFolder(dir);
    // The folder is broken before XDG_RUNTIME_DIR points to it, and a text that is not empty skips
    // the case.
    if (std::string skip = GetParam().breakFolder(runtime); !skip.empty()) GTEST_SKIP() << skip;
    {
        // The scope puts the environment back before the unmount below detaches the tmpfs.
        test::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", runtime.string()}});
        SingleInstance::Claim claim = SingleInstance::claim(instanceName);
        EXPECT_FALSE(claim.instance);
        ASSERT_TRUE(claim.failure);
        // The message names the whole lock path, runtime/app.tidlow.Tidlow.lock.
        EXPECT_NE(claim.failure->indexOf(QString::fromStdString((runtime / instanceName).string() + ".lock")), -1)
            << claim.failure->toStdString();
        EXPECT_TRUE(claim.failure->endsWith(QString::fromUtf8(GetParam().reason))) << claim.failure->toStdString();
    }
    ::umount2(runtime.c_str(), MNT_DETACH);
}

// Each case's name becomes the name of its test.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenLockTest,
    ::testing::Values(BrokenLockCase{"FolderWhereTheLockGoes", &putFolderWhereTheLockGoes, "a folder is in its place"},
                      BrokenLockCase{"ReadOnlyRuntimeFolder", &makeReadOnly, "the folder cannot be written to"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program itself: it does not start, says why on standard error, and ends with a failure status.
TEST(SingleInstanceTest, ProgramThatCannotMakeItsLockFailsWithTheReason) {
    test::TempDir dir;
    const fs::path runtime = makeRuntimeFolder(dir);
    putFolderWhereTheLockGoes(runtime);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    // The offscreen platform lets the program start without a display; it is expected to stop
    // before any window anyway.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TIDLOW_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30'000));
    // If the program is still running after 60 s, it is killed and the test fails, so a launch
    // that hangs cannot block the run.
    if (!program.waitForFinished(60'000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program kept running";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Exit code 1 with a normal exit separates this refusal from a crash and from a hand-over.
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Tidlow cannot start: cannot create the lock file")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("a folder is in its place"))) << errors.toStdString();
}

} // namespace
} // namespace tidlow
