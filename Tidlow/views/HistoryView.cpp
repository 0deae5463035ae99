/*
 * Assembles the history window over CleaningLog::shared(): a header with the total and the clear
 * button, an error row, a divider, and a stack holding the list or the empty view. The list model
 * and the row delegate are built over the same log. RecordList routes Return to
 * HistoryRow::putBack. recordsChanged runs refresh and lastErrorChanged runs showLastError; both
 * also run once in the constructor, so the first view matches the log. confirmClear keeps at most
 * one confirmation dialog open, through dialog_.
 */
#include "HistoryView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AccessibleRows.h"
#include "AccessibleWindows.h"
#include "HistoryListModel.h"
#include "HistoryRow.h"
#include "Style.h"
#include "UnavailableContentView.h"
#include "ViewText.h"
#include "model/CleaningLog.h"

namespace tidlow {

namespace {

/// The list of records. Return on a row presses its "Put Back", so the keyboard reaches it too; its rows
/// tell screen readers what they show and offer (see `AccessibleRows`).
class RecordList : public QListView {
    Q_OBJECT

public:
    RecordList(HistoryRow& rows, HistoryListModel& records, QWidget* parent)
        : QListView(parent), rows_(rows), records_(records) {
        answerThroughAccessibleRows(*this);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Return and keypad Enter both press the current row's button. With no current record, the
        // key goes to QListView. putBack's result is ignored, so Return on a row that offers
        // nothing is still consumed.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (const CleaningRecord* record = records_.recordAt(currentIndex())) {
                rows_.putBack(*record);
                return;
            }
        }
        QListView::keyPressEvent(event);
    }

private:
    HistoryRow& rows_;
    HistoryListModel& records_;
};

} // namespace

// The shared log is held by reference and must outlive the view.
HistoryView::HistoryView(QWidget* parent) : QWidget(parent), log_(CleaningLog::shared()) {
    installWindowAccessibility();
    setMinimumSize(560, 380);

    // Header: the total over its caption, then the clear button.
    total_ = new QLabel(this);
    total_->setTextFormat(Qt::PlainText);
    QFont totalFont = style::monospacedDigitFont(style::TextRole::title2);
    totalFont.setBold(true);
    total_->setFont(totalFont);
    auto* caption = new QLabel(tr("freed by Tidlow so far"), this);
    caption->setTextFormat(Qt::PlainText);
    style::applyFont(caption, style::TextRole::caption);
    style::applyTextColour(caption, style::colour(style::Colour::secondary, this));
    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    figures->addWidget(total_);
    figures->addWidget(caption);
    clear_ = new QPushButton(tr("Clear History…"), this);
    connect(clear_, &QPushButton::clicked, this, &HistoryView::confirmClear);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addLayout(figures);
    header->addStretch(1);
    header->addWidget(clear_);

    // The last put-back failure, in orange.
    error_ = new QWidget(this);
    const QColor orange = style::colour(style::Colour::orange, this);
    auto* errorSymbol = new QLabel(error_);
    errorSymbol->setPixmap(style::tintedSymbol(QStringLiteral("exclamationmark.triangle"), 16, orange,
                                               devicePixelRatioF()));
    errorText_ = new QLabel(error_);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setWordWrap(true);
    style::applyTextColour(errorText_, orange);
    auto* errorRow = new QHBoxLayout(error_);
    errorRow->setContentsMargins(16, 0, 16, 8);
    errorRow->addWidget(errorSymbol, 0, Qt::AlignTop);
    errorRow->addWidget(errorText_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // The list holds references to the model and the delegate. All three are children of this
    // view, so they share its lifetime.
    records_ = new HistoryListModel(log_, this);
    rows_ = new HistoryRow(log_, *records_, this);
    list_ = new RecordList(*rows_, *records_, this);
    // The model and the rows' painter first: naming the list already makes screen readers' view of it.
    list_->setModel(records_);
    list_->setItemDelegate(rows_);
    list_->setAccessibleName(tr("Cleaning History"));
    // Valid because HistoryRow::sizeHint ignores the index: every row has the same height.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    // Mouse tracking delivers hover moves, so the style can draw the hover background under the
    // pointer.
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    empty_ = new UnavailableContentView(QStringLiteral("clock.arrow.circlepath"), tr("Nothing cleaned yet"),
                                        tr("What Tidlow removes, compresses or saves appears here."), this);
    content_ = new QStackedWidget(this);
    content_->addWidget(list_);
    content_->addWidget(empty_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(error_);
    column->addWidget(divider);
    column->addWidget(content_, 1);

    connect(&log_, &CleaningLog::recordsChanged, this, &HistoryView::refresh);
    connect(&log_, &CleaningLog::lastErrorChanged, this, &HistoryView::showLastError);
    refresh();
    showLastError();
}

// Called on every recordsChanged: updates the total, enables Clear only when there are records,
// and shows the empty view when there are none.
void HistoryView::refresh() {
    total_->setText(byteCount(log_.totalFreed()));
    const bool empty = log_.records().empty();
    clear_->setEnabled(!empty);
    // The cast gives the conditional's two pointer types a common type.
    content_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
}

// With no last error (an empty optional), the text is blanked and the row hidden.
void HistoryView::showLastError() {
    const auto& message = log_.lastError();
    errorText_->setText(message ? qtext(*message) : QString());
    error_->setVisible(message.has_value());
}

void HistoryView::confirmClear() {
    // Returns at once while a dialog is open or when there is nothing to clear, e.g. a direct call
    // while the button is disabled.
    if (dialog_ || log_.records().empty()) return;
    dialog_ = new QMessageBox(QMessageBox::Warning, tr("Clear the cleaning history?"),
                              tr("Clear the cleaning history?"), QMessageBox::Cancel, this);
    dialog_->setInformativeText(
        tr("Only the list is cleared; files in the Trash stay there, but can no longer be put back from here."));
    QPushButton* clear = dialog_->addButton(tr("Clear History"), QMessageBox::DestructiveRole);
    // Cancel is the default, so Return does not clear the history.
    dialog_->setDefaultButton(QMessageBox::Cancel);
    dialog_->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself on close. The destroyed connection below then resets dialog_,
    // which lets the next call open a new dialog and makes clearDialog() return null.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is compared with the one added above; Cancel and closing do nothing.
    connect(dialog_, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button != clear) return;
        // Only the history file is rewritten: the Trash, the last error and the put-back count stay.
        log_.clear();
    });
    connect(dialog_, &QObject::destroyed, this, [this] { dialog_ = nullptr; });
    dialog_->open();
}

} // namespace tidlow

#include "HistoryView.moc"
