#include "Formatting.h"

#include <array>
#include <cmath>

#include <QCoreApplication>
#include <QLocale>

namespace tidlow {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Formatting", text); }

// The number with `digits` fraction digits, without trailing zeros of the fraction.
QString decimal(double value, int digits) {
    const QLocale locale;
    QString text = locale.toString(value, 'f', digits);
    if (digits > 0) {
        const QString point = locale.decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(locale.zeroDigit())) text.chop(1);
            if (text.endsWith(point)) text.chop(point.size());
        }
    }
    return text;
}

} // namespace

std::string formatBytes(int64_t bytes) {
    if (bytes == 0) return tr("Zero KB").toStdString();
    if (bytes < 0) {
        // Only sizes that shrank are negative; the sign goes in front of the positive text.
        const uint64_t magnitude = 0 - static_cast<uint64_t>(bytes);
        return "-" + formatBytes(static_cast<int64_t>(std::min<uint64_t>(magnitude, INT64_MAX)));
    }
    if (bytes == 1) return tr("%1 byte").arg(QLocale().toString(1)).toStdString();
    if (bytes < 1000) return tr("%1 bytes").arg(QLocale().toString(static_cast<qlonglong>(bytes))).toStdString();

    struct Unit {
        const char* format;
        int digits;
    };
    static const std::array<Unit, 6> units{{
        {QT_TRANSLATE_NOOP("Formatting", "%1 KB"), 0},
        {QT_TRANSLATE_NOOP("Formatting", "%1 MB"), 1},
        {QT_TRANSLATE_NOOP("Formatting", "%1 GB"), 2},
        {QT_TRANSLATE_NOOP("Formatting", "%1 TB"), 2},
        {QT_TRANSLATE_NOOP("Formatting", "%1 PB"), 2},
        {QT_TRANSLATE_NOOP("Formatting", "%1 EB"), 2},
    }};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // Move up a unit when the value, once rounded to the unit's digits, would read 1000 or more.
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, units[unit].digits);
        if (std::round(value * scale) / scale < 1000.0) break;
        value /= 1000.0;
        ++unit;
    }
    return tr(units[unit].format).arg(decimal(value, units[unit].digits)).toStdString();
}

std::string formatFileCount(int64_t count) {
    if (count == 1) return tr("1 file").toStdString();
    return tr("%1 files").arg(QLocale().toString(static_cast<qlonglong>(count))).toStdString();
}

} // namespace tidlow
