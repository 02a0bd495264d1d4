#pragma once

#include <QString>

namespace kelvo {

// The pages of the main window, in sidebar order. The controller switches between them when it
// refuses a dictation or needs a permission; the main window shows the current one.
enum class SidebarPane { home, modes, dictionary, keys, history, usage, settings, permissions };

// The sidebar title of a page ("Home", "API Keys", ...).
QString sidebarPaneTitle(SidebarPane pane);

} // namespace kelvo
