#pragma once

namespace tidlow {

/// Makes the program's own top-level windows that are plain widgets (the history, the preview, the settings)
/// read as windows by screen readers, not as anonymous panes. Call before they are first shown; the first
/// call installs it for the whole program.
void installWindowAccessibility();

} // namespace tidlow
