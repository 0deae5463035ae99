/*
 * Builds the bottom bar of the results and keeps it in step with the model. A stacked status area
 * shows either the model's last result message beside a green check mark or a count-and-size
 * summary of the selection, and three buttons act on the selection. Every model change of the
 * selection, the entries or the last result calls refresh, which picks the status page and enables
 * the buttons; the constructor calls it once so the bar is right before any change arrives. "Save
 * Copies…" acts through the model directly, while the other two only emit signals for the window.
 */
#include "ActionBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

#include "Style.h"
#include "ViewText.h"
#include "model/AppModel.h"

namespace tidlow {

namespace {
// Longer messages are clipped by the label's maximum height and can be read in full from its
// tooltip.
constexpr int resultLines = 3;
}

int64_t compressibleCount(const AppModel& model) { return model.selectedCompressibleCount(); }

ActionBar::ActionBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);

    auto* statusBox = new QWidget(this);
    status_ = new QStackedLayout(statusBox);
    result_ = new QWidget(statusBox);
    auto* resultRow = new QHBoxLayout(result_);
    resultRow->setContentsMargins(0, 0, 0, 0);
    resultRow->setSpacing(6);
    const QFont callout = style::font(style::TextRole::callout);
    const QColor green = style::colour(style::Colour::green, this);
    resultIcon_ = new QLabel(result_);
    // The check mark is one callout line tall and top-aligned, so it sits beside the message's
    // first line.
    const int side = QFontMetrics(callout).height();
    resultIcon_->setPixmap(style::tintedSymbol(QStringLiteral("checkmark.circle.fill"), side, green, devicePixelRatioF()));
    resultRow->addWidget(resultIcon_, 0, Qt::AlignTop);
    resultText_ = new QLabel(result_);
    resultText_->setTextFormat(Qt::PlainText);
    resultText_->setObjectName(QStringLiteral("result"));
    resultText_->setFont(callout);
    resultText_->setWordWrap(true);
    // For example, with a line spacing of 16 pixels the label is at most 48 pixels high.
    resultText_->setMaximumHeight(QFontMetrics(callout).lineSpacing() * resultLines);
    // Ignored horizontally, so a long message wraps inside the bar instead of widening it and
    // pushing the buttons out of the row.
    resultText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    resultText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    style::applyTextColour(resultText_, green);
    resultRow->addWidget(resultText_, 1);
    status_->addWidget(result_);
    selection_ = new QLabel(statusBox);
    selection_->setTextFormat(Qt::PlainText);
    selection_->setObjectName(QStringLiteral("selection"));
    style::applyTextColour(selection_, style::colour(style::Colour::secondary, this));
    status_->addWidget(selection_);
    // The whole status box likewise takes only the width the buttons leave.
    statusBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(statusBox, 1);

    saveCopies_ = new QPushButton(tr("Save Copies…"), this);
    saveCopies_->setToolTip(tr("Copy the selected files to a folder or drive, one folder per chat"));
    compress_ = new QPushButton(tr("Compress…"), this);
    compress_->setToolTip(tr("Make the selected photos and videos smaller, keeping them in the chat"));
    trash_ = new QPushButton(tr("Move to Trash…"), this);
    trash_->setIcon(style::symbol(QStringLiteral("trash")));
    for (QPushButton* button : {saveCopies_, compress_, trash_}) {
        button->setAccessibleDescription(button->toolTip());
        // Not auto-default, so none of these becomes the default button when it takes focus.
        button->setAutoDefault(false);
        row->addWidget(button);
    }

    connect(saveCopies_, &QPushButton::clicked, this, [this] {
        // Its result is not used here: the model leaves its message in lastResult.
        model_.saveSelectedCopies();
    });
    connect(compress_, &QPushButton::clicked, this, &ActionBar::compressRequested);
    connect(trash_, &QPushButton::clicked, this, &ActionBar::trashRequested);
    connect(&model_, &AppModel::selectionChanged, this, &ActionBar::refresh);
    connect(&model_, &AppModel::allEntriesChanged, this, &ActionBar::refresh);
    connect(&model_, &AppModel::lastResultChanged, this, &ActionBar::refresh);
    refresh();
}

bool ActionBar::showsResult() const { return status_->currentWidget() == result_; }

void ActionBar::refresh() {
    // Both figures are kept by the model as the selection changes: nothing here walks the entries.
    const int64_t bytes = model_.selectedBytes();
    const int64_t compressible = model_.selectedCompressibleCount();
    // A message takes precedence over the summary; the figures above are still read because the
    // buttons below need them.
    if (const auto& message = model_.lastResult()) {
        resultText_->setText(qtext(*message));
        resultText_->setToolTip(plainToolTip(qtext(*message)));
        status_->setCurrentWidget(result_);
    } else {
        // The count of the selection's ids, as the dialogs count them.
        selection_->setText(tr("%1 selected · %2").arg(model_.selection().size()).arg(byteCount(bytes)));
        status_->setCurrentWidget(selection_);
    }
    // Save and trash need any selected entry; compress needs at least one photo or video among
    // them.
    saveCopies_->setEnabled(!model_.selection().empty());
    compress_->setEnabled(compressible > 0);
    trash_->setEnabled(!model_.selection().empty());
}

} // namespace tidlow
