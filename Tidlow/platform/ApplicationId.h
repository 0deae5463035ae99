#pragma once

namespace tidlow {

/// The program's id on the desktop: its desktop entry is "<id>.desktop", its icon is named after it.
inline constexpr const char* applicationId = "app.tidlow.Tidlow";

} // namespace tidlow
