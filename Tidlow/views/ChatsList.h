#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "model/Sections.h"

class QLabel;
class QStackedLayout;

namespace tidlow {

class AppModel;
class ChatRow;
class EntryListView;
class UnavailableContentView;

/// The Chats tab: a bar with the age picker, the chat count and "Select None"; below it one collapsible group
/// per chat of the model's filtered chats, largest first, each headed by a `ChatRow` (name, a bar comparing
/// the chat with the largest, file count, size, "Select All" / "Deselect"), every group closed at first. An
/// open group lists at most `rowsPerChat` of the chat's files and a line for the rest. "Nothing matches"
/// when the age filter leaves no file.
class ChatsList : public QWidget {
    Q_OBJECT

public:
    ChatsList(AppModel& model, int rowsPerChat = 200, QWidget* parent = nullptr);

    EntryListView* list() const { return list_; }
    ChatRow* rows() const { return rows_; }
    QLabel* countLabel() const { return count_; }
    UnavailableContentView* nothingView() const { return nothing_; }
    bool isShowingNothing() const;

    /// The chats listed, in order (the row of a chat is its position), with their filtered entries.
    const std::vector<FilteredChat>& chats() const { return chats_.chats; }
    /// The byte total of the chat at `row`.
    int64_t total(int row) const;
    /// The chat's byte total divided by the largest chat's (at least 1 byte).
    double fraction(int row) const;
    bool isExpanded(const std::string& chatId) const { return expanded_.count(chatId) > 0; }
    /// Opens or closes the chat's group.
    void setExpanded(const std::string& chatId, bool expanded);
    /// Whether every file of the chat at `row` is selected.
    bool isChatSelected(int row) const;
    /// "Select All" / "Deselect" of the chat at `row`, over all of its files, shown or not.
    void toggleChatSelection(int row);

private:
    /// Refilters the chats after a change of the model's chats or age filter.
    void refresh();
    /// Lists the chats, with the rows of the open ones.
    void showRows();

    AppModel& model_;
    const int rowsPerChat_;
    QLabel* count_;
    QStackedLayout* pages_;
    EntryListView* list_;
    ChatRow* rows_;
    UnavailableContentView* nothing_;
    FilteredChats chats_;
    std::set<std::string> expanded_;
};

} // namespace tidlow
