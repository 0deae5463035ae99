#pragma once
#include <filesystem>
#include <functional>

namespace tidlow::test {

/// Runs `work` on a thread of its own and says whether it finished without waiting on the FIFO at `fifo`.
/// When it is still running after a generous time, a writer opens and closes the FIFO, so that a reader
/// waiting there for ever is let go and the test fails instead of hanging.
bool finishesWithoutWaitingOn(const std::filesystem::path& fifo, const std::function<void()>& work);

} // namespace tidlow::test
