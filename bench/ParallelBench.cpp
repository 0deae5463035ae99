// tidlow-bench parallel N: what Parallel::forEach costs per index, and how a CPU-bound body scales with workers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommand.h"
#include "Parallel.h"

namespace tidlow::bench {
namespace {

constexpr int repeats = 5;

/// Seconds of processor time used by all threads of this process.
double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = INFINITY;  ///< elapsed seconds
    double cpu = INFINITY;   ///< processor seconds of all threads: unlike `wall`, barely moved by other work
};

/// The best of `repeats` runs of `run`: other work on the machine only ever makes a run slower.
template <typename Run>
Timing best(Run run) {
    Timing result;
    for (int i = 0; i < repeats; ++i) {
        const double wallStart = monotonicSeconds();
        const double cpuStart = processCPUSeconds();
        run();
        result.cpu = std::min(result.cpu, processCPUSeconds() - cpuStart);
        result.wall = std::min(result.wall, monotonicSeconds() - wallStart);
    }
    return result;
}

template <typename Run>
double bestSeconds(Run run) {
    return best(run).wall;
}

/// Tens of microseconds of arithmetic that the compiler cannot drop.
double cpuBoundWork(int64_t index) {
    double x = static_cast<double>(index) + 1.0;
    for (int i = 0; i < 6000; ++i) x = std::sqrt(x * 1.000001 + i);
    return x;
}

int run(const std::vector<std::string>& args) {
    const int64_t n = args.empty() ? 1'000'000 : std::stoll(args[0]);
    if (n < 1) {
        std::fprintf(stderr, "parallel: N must be at least 1\n");
        return 2;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("Parallel::forEach, %lld indices, %d cores, load average %.1f, best of %d runs\n",
                static_cast<long long>(n), cores, load[0], repeats);

    // Overhead per index, at the default worker count (one per core).
    Parallel::setWorkerCount(0);
    const double empty = bestSeconds([&] { Parallel::forEach(n, [](int64_t) {}); });
    std::vector<int64_t> slots(static_cast<size_t>(n));
    const double tiny = bestSeconds([&] { Parallel::forEach(n, [&](int64_t i) { slots[i] = i * i + 7; }); });
    std::atomic<int64_t> shared{0};
    const double contended = bestSeconds([&] {
        Parallel::forEach(n, [&](int64_t i) { shared.fetch_add(i, std::memory_order_relaxed); });
    });
    std::printf("overhead per index: empty body %.1f ns, tiny body (store to own slot) %.1f ns, "
                "atomic add to one counter %.1f ns\n",
                empty / n * 1e9, tiny / n * 1e9, contended / n * 1e9);

    // A call's fixed cost: starting and joining the workers.
    const int calls = 2000;
    const double perCall = bestSeconds([&] {
        for (int c = 0; c < calls; ++c) Parallel::forEach(cores, [](int64_t) {});
    }) / calls;
    std::printf("one call with %d indices, empty body: %.1f us\n", cores, perCall * 1e6);

    // Scaling of a CPU-bound body with 1..8 workers.
    const int64_t heavyCount = std::max<int64_t>(1, std::min<int64_t>(n, 20'000));
    std::vector<double> results(static_cast<size_t>(heavyCount));
    const double perIndex = bestSeconds([&] {
        for (int64_t i = 0; i < std::min<int64_t>(heavyCount, 2000); ++i) results[i] = cpuBoundWork(i);
    }) / static_cast<double>(std::min<int64_t>(heavyCount, 2000));
    std::printf("CPU-bound body: %.1f us an index on one thread, %lld indices\n", perIndex * 1e6,
                static_cast<long long>(heavyCount));
    std::printf("workers  seconds  speed-up  efficiency  CPU seconds\n");
    double oneWorker = 0;
    for (int workers = 1; workers <= 8; ++workers) {
        Parallel::setWorkerCount(workers);
        const Timing timing =
            best([&] { Parallel::forEach(heavyCount, [&](int64_t i) { results[i] = cpuBoundWork(i); }); });
        if (workers == 1) oneWorker = timing.wall;
        std::printf("%7d  %7.3f  %8.2f  %9.0f%%  %11.3f\n", workers, timing.wall, oneWorker / timing.wall,
                    oneWorker / timing.wall / workers * 100, timing.cpu);
    }
    Parallel::setWorkerCount(0);
    return 0;
}

const BenchCommand command("parallel", "parallel [N]   overhead per index of Parallel::forEach and its scaling", run);

} // namespace
} // namespace tidlow::bench
