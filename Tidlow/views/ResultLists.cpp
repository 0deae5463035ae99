#include "ResultLists.h"

#include "DuplicatesList.h"
#include "LargeFilesList.h"
#include "UnavailableContentView.h"
#include "ViewText.h"

namespace tidlow {

QWidget* makeResultList(Tab tab, AppModel& model, QWidget* parent) {
    switch (tab) {
    case Tab::duplicates: return new DuplicatesList(model, parent);
    case Tab::large: return new LargeFilesList(model, parent);
    case Tab::similar:
    case Tab::clutter:
    case Tab::chats:
        // Placeholders until these lists are built.
        return new UnavailableContentView(QString(), tabTitle(tab), {},
                                          parent);
    }
    return nullptr;
}

} // namespace tidlow
