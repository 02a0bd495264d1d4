#pragma once

#include "App/InstanceCommand.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// What the user asked for on the command line. Without options Voxtrel starts (or, when it is
// already running, opens the running instance's window). The instance-control options
// (--toggle, --cancel, --cycle-mode, --open, --check-setup) reach the running instance over the session bus
// and start Voxtrel first when it is not running.
class CommandLine {
public:
    // Reads the arguments as main() received them (the program name first).
    static CommandLine parse(const QStringList& arguments);

    // The request for the running instance; nothing for a plain start.
    const std::optional<InstanceCommand>& command() const { return m_command; }

    // --help / -h and --version / -v: print the usage or the version and exit.
    bool wantsHelp() const { return m_help; }
    bool wantsVersion() const { return m_version; }

    // --autostart: started by the desktop at login (the login item's command line).
    bool autostart() const { return m_autostart; }

    // Why the arguments cannot be used, as one sentence for the terminal; empty when they can.
    const QString& error() const { return m_error; }

    // The usage line and the options with their one-line descriptions. Made without an
    // application object, so that --help works without a display.
    QString usage() const { return m_usage; }

private:
    std::optional<InstanceCommand> m_command;
    bool m_autostart = false;
    bool m_help = false;
    bool m_version = false;
    QString m_error;
    QString m_usage;
};

} // namespace kelvo
