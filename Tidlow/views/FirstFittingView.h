#pragma once
#include <vector>

#include <QWidget>

namespace tidlow {

/// Shows the first of its alternatives whose ideal width fits the width it is given, and none when none
/// fits. It asks for no minimum width, so the layout around it decides how much room it gets.
class FirstFittingView : public QWidget {
    Q_OBJECT

public:
    explicit FirstFittingView(QWidget* parent = nullptr);

    /// Adds an alternative after the others; the view owns it.
    void addAlternative(QWidget* alternative);
    /// The alternative shown now; -1 when none fits.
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
