#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace tidlow {

/// The centred placeholder of an empty or unavailable view: a large symbol, a title, an optional
/// description and optional buttons, in the middle of the space it is given.
class UnavailableContentView : public QWidget {
    Q_OBJECT

public:
    UnavailableContentView(const QString& symbol, const QString& title, const QString& description = {},
                           QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setDescription(const QString& description);
    QString description() const;
    /// Adds a button below the description; `prominent` marks the default action.
    QPushButton* addAction(const QString& text, bool prominent = false);

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
    QHBoxLayout* actions_;
};

} // namespace tidlow
