#pragma once
#include <vector>

#include <QTimer>

namespace tidlow::bench {

/// Measures how long the main thread stays away from its event loop: a 1 ms timer's largest gap between two
/// firings, which is what a user would feel as a frozen window. On a busy machine that gap also holds the
/// time the thread waited for a core, so the largest amount of the thread's own processor time between two
/// firings is kept as well.
class MainThreadWatch {
public:
    MainThreadWatch();
    /// Starts a new measurement (the figures start from zero).
    void start();
    /// Ends it; the stretch since the last firing counts too.
    void stop();
    double longestGapMs() const { return longestGap_ * 1000.0; }
    double longestBusyMs() const { return longestBusy_ * 1000.0; }
    /// When the longest gap ended, in seconds of `monotonicSeconds()`.
    double longestGapEnd() const { return longestGapEnd_; }

    /// A gap of `longStretchSeconds` or more: when it ended (`monotonicSeconds()`), how long it was and the
    /// thread's own processor time in it.
    struct Stretch {
        double end;
        double seconds;
        double cpuSeconds;
    };
    static constexpr double longStretchSeconds = 0.03;
    const std::vector<Stretch>& longStretches() const { return longStretches_; }

private:
    void tick();

    QTimer ticker_;
    double lastTick_ = 0;
    double lastCpu_ = 0;
    double longestGap_ = 0;
    double longestGapEnd_ = 0;
    double longestBusy_ = 0;
    std::vector<Stretch> longStretches_;
};

/// Processor time of the calling thread, in seconds.
double threadCpuSeconds();

} // namespace tidlow::bench
