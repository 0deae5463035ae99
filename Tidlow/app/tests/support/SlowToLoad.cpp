// A library that keeps the dynamic loader busy for seconds while it is loaded. Its one function is chosen when
// the library is relocated, by a resolver that first sleeps: the loader runs such resolvers while it relocates a
// library, holding the lock that making a thread also needs, as it does for the whole relocation of a large
// module and the libraries it pulls in. Linked with immediate binding, so that the resolver runs after every
// other relocation of the library (its call to nanosleep is bound by then).
#include <ctime>

namespace {

constexpr int sleepSeconds = 3;

int answer() { return 42; }

} // namespace

extern "C" {

static void* chooseAnswer() {
    timespec remaining{sleepSeconds, 0};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
    return reinterpret_cast<void*>(&answer);
}

static int slowAnswer() __attribute__((ifunc("chooseAnswer")));

// Taken at load time, so that the resolver runs while the library is relocated rather than at the first call.
__attribute__((visibility("default"))) int (*volatile tidlow_slow_answer)() = &slowAnswer;

} // extern "C"
