#pragma once
#include <vector>

#include <QWidget>

namespace tidlow {

/// Shows the first of its alternatives whose ideal width fits the width it is given, and the last when none
/// fits. Its minimum width is the last one's ideal width, so that the last form never vanishes; the layout
/// around it decides how much more room it gets.
class FirstFittingView : public QWidget {
    Q_OBJECT

public:
    explicit FirstFittingView(QWidget* parent = nullptr);

    /// Adds an alternative after the others; the view owns it.
    void addAlternative(QWidget* alternative);
    /// The alternative shown now; -1 while it has none.
    int shownAlternative() const { return shown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void choose();
    std::vector<QWidget*> alternatives_;
    int shown_ = -1;
};

} // namespace tidlow
