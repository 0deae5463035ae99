#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tidlow {

/// Running a helper program and collecting what it writes. The arguments go to the program as they are, as
/// an argument vector: no shell ever sees them.
namespace Subprocess {

struct Result {
    /// The exit status, or nothing when the program was ended by a signal.
    std::optional<int> exitStatus;
    /// The signal that ended the program, when one did.
    std::optional<int> signal;
    std::string standardOutput;
    /// At most the last `errorLimit` bytes the program wrote to its standard error.
    std::string standardError;

    bool succeeded() const { return exitStatus == 0; }
};

/// Starts `arguments[0]` (looked up in PATH) with `arguments` as its argument vector, standard input from
/// /dev/null and no other descriptor of this process, and waits for it to end. The program is killed when
/// the calling thread ends, and so when this process dies, however it dies: no helper outlives us. Standard output is kept whole;
/// of standard error only the tail of `errorLimit` bytes is kept, since that is where a program says why it
/// stopped. Throws std::system_error when the program cannot be started.
Result run(const std::vector<std::string>& arguments, std::size_t errorLimit = 64 * 1024);

} // namespace Subprocess
} // namespace tidlow
