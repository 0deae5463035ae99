// tidlow-bench screen-reader DIR [ROWS]: the Duplicates list of the main window's content over a scan of DIR,
// offscreen, read as a screen reader reads it through Qt's accessibility interfaces, which the bridge to the
// accessibility bus calls for each row it reads: the row at a position, its name, role and state, its position
// in the list, and the list's count. ROWS rows (default 300) from the middle of the list, five times: the
// first reading also makes the rows' interfaces, the best of the others is what reading costs. Then, apart, the
// number of painted controls of each row (a "Preview" picture, a "Select All" button).
#ifdef TIDLOW_BENCH_HAS_VIEWS
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <QAccessible>
#include <QApplication>

#include "BenchCommand.h"
#include "ContentView.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "model/AppModel.h"

namespace tidlow::bench {
namespace {

bool runUntil(const std::function<bool()>& done, double seconds) {
    const double end = monotonicSeconds() + seconds;
    while (!done()) {
        if (monotonicSeconds() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Reads `count` rows from `first` on as the bridge does; the seconds it took. `read` counts the names read.
double readRows(QAccessibleInterface& list, int first, int count, int& read) {
    const double start = monotonicSeconds();
    for (int position = first; position < first + count; ++position) {
        QAccessibleInterface* row = list.child(position);
        if (!row) continue;
        read += !row->text(QAccessible::Name).isEmpty();
        (void)row->role();
        (void)row->state();
        (void)list.indexOfChild(row);
        (void)list.childCount();
    }
    return monotonicSeconds() - start;
}

int run(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: tidlow-bench screen-reader DIR [ROWS]\n");
        return 2;
    }
    const int rows = args.size() == 2 ? std::stoi(args[1]) : 300;
    int argc = 1;
    char name[] = "tidlow-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    AppModel model;
    ContentView view(model);
    view.resize(1100, 720);
    model.setTab(Tab::duplicates);
    model.setSource(Source::folder(args[0]));
    view.show();
    if (!runUntil([&] { return model.phase() == Phase::ready(); }, 600)) return 1;
    EntryListView* list = view.shownList() ? view.shownList()->findChild<EntryListView*>() : nullptr;
    if (!list) return 1;
    // The rows measured for the scroll range, as a user would find them.
    runUntil([] { return false; }, 0.5);

    QAccessibleInterface* onBus = QAccessible::queryAccessibleInterface(list);
    if (!onBus) return 1;
    const int shown = onBus->childCount() - 1;  // less the hidden column header
    std::printf("groups %d\n", list->listModel().sectionCount());
    std::printf("shown-rows %d\n", shown);
    const int first = 1 + std::max(0, shown / 2 - rows / 2);
    int read = 0;
    const double firstReading = readRows(*onBus, first, rows, read);
    double best = 1e9;
    for (int run = 0; run < 4; ++run) best = std::min(best, readRows(*onBus, first, rows, read));
    std::printf("rows-read %d (names %d)\n", rows, read / 5);
    std::printf("first-reading-ms %.1f\n", firstReading * 1000.0);
    std::printf("reading-ms %.2f (best of 4)\n", best * 1000.0);
    std::printf("per-row-us %.1f\n", best * 1e6 / rows);
    // The painted controls of each row (their number, with where they lie), asked apart: Qt places a row of a
    // tree whose rows differ in height by adding up the heights of the rows above it.
    double controls = 1e9;
    for (int run = 0; run < 4; ++run) {
        const double start = monotonicSeconds();
        for (int position = first; position < first + rows; ++position)
            if (QAccessibleInterface* row = onBus->child(position)) (void)row->childCount();
        controls = std::min(controls, monotonicSeconds() - start);
    }
    std::printf("controls-ms %.2f (best of 4)\n", controls * 1000.0);
    return 0;
}

const BenchCommand command("screen-reader",
                           "screen-reader DIR [ROWS]   Duplicates list read row by row through QAccessible",
                           run);

} // namespace
} // namespace tidlow::bench

#endif
