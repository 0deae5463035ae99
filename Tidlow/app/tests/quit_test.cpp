// Quitting while another program keeps the cleaning history locked: the windows go at once, the program ends
// after a bounded time, and the records it could not write are kept for the next start.
#include <chrono>
#include <filesystem>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "CleaningHistory.h"
#include "MainWindow.h"
#include "app/TidlowApp.h"
#include "model/CleaningLog.h"
#include "support/FileLockedByAnotherProcess.h"
#include "support/ModelTestSupport.h"

using namespace tidlow;
using namespace tidlow::test;
namespace fs = std::filesystem;

namespace {

size_t keptFileCount() {
    size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(historyFile().parent_path(), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind("history.json.pending-", 0) == 0) ++count;
    return count;
}

} // namespace

TEST(QuitTest, WithTheHistoryLockedElsewhereTheWindowGoesAtOnceAndTheRecordsWaitForTheNextStart) {
    TidlowApp app;
    MainWindow* main = app.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    FileLockedByAnotherProcess otherProgram(historyFile().string() + ".lock");
    ASSERT_TRUE(otherProgram.holds());
    const CleaningRecord cleaned(CleaningRecord::Action::trashed, "IMG-1.jpg", "Family", 1200, "/m/IMG-1.jpg",
                                 "/t/IMG-1.jpg", Date::now(), Uuid::random());
    // The lock's wait runs out on the worker; the record stays in memory, unwritten.
    await(CleaningLog::shared().add({cleaned}));
    ASSERT_TRUE(CleaningHistory(historyFile()).records().empty());

    std::optional<size_t> keptWhenHidden;
    QObject::connect(main->windowHandle(), &QWindow::visibleChanged, main, [&](bool visible) {
        if (!visible && !keptWhenHidden) keptWhenHidden = keptFileCount();
    });
    // Quit as the user does, from the window's File menu, inside the program's event loop.
    QAction* quit = nullptr;
    for (QAction* action : main->findChildren<QAction*>())
        if (action->text() == "Quit") quit = action;
    ASSERT_NE(quit, nullptr);
    QTimer::singleShot(0, quit, &QAction::trigger);
    const auto started = std::chrono::steady_clock::now();
    QApplication::exec();
    const auto took = std::chrono::steady_clock::now() - started;
    RecordProperty("quitMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // Hidden before the history's worker was given its time (nothing was kept yet), and gone afterwards.
    EXPECT_EQ(keptWhenHidden, std::optional<size_t>(0));
    EXPECT_FALSE(main->isVisible());
    // Less than one wait for the lock: the program did not wait for the other one to let go.
    EXPECT_LT(took, CleaningHistory::lockWait);
    EXPECT_EQ(keptFileCount(), 1u);

    // The next start writes the record once the lock is free.
    otherProgram.release();
    CleaningHistory next(historyFile());
    EXPECT_TRUE(next.saveUnsaved());
    EXPECT_EQ(CleaningHistory(historyFile()).records(), std::vector<CleaningRecord>{cleaned});
    EXPECT_EQ(keptFileCount(), 0u);
}
