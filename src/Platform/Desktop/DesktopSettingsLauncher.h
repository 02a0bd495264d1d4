#pragma once

#include "Permissions/SettingsLauncher.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvo {

// Opens the desktop's own settings pages, chosen by the desktop that runs (XDG_CURRENT_DESKTOP), not
// by what happens to be installed: GNOME's and Cinnamon's control centres, KDE System Settings, the
// Xfce and MATE tools; for sound, PulseAudio Volume Control where the desktop has no tool of its own
// (or it is missing). Elsewhere nothing opens and the caller shows its help text. Programs are
// started directly with an argument list, never through a shell.
class DesktopSettingsLauncher final : public SettingsLauncher {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };
    // Finds a program on PATH (empty when missing) and starts one detached (false on failure).
    using Finder = std::function<QString(const QString& program)>;
    using Starter = std::function<bool(const QString& path, const QStringList& arguments)>;

    // `desktop` is XDG_CURRENT_DESKTOP (colon-separated names) when left empty.
    explicit DesktopSettingsLauncher(QString desktop = {}, Finder finder = {}, Starter starter = {});

    bool open(SettingsPage page) override;

    // The commands tried for a page on this desktop, best first.
    std::vector<Command> candidates(SettingsPage page) const;

private:
    QStringList m_desktops;
    Finder m_finder;
    Starter m_starter;
};

} // namespace kelvo
