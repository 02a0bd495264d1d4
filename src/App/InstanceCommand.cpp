/*
 * Keeps the bus method name and the command-line option of each command in one table, and
 * translates between them and the enum by searching it.
 */
#include "App/InstanceCommand.h"

namespace kelvo {

namespace {

struct Names {
    InstanceCommand command;
    const char* method;
    const char* option;
};

constexpr Names names[] = {
    {InstanceCommand::toggle, "Toggle", "toggle"},
    {InstanceCommand::cancel, "Cancel", "cancel"},
    {InstanceCommand::cycleMode, "CycleMode", "cycle-mode"},
    {InstanceCommand::open, "Open", "open"},
    {InstanceCommand::checkSetup, "CheckSetup", "check-setup"},
};

const Names& namesOf(InstanceCommand command) {
    for (const Names& n : names)
        if (n.command == command)
            return n;
    // Reached when a command has no row. It would then act under the names of toggle, so a new
    // enumerator needs a row as well.
    return names[0];
}

} // namespace

QString instanceCommandMethod(InstanceCommand command) {
    return QString::fromLatin1(namesOf(command).method);
}

QString instanceCommandOption(InstanceCommand command) {
    return QString::fromLatin1(namesOf(command).option);
}

std::optional<InstanceCommand> instanceCommandFromMethod(const QString& method) {
    for (const Names& n : names)
        if (method == QLatin1String(n.method))
            return n.command;
    return std::nullopt;
}

} // namespace kelvo
