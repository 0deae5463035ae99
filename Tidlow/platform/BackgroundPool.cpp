#include "platform/BackgroundPool.h"

#include <QThreadPool>

namespace tidlow {

namespace {
Q_GLOBAL_STATIC(QThreadPool, pool)
} // namespace

QThreadPool& backgroundPool() { return *pool(); }

} // namespace tidlow
