#include "support/FifoWait.h"

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tidlow::test {

bool finishesWithoutWaitingOn(const std::filesystem::path& fifo, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        done.get();
        return true;
    }
    // Opening the FIFO for writing lets a reader's open return; closing it then gives that reader its end.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    done.get();
    return false;
}

} // namespace tidlow::test
