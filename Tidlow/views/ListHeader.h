#pragma once
#include <QFrame>

class QHBoxLayout;

namespace tidlow {

/// The bar above a result list's rows: its content in a row with the default spacing, in the callout font,
/// padded 16 left and right and 8 top and bottom. With `material` it has the bar background of list headers;
/// the large-files list uses the same bar without it.
class ListHeader : public QFrame {
    Q_OBJECT

public:
    explicit ListHeader(QWidget* parent = nullptr, bool material = true);

    /// The row to add the bar's content to.
    QHBoxLayout* row() const { return row_; }
    /// Adds a widget to the row (it takes the callout font).
    void addWidget(QWidget* widget, int stretch = 0);
    /// Adds flexible space of at least `minimum` points.
    void addFlexibleSpace(int minimum = 0);

private:
    QHBoxLayout* row_;
};

} // namespace tidlow
