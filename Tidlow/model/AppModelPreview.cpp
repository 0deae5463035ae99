// The preview of an entry: its file, or the copy of a library item that the Photos source writes.
#include <QPointer>

#include "model/AppModel.h"
#include "photos/PhotosSource.h"

namespace tidlow {

QCoro::Task<> AppModel::preview(Entry entry) {
    if (auto file = fileURL(entry)) {
        setPreviewURL(*file);
        co_return;
    }
    if (source_ == Source::photos()) {
        std::shared_ptr<PhotosSource> photosSource = photosSource_;
        const QPointer<AppModel> alive(this);
        if (auto file = co_await photosSource->exportForPreview(entry.id); file && alive) setPreviewURL(*file);
    }
}

} // namespace tidlow
