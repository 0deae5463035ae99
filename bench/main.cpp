/*
 * Runs one benchmark command, chosen by the first argument, from a list that fills as BenchCommand
 * objects are constructed. It also gives the commands a monotonic clock and the process's peak
 * resident memory to measure with. The matching command gets the remaining arguments, and its
 * return value becomes the exit code.
 */
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "BenchCommand.h"

namespace tidlow::bench {

std::vector<RegisteredCommand>& registeredCommands() {
    // A function-local static is built on first call, so registrations made while other files'
    // statics are initialized find the list ready.
    static std::vector<RegisteredCommand> commands;
    return commands;
}

BenchCommand::BenchCommand(std::string name, std::string usage, Run run) {
    registeredCommands().push_back({std::move(name), std::move(usage), std::move(run)});
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is taken to be in kilobytes, hence the factor of 1024.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

} // namespace tidlow::bench

int main(int argc, char** argv) {
    using namespace tidlow::bench;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty()) {
        for (const auto& command : registeredCommands())
            if (command.name == args[0]) {
                try {
                    return command.run({args.begin() + 1, args.end()});
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "failed: %s\n", error.what());
                    return 1;
                }
            }
    }
    // Reached when there are no arguments or no name matches, giving exit code 2; a command that
    // throws a std::exception gives 1.
    std::fprintf(stderr, "usage: tidlow-bench COMMAND ...\n");
    for (const auto& command : registeredCommands()) std::fprintf(stderr, "  %s\n", command.usage.c_str());
    return 2;
}
