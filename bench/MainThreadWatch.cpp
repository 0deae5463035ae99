// Built with the model only: the watch runs on Qt's event loop.
#ifdef TIDLOW_BENCH_HAS_MODEL
#include "MainThreadWatch.h"

#include <algorithm>
#include <ctime>

#include "BenchCommand.h"

namespace tidlow::bench {

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread's time, so waiting for a core is left
// out.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

MainThreadWatch::MainThreadWatch() {
    // A precise 1 ms timer keeps timer rounding out of the measured gaps.
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
}

void MainThreadWatch::start() {
    longestGap_ = 0;
    longestGapEnd_ = 0;
    longestBusy_ = 0;
    longStretches_.clear();
    // The baselines are set here, so the first gap counts from start().
    lastTick_ = monotonicSeconds();
    lastCpu_ = threadCpuSeconds();
    ticker_.start();
}

void MainThreadWatch::tick() {
    const double now = monotonicSeconds();
    if (now - lastTick_ > longestGap_) {
        longestGap_ = now - lastTick_;
        longestGapEnd_ = now;
    }
    const double cpu = threadCpuSeconds();
    // A gap of 0.05 s meets the 0.03 s threshold and is stored with the processor time spent in
    // it.
    if (now - lastTick_ >= longStretchSeconds) longStretches_.push_back({now, now - lastTick_, cpu - lastCpu_});
    lastTick_ = now;
    longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
    lastCpu_ = cpu;
}

void MainThreadWatch::stop() {
    tick();
    ticker_.stop();
}

} // namespace tidlow::bench

#endif
