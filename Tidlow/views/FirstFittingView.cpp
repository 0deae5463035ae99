#include "FirstFittingView.h"

#include <QEvent>

namespace tidlow {

FirstFittingView::FirstFittingView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FirstFittingView::addAlternative(QWidget* alternative) {
    alternative->setParent(this);
    alternatives_.push_back(alternative);
    choose();
    updateGeometry();
}

QSize FirstFittingView::sizeHint() const {
    QSize hint(0, 0);
    for (QWidget* alternative : alternatives_) hint = hint.expandedTo(alternative->sizeHint());
    return hint;
}

QSize FirstFittingView::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FirstFittingView::resizeEvent(QResizeEvent*) { choose(); }

bool FirstFittingView::event(QEvent* event) {
    // An alternative whose content changed may now fit, or no longer.
    if (event->type() == QEvent::LayoutRequest) {
        choose();
        updateGeometry();
    }
    return QWidget::event(event);
}

void FirstFittingView::choose() {
    shown_ = -1;
    for (size_t i = 0; i < alternatives_.size(); ++i) {
        QWidget* alternative = alternatives_[i];
        const QSize ideal = alternative->sizeHint();
        if (shown_ < 0 && ideal.width() <= width()) {
            shown_ = static_cast<int>(i);
            alternative->setGeometry(0, 0, ideal.width(), height());
            alternative->show();
        } else {
            alternative->hide();
        }
    }
}

} // namespace tidlow
