#include "PhotosSourceError.h"

#include <QCoreApplication>

namespace tidlow {

namespace {
std::string describe(PhotosSourceError::Code code) {
    switch (code) {
    case PhotosSourceError::Code::denied:
        return QCoreApplication::translate(
                   "PhotosSourceError",
                   "Tidlow can't see your Photos library. Allow it in System Settings \u203A Privacy & Security "
                   "\u203A Photos.")
            .toStdString();
    case PhotosSourceError::Code::nothingChanged:
        return QCoreApplication::translate("PhotosSourceError", "Photos did not make the change.").toStdString();
    }
    return {};
}
} // namespace

PhotosSourceError::PhotosSourceError(Code code) : code_(code), description_(describe(code)) {}

} // namespace tidlow
