#pragma once
#include "photos/ChangeConfirmer.h"

namespace tidlow {

/// The Pictures library's own question before it changes anything: a message box, modal to the active window,
/// with the change's button marked destructive and Cancel as the default.
class DialogChangeConfirmer : public ChangeConfirmer {
public:
    QCoro::Task<bool> confirm(ChangeQuestion question) override;
};

} // namespace tidlow
