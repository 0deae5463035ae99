#include "platform/BackgroundThread.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tidlow {

namespace {
/// How much nicer than the main thread the workers are: enough for the scheduler to favour the window's
/// thread whenever both want a processor, not so much that the work starves behind other programs.
constexpr int workerNiceness = 5;
} // namespace

void runThisThreadInBackground() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // On Linux the nice value belongs to each thread; PRIO_PROCESS with a thread id sets that thread's alone.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    ::setpriority(PRIO_PROCESS, thread, current + workerNiceness);
}

} // namespace tidlow
