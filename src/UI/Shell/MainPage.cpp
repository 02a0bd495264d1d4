/*
 * Maps each main-window page to its sidebar title, icon and section. The two switches have no
 * default case, so a compiler that warns about unhandled enumerators can point out a page added
 * without an entry.
 */
#include "UI/Shell/MainPage.h"

namespace kelvo {

QString mainPageTitle(MainPage page) {
    switch (page) {
    case MainPage::home:
        return QStringLiteral("Home");
    case MainPage::modes:
        return QStringLiteral("Modes");
    case MainPage::dictionary:
        return QStringLiteral("Dictionary");
    case MainPage::keys:
        return QStringLiteral("API Keys");
    case MainPage::history:
        return QStringLiteral("History");
    case MainPage::usage:
        return QStringLiteral("Usage");
    case MainPage::settings:
        return QStringLiteral("Settings");
    case MainPage::permissions:
        return QStringLiteral("Permissions");
    }
    // Reached just by a value outside the enumeration, which gets an empty title here and the home
    // icon below.
    return {};
}

IconRole mainPageIcon(MainPage page) {
    switch (page) {
    case MainPage::home:
        return IconRole::home;
    case MainPage::modes:
        return IconRole::modes;
    case MainPage::dictionary:
        return IconRole::dictionary;
    case MainPage::keys:
        return IconRole::key;
    case MainPage::history:
        return IconRole::history;
    case MainPage::usage:
        return IconRole::usage;
    case MainPage::settings:
        return IconRole::settings;
    case MainPage::permissions:
        return IconRole::permissions;
    }
    return IconRole::home;
}

// Pages are listed by name, so a new one counts as outside the configuration section until it is
// added here.
bool mainPageIsConfiguration(MainPage page) {
    return page == MainPage::dictionary || page == MainPage::keys || page == MainPage::settings ||
           page == MainPage::permissions;
}

} // namespace kelvo
