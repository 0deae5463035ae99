#include "ViewText.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTextDocument>

#include "model/Formatting.h"

namespace tidlow {

namespace {

// The locale's long date format with the weekday dropped and the month name abbreviated: the abbreviated
// style of desktop file managers ("Jun 15, 2024", "15 juin 2024").
QString abbreviatedDateFormat() {
    static const QString format = [] {
        QString f = QLocale().dateFormat(QLocale::LongFormat);
        f.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        f.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        return f.trimmed();
    }();
    return format;
}

// The locale's short time format without seconds, which some locales' short format still shows ("HH:mm:ss" in
// the C locale).
QString shortTimeFormat() {
    // Made once: the format follows the current locale, but history rows ask for it at every paint.
    static const QRegularExpression seconds(QStringLiteral("[:.]\\s*s{1,2}"));
    QString f = QLocale().timeFormat(QLocale::ShortFormat);
    f.remove(seconds);
    return f;
}

} // namespace

QString abbreviatedDate(Date date, bool withTime) {
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0)).toLocalTime();
    QString text = QLocale().toString(time.date(), abbreviatedDateFormat());
    if (withTime) text += QStringLiteral(" ") + QLocale().toString(time.time(), shortTimeFormat());
    return text;
}

QString tabTitle(Tab tab) {
    const std::string_view title = rawValue(tab);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

QString byteCount(int64_t bytes) { return qtext(formatBytes(bytes)); }

QString fileCount(int64_t count) { return qtext(formatFileCount(count)); }

QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace tidlow
