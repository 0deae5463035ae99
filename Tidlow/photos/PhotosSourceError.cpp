/*
 * Gives each PhotosSourceError its user-facing text, translated in the "PhotosSourceError" context
 * when the error is built.
 */
#include "PhotosSourceError.h"

#include <QCoreApplication>

namespace tidlow {

namespace {
std::string describe(PhotosSourceError::Code code) {
    switch (code) {
    case PhotosSourceError::Code::denied:
        return QCoreApplication::translate(
                   "PhotosSourceError",
                   "Tidlow can't see your Pictures library. Make sure your Pictures folder exists and that Tidlow "
                   "may read it.")
            .toStdString();
    case PhotosSourceError::Code::nothingChanged:
        return QCoreApplication::translate("PhotosSourceError", "The Pictures library did not make the change.").toStdString();
    }
    // Reached only for a value outside the enum's cases; the description is then empty.
    return {};
}
} // namespace

// The description is fixed at construction, so what() returns the same pointer for the error's
// lifetime.
PhotosSourceError::PhotosSourceError(Code code) : code_(code), description_(describe(code)) {}

} // namespace tidlow
