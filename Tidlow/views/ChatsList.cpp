/*
 * Builds the Chats tab: a bar with the age picker, the chat count and a Select None button, above
 * a stacked page that shows either the entry list or the empty view. Each change of the model's
 * chat sections or age filter runs refresh. refresh swaps in the newly filtered chats, updates the
 * count, rebuilds the list's sections through showRows and picks the page. ChatRow calls back into
 * total, fraction, isExpanded, setExpanded and the selection methods by row. A row is the chat's
 * position in chats(), so these methods read the same vector that showRows turned into sections.
 */
#include "ChatsList.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "AgePicker.h"
#include "ChatRow.h"
#include "EntryListModel.h"
#include "EntryListView.h"
#include "ListHeader.h"
#include "SelectionGroups.h"
#include "Style.h"
#include "UnavailableContentView.h"
#include "ViewText.h"
#include "model/AppModel.h"
#include "model/FreeInBackground.h"

namespace tidlow {

ChatsList::ChatsList(AppModel& model, int rowsPerChat, QWidget* parent)
    : QWidget(parent), model_(model), rowsPerChat_(rowsPerChat) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new ListHeader(this);
    bar->addWidget(new AgePicker(model_, bar));
    count_ = new QLabel(bar);
    count_->setTextFormat(Qt::PlainText);
    style::applyTextColour(count_, style::colour(style::Colour::secondary, this));
    bar->addWidget(count_);
    bar->addFlexibleSpace();
    auto* none = new QPushButton(tr("Select None"), bar);
    bar->addWidget(none);
    // Clears the whole selection, across every chat and not just the ones shown.
    connect(none, &QPushButton::clicked, this, [this] { model_.setSelection({}); });
    column->addWidget(bar);

    auto* pages = new QWidget(this);
    pages_ = new QStackedLayout(pages);
    list_ = new EntryListView(model_, pages);
    // The row delegate keeps a reference to this widget and to the list's model. With list_ as its
    // QObject parent, it is deleted along with the list.
    rows_ = new ChatRow(*this, list_->listModel(), list_);
    list_->setRowDelegate(rows_);
    list_->setAccessibleName(tr("Chats"));
    list_->setUniformRowHeights(false);
    pages_->addWidget(list_);
    nothing_ = new UnavailableContentView(QStringLiteral("checkmark.circle"), tr("Nothing matches"),
                                          tr("No files that old."), pages);
    pages_->addWidget(nothing_);
    column->addWidget(pages, 1);

    // Both signals lead to the same rebuild. The call at the end of the constructor fills the list
    // once, without waiting for either signal.
    connect(&model_, &AppModel::chatSectionsChanged, this, &ChatsList::refresh);
    connect(&model_, &AppModel::ageFilterChanged, this, &ChatsList::refresh);
    refresh();
}

bool ChatsList::isShowingNothing() const { return pages_->currentWidget() == nothing_; }

void ChatsList::refresh() {
    // The chats point into the model's sections; the old ones may have been their last holder.
    freeInBackground(std::exchange(chats_, model_.filteredChats()));
    const size_t count = chats().size();
    // Only a count of exactly 1 takes the singular form: 0 gives "0 chats".
    count_->setText(count == 1 ? tr("1 chat") : tr("%1 chats").arg(count));
    showRows();
    // The cast gives both branches of the conditional a common QWidget* type. An empty filter
    // result shows the "Nothing matches" page instead of an empty list.
    pages_->setCurrentWidget(count == 0 ? static_cast<QWidget*>(nothing_) : list_);
}

void ChatsList::showRows() {
    // Only open chats get their rows: a closed one needs none, and tens of thousands of files stay out of
    // the list until their chat is opened.
    std::vector<EntryListSection> sections;
    sections.reserve(chats().size());
    for (const FilteredChat& chat : chats()) {
        EntryListSection section;
        section.id = chat.chat->id;
        section.header = qtext(chat.chat->name);
        if (isExpanded(chat.chat->id)) {
            // Example: with rowsPerChat_ 200, an open chat of 350 entries gets 200 rows and the
            // note "and 150 smaller files". A chat of 120 entries gets all 120 rows and no note.
            const size_t shown = std::min(chat.entries.size(), static_cast<size_t>(rowsPerChat_));
            section.rows.reserve(shown);
            for (size_t i = 0; i < shown; ++i) section.rows.push_back({chat.entries[i], false});
            if (chat.entries.size() > shown)
                section.note = tr("and %1 smaller files (Select All includes them)").arg(chat.entries.size() - shown);
        }
        sections.push_back(std::move(section));
    }
    // setSections replaces the model's rows, so the scroll offset is saved here and restored
    // afterwards. Opening or closing a chat then does not move the view.
    const int scrolledTo = list_->verticalScrollBar()->value();
    // chats_.sections goes with the rows as their owner, because the rows are built from chats
    // that point into those sections.
    list_->listModel().setSections(std::move(sections), chats_.sections);
    list_->setUniformRowHeights(false);
    // An open chat stays open while the filter hides it for a while: its id stays in `expanded_`.
    for (size_t i = 0; i < chats().size(); ++i)
        if (isExpanded(chats()[i].chat->id)) list_->setExpanded(list_->listModel().sectionIndex(static_cast<int>(i)), true);
    list_->verticalScrollBar()->setValue(scrolledTo);
}

int64_t ChatsList::total(int row) const {
    // A row outside chats() gives 0 rather than failing.
    return row >= 0 && row < static_cast<int>(chats().size()) ? chats()[static_cast<size_t>(row)].total : 0;
}

double ChatsList::fraction(int row) const {
    if (row < 0 || row >= static_cast<int>(chats().size())) return 0;
    // The first chat sets the scale. Example: if the first chat holds 400 MB and this one 100 MB,
    // the result is 0.25. The max with 1 keeps a first chat of 0 bytes from dividing by zero.
    const double scale = std::max<double>(1.0, static_cast<double>(chats().front().total));
    return static_cast<double>(total(row)) / scale;
}

void ChatsList::setExpanded(const std::string& chatId, bool expanded) {
    // Returning early when nothing changes avoids a full rebuild.
    if (expanded == isExpanded(chatId)) return;
    if (expanded) expanded_.insert(chatId);
    else expanded_.erase(chatId);
    // A rebuild is needed because a closed chat has no rows until showRows creates them.
    showRows();
}

bool ChatsList::isChatSelected(int row) const {
    if (row < 0 || row >= static_cast<int>(chats().size())) return false;
    // The check covers every entry of the chat, including those beyond rowsPerChat_ that have no
    // row.
    return containsAll(model_.selection(), chats()[static_cast<size_t>(row)].entries);
}

void ChatsList::toggleChatSelection(int row) {
    if (row < 0 || row >= static_cast<int>(chats().size())) return;
    // The whole chat's entries are toggled against the current selection, and the result replaces
    // the model's selection.
    model_.setSelection(toggledGroup(model_.selection(), chats()[static_cast<size_t>(row)].entries));
}

} // namespace tidlow
