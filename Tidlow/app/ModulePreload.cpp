#include "app/ModulePreload.h"

#include <QEvent>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "desktop/PdfModule.h"
#include "platform/BackgroundPool.h"
#include "platform/MediaModuleLoader.h"
#include "views/MediaPlayer.h"

namespace tidlow {
namespace {

class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so that the paint that is starting ends first.
            QTimer::singleShot(0, [] {
                backgroundPool().start([] {
                    // The player first: it is the one the main thread makes things of (a preview's video).
                    playerModule();
                    mediaModule();
                    pdfModule();
                });
            });
            deleteLater();
        }
        return false;
    }
};

} // namespace

void preloadModulesAfterFirstPaint(QWidget* window) {
    // Every thread that the main thread starts work on is made now, before any module loads (here, or on a
    // worker that needs one first), and kept: making a thread waits for the loader's lock, which loading a
    // module holds for most of a second. Qt's own pool too: its painting splits fills and conversions across it
    // and waits for them.
    makeAndKeepThreads(backgroundPool());
    makeAndKeepThreads(*QThreadPool::globalInstance());
    // The first use on a thread of state that the thread keeps and destroys at its end waits for the same lock
    // (glibc registers the destructor under it). Qt's regular expressions keep such a stack per thread for their
    // compiled matching, and the main thread matches the times shown in the menu.
    (void)QRegularExpression(QStringLiteral("a")).match(QStringLiteral("a"));
    if (window) new FirstPaintWatcher(window);
}

} // namespace tidlow
