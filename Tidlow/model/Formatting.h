#pragma once
#include <cstdint>
#include <string>

// The one way the interface and the messages write byte counts and counts of files.

namespace tidlow {

/// A byte count in file style with decimal units (1 KB = 1000 bytes), as every size on screen and in a
/// message is written: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.2 MB", "3.45 GB". Kilobytes show no
/// fraction, megabytes one digit, larger units two; trailing zeros of the fraction are dropped. Numbers use
/// the current locale's separators.
std::string formatBytes(int64_t bytes);

/// "1 file" for one, else the count in the current locale's number format followed by " files".
std::string formatFileCount(int64_t count);

} // namespace tidlow
