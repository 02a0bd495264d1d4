#pragma once

#include "UI/Style/IconRole.h"

#include <QString>

#include <array>

namespace kelvo {

// The pages of the main window in the order of the application state's pane enumeration, which
// the app converts to and from by position.
enum class MainPage { home, modes, dictionary, keys, history, usage, settings, permissions };

inline constexpr std::array<MainPage, 8> allMainPages = {
    MainPage::home,    MainPage::modes, MainPage::dictionary, MainPage::keys,
    MainPage::history, MainPage::usage, MainPage::settings,   MainPage::permissions};

// Sidebar title ("Home", "API Keys", ...), icon, and whether the page sits in the "Configuration"
// section of the sidebar.
QString mainPageTitle(MainPage page);
IconRole mainPageIcon(MainPage page);
bool mainPageIsConfiguration(MainPage page);

} // namespace kelvo
