/*
 * Builds the Large & old tab: a bar with the size and age pickers, a summary that switches between
 * a long and a short text, and the select buttons, over a stack holding the list or the empty
 * page. The size picker writes the threshold to the model. Changes to the entries, the threshold
 * or the age filter all run refresh. refresh re-reads largeEntries, syncs the picker, fills both
 * summaries, hands the entries to the list and stores them in shown_, which "Select All" uses.
 */
#include "LargeFilesList.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "AgePicker.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "FirstFittingView.h"
#include "ListHeader.h"
#include "Style.h"
#include "UnavailableContentView.h"
#include "ViewText.h"
#include "model/AppModel.h"

namespace tidlow {

const std::vector<int64_t>& LargeFilesList::sizeChoices() {
    // 0 means no threshold ("Any size"). Each number is also stored as its item's data, so refresh
    // can find the model's threshold with findData.
    static const std::vector<int64_t> choices{0, 5, 20, 50, 100};
    return choices;
}

LargeFilesList::LargeFilesList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new ListHeader(this, false);
    sizePicker_ = new QComboBox(bar);
    sizePicker_->setAccessibleName(tr("Size"));
    sizePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const int64_t megabytes : sizeChoices())
        sizePicker_->addItem(megabytes == 0 ? tr("Any size") : tr("Over %1 MB").arg(megabytes),
                             static_cast<qlonglong>(megabytes));
    bar->addWidget(sizePicker_);
    bar->addWidget(new AgePicker(model_, bar));

    summary_ = new FirstFittingView(bar);
    summary_->setObjectName(QStringLiteral("summary"));
    longSummary_ = new QLabel;
    longSummary_->setTextFormat(Qt::PlainText);
    shortSummary_ = new QLabel;
    shortSummary_->setTextFormat(Qt::PlainText);
    // Both alternatives take the bar's font and the secondary colour, so switching between them
    // changes only the text.
    for (QLabel* label : {longSummary_, shortSummary_}) {
        label->setFont(bar->font());
        style::applyTextColour(label, style::colour(style::Colour::secondary, this));
        summary_->addAlternative(label);
    }
    bar->addWidget(summary_, 1);
    bar->row()->addSpacing(8);
    auto* selectAll = new QPushButton(tr("Select All"), bar);
    auto* selectNone = new QPushButton(tr("Select None"), bar);
    bar->addWidget(selectAll);
    bar->addWidget(selectNone);
    column->addWidget(bar);

    pages_ = new QStackedLayout;
    list_ = new EntryListView(model_, this);
    list_->setAccessibleName(tr("Large & old"));
    pages_->addWidget(list_);
    empty_ = new UnavailableContentView(QStringLiteral("checkmark.circle"), tr("Nothing matches"),
                                        tr("Try a smaller size or a shorter age."), this);
    pages_->addWidget(empty_);
    column->addLayout(pages_, 1);

    // activated fires only on a user's choice, not on refresh's setCurrentIndex, so syncing the
    // picker does not write back to the model.
    connect(sizePicker_, &QComboBox::activated, this,
            [this](int row) { model_.setLargeThresholdMB(sizePicker_->itemData(row).toLongLong()); });
    connect(selectAll, &QPushButton::clicked, this, [this] {
        // Exactly the entries shown, replacing whatever was selected on any tab.
        model_.selectShownEntries(shown_);
    });
    // Replaces the model's selection with an empty one.
    connect(selectNone, &QPushButton::clicked, this, [this] { model_.setSelection({}); });
    connect(&model_, &AppModel::allEntriesChanged, this, &LargeFilesList::refresh);
    connect(&model_, &AppModel::largeThresholdMBChanged, this, &LargeFilesList::refresh);
    connect(&model_, &AppModel::ageFilterChanged, this, &LargeFilesList::refresh);
    refresh();
}

// Alternative 0 is the long text and 1 the short one; any other value gives an empty string.
QString LargeFilesList::shownSummary() const {
    return summary_->shownAlternative() == 0 ? longSummary_->text()
           : summary_->shownAlternative() == 1 ? shortSummary_->text()
                                                : QString();
}

void LargeFilesList::refresh() {
    // findData gives -1 for a threshold outside the choices, and the picker is then left as it is.
    const int row = sizePicker_->findData(static_cast<qlonglong>(model_.largeThresholdMB()));
    if (row >= 0) sizePicker_->setCurrentIndex(row);

    PickedEntries large = model_.largeEntries();
    int64_t bytes = 0;
    // For example entries of 4, 5 and 3 MB give "3 files · 12 MB", or just "3 files" when that
    // does not fit.
    for (const Entry* entry : large.entries) bytes += entry->size;
    const QString count = fileCount(static_cast<int64_t>(large.entries.size()));
    longSummary_->setText(tr("%1 · %2").arg(count, byteCount(bytes)));
    shortSummary_->setText(count);
    // Tells the layout the summary's size hint may have changed with the new texts.
    summary_->updateGeometry();

    // Read before the entries are moved out of `large` below.
    const bool empty = large.entries.empty();
    // Copied before the move on the next line empties `large`; with the order swapped, "Select
    // All" would select nothing.
    shown_ = large;
    list_->listModel().setEntries(std::move(large.entries), std::move(large.index));
    // The list model has just received new entries, so every section is expanded again.
    list_->expandEverySection();
    pages_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
}

} // namespace tidlow
