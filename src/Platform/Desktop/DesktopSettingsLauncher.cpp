/*
 * Turns a settings page into commands for the running desktop and starts the first one that works.
 * The constructor splits the desktop names once, and candidates() asks the per-desktop functions
 * above it for their commands in the order of those names. open() then walks that list: the finder
 * turns a program name into a path, and the starter launches that path. The list order is
 * therefore the order of preference, and nothing here changes the members after construction.
 */
#include "Platform/Desktop/DesktopSettingsLauncher.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "com.brisklander.kelvo.settings")

using Command = DesktopSettingsLauncher::Command;

std::vector<Command> gnome(SettingsPage page) {
    switch (page) {
    case SettingsPage::microphone:
        return {{"gnome-control-center", {"sound"}}};
    case SettingsPage::accessibility:
        return {{"gnome-control-center", {"universal-access"}}};
    case SettingsPage::keyboard:
        return {{"gnome-control-center", {"keyboard"}}};
    }
    // A page value without a case yields no commands, so it adds nothing to the list that
    // candidates() builds.
    return {};
}

std::vector<Command> kde(SettingsPage page) {
    const char* module = page == SettingsPage::microphone      ? "kcm_pulseaudio"
                         : page == SettingsPage::accessibility ? "kcm_access"
                                                               : "kcm_keys";
    // The same module name goes to each program in turn, so where several are installed the
    // earliest in this list is started and the later ones serve only as fallbacks.
    return {{"systemsettings", {module}},
            {"systemsettings5", {module}},
            {"kcmshell6", {module}},
            {"kcmshell5", {module}}};
}

std::vector<Command> cinnamon(SettingsPage page) {
    const char* module = page == SettingsPage::microphone      ? "sound"
                         : page == SettingsPage::accessibility ? "universal-access"
                                                               : "keyboard";
    return {{"cinnamon-settings", {module}}};
}

std::vector<Command> xfce(SettingsPage page) {
    switch (page) {
    case SettingsPage::microphone:
        // Empty on purpose in the result: the microphone page then rests on the shared sound tools
        // that candidates() appends at its end.
        return {};
    case SettingsPage::accessibility:
        return {{"xfce4-accessibility-settings", {}}};
    case SettingsPage::keyboard:
        return {{"xfce4-keyboard-settings", {}}};
    }
    return {};
}

std::vector<Command> mate(SettingsPage page) {
    switch (page) {
    case SettingsPage::microphone:
        return {{"mate-volume-control", {"--page=input"}}};
    case SettingsPage::accessibility:
        return {{"mate-at-properties", {}}};
    case SettingsPage::keyboard:
        return {{"mate-keybinding-properties", {}}};
    }
    return {};
}

} // namespace

// An empty finder or starter is replaced by the real PATH lookup or process start, so open() can
// call both without checking them.
DesktopSettingsLauncher::DesktopSettingsLauncher(QString desktop, Finder finder, Starter starter)
    : m_finder(std::move(finder)), m_starter(std::move(starter)) {
    if (desktop.isEmpty())
        desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // Lower case here is what lets candidates() compare with plain lower-case names:
    // "ubuntu:GNOME" becomes "ubuntu" and "gnome". With the variable unset the list is empty and
    // no desktop-specific command is offered.
    m_desktops = desktop.toLower().split(u':', Qt::SkipEmptyParts);
    if (!m_finder)
        m_finder = [](const QString& program) { return QStandardPaths::findExecutable(program); };
    if (!m_starter)
        m_starter = [](const QString& path, const QStringList& arguments) {
            return QProcess::startDetached(path, arguments);
        };
}

std::vector<Command> DesktopSettingsLauncher::candidates(SettingsPage page) const {
    std::vector<Command> result;
    // Keeps the first occurrence of a command. With "Budgie:GNOME" both names map to gnome(), and
    // its command still appears once, at the earlier place.
    auto add = [&](const std::vector<Command>& commands) {
        for (const Command& command : commands) {
            if (std::find(result.begin(), result.end(), command) == result.end())
                result.push_back(command);
        }
    };
    // Names without a branch, such as "ubuntu", are passed over, and the loop goes on because a
    // later name may be known.
    for (const QString& desktop : m_desktops) {
        if (desktop == u"gnome" || desktop == u"unity" || desktop == u"budgie" || desktop == u"pantheon")
            add(gnome(page));
        else if (desktop == u"kde")
            add(kde(page));
        else if (desktop == u"x-cinnamon" || desktop == u"cinnamon")
            add(cinnamon(page));
        else if (desktop == u"xfce")
            add(xfce(page));
        else if (desktop == u"mate")
            add(mate(page));
    }
    // Sound has one tool that serves every desktop; nothing else falls back to another desktop's
    // tool just because it is installed (KDE's sound module on GNOME would show the wrong settings).
    if (page == SettingsPage::microphone)
        add({{"pavucontrol", {"--tab=4"}}, {"pavucontrol-qt", {}}});
    return result;
}

bool DesktopSettingsLauncher::open(SettingsPage page) {
    for (const Command& command : candidates(page)) {
        const QString path = m_finder(command.program);
        if (path.isEmpty())
            continue;
        // True means only that the starter reported a launch, not that the page was shown. A
        // failed launch is logged and the next candidate gets its turn.
        if (m_starter(path, command.arguments))
            return true;
        qCWarning(lcSettings) << "Couldn’t start" << path << command.arguments;
    }
    // Reached when the list was empty, when no program was found and when each launch failed; the
    // caller gets the same false for all three.
    qCInfo(lcSettings) << "No settings application found for page" << int(page);
    return false;
}

} // namespace kelvo
