/*
 * Maps each sidebar page to its fixed English title.
 */
#include "AppState/SidebarPane.h"

namespace kelvo {

QString sidebarPaneTitle(SidebarPane pane) {
    // With no default case, compilers that check enum switches can warn when a new page lacks a
    // title.
    switch (pane) {
    case SidebarPane::home:
        return QStringLiteral("Home");
    case SidebarPane::modes:
        return QStringLiteral("Modes");
    case SidebarPane::dictionary:
        return QStringLiteral("Dictionary");
    case SidebarPane::keys:
        return QStringLiteral("API Keys");
    case SidebarPane::history:
        return QStringLiteral("History");
    case SidebarPane::usage:
        return QStringLiteral("Usage");
    case SidebarPane::settings:
        return QStringLiteral("Settings");
    case SidebarPane::permissions:
        return QStringLiteral("Permissions");
    }
    // A value outside the enumeration gets a null string.
    return {};
}

} // namespace kelvo
