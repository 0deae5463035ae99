#pragma once
#include <string>

#include <QString>

#include "Date.h"
#include "model/Tab.h"

// Small conversions every view uses to put the model's values on screen.

namespace tidlow {

/// The model's UTF-8 text as a QString.
inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

/// The date in the locale's abbreviated style ("Jun 15, 2024" in English), with the locale's short time
/// (hours and minutes) after it when `withTime` is true.
QString abbreviatedDate(Date date, bool withTime = false);

/// The byte count as every size on screen is written (file style, decimal units).
QString byteCount(int64_t bytes);

/// "1 file", else the count in the locale's number format and " files".
QString fileCount(int64_t count);

/// The tab's title ("Duplicates", ..., "Large & old").
QString tabTitle(Tab tab);

/// The text as a button or menu item shows it: an ampersand is a character, not a mnemonic mark.
/// A tooltip that shows `text` as it is: Qt reads a tooltip that looks like markup as rich text, so a name
/// such as "<i>Big" would show in italics without its tags.
QString plainToolTip(const QString& text);

inline QString literalButtonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace tidlow
