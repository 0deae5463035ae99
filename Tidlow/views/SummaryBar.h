#pragma once
#include <vector>

#include <QWidget>

#include "MediaKind.h"

class QLabel;
class QHBoxLayout;

namespace tidlow {

class AppModel;
class FirstFittingView;

/// The totals bar above every result list: the total size and the file count, the per-kind figures (all
/// kinds, or only videos and photos, or none, whichever first fits), and the bytes in duplicate copies in
/// orange at the trailing edge.
class SummaryBar : public QWidget {
    Q_OBJECT

public:
    explicit SummaryBar(AppModel& model, QWidget* parent = nullptr);

    /// Which per-kind alternative is shown: 0 all kinds, 1 videos and photos, 2 none.
    int shownKindsAlternative() const;

private:
    void refresh();
    /// A figure: the value in the headline font over its caption.
    QWidget* figure(const QString& value, const QString& caption, Qt::Alignment alignment, const QColor& tint);
    /// The figures of the kinds that hold bytes, in the given order.
    QWidget* kinds(const std::vector<MediaKind>& order);

    AppModel& model_;
    QLabel* total_;
    QLabel* files_;
    QHBoxLayout* row_;
    FirstFittingView* kinds_ = nullptr;
    QWidget* duplicates_ = nullptr;
};

} // namespace tidlow
