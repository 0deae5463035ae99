#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tidlow::bench {

/// One subcommand of tidlow-bench. Each bench/*.cpp registers its own with a static `BenchCommand`, so that
/// adding a measurement needs no edit elsewhere.
struct BenchCommand {
    using Run = std::function<int(const std::vector<std::string>& args)>;
    BenchCommand(std::string name, std::string usage, Run run);
};

struct RegisteredCommand {
    std::string name;
    std::string usage;
    BenchCommand::Run run;
};
std::vector<RegisteredCommand>& registeredCommands();

/// Seconds of the monotonic clock, for timing.
double monotonicSeconds();
/// Peak resident memory of this process so far, in bytes.
long long peakResidentBytes();

} // namespace tidlow::bench
