#include "ListHeader.h"

#include <QHBoxLayout>

#include "Style.h"

namespace tidlow {

ListHeader::ListHeader(QWidget* parent, bool material) : QFrame(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 8, 16, 8);
    style::applyFont(this, style::TextRole::callout);
    if (material) {
        // The bar material: the window's own background, set apart from the list's base colour.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }
}

void ListHeader::addWidget(QWidget* widget, int stretch) {
    widget->setFont(font());
    row_->addWidget(widget, stretch, Qt::AlignVCenter);
}

void ListHeader::addFlexibleSpace(int minimum) {
    if (minimum > 0) row_->addSpacing(minimum);
    row_->addStretch(1);
}

} // namespace tidlow
