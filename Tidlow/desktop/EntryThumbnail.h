#pragma once
#include <optional>

#include <QCoro/QCoroTask>
#include <QImage>

#include "model/Entry.h"

namespace tidlow {

class AppModel;

/// The picture the shared thumbnail store keeps for the entry at `side` points, without asking for one.
std::optional<QImage> cachedEntryThumbnail(const AppModel& model, const Entry& entry, double side);

/// The picture of the entry for a square of `side` points, from the shared thumbnail store: the file's of a
/// scanned entry, the model's Photos source's for an entry of a Photos scan; nothing for an entry of neither
/// (for example one an older scan listed) or when no picture can be made. The model is read only before the
/// first wait; the Photos source stays alive for the whole request even if the model goes meanwhile.
QCoro::Task<std::optional<QImage>> entryThumbnail(const AppModel& model, Entry entry, double side);

} // namespace tidlow
