// The main() of every core test program: the tests' temporary folders lie inside one folder of the program,
// which goes with the program however it ends (a crash or a kill by the test runner's timeout included).
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "support/LeftoverSweeper.h"
#include "support/TempDir.h"

int main(int argc, char** argv) {
    std::optional<tidlow::test::TempDir> temporary(std::in_place);
    // Made before any thread starts.
    tidlow::test::LeftoverSweeper sweeper(temporary->path());
    ::setenv("TMPDIR", temporary->path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    temporary.reset();
    sweeper.dismiss();
    return result;
}
