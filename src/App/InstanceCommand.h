#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// A request to the running instance, given on the command line (`voxtrel --toggle`) and carried
// over the session bus as the method of the same name.
enum class InstanceCommand {
    toggle,     // start a dictation, or stop the one being recorded
    cancel,     // cancel the running dictation
    cycleMode,  // switch to the next mode
    open,       // show the main window
    checkSetup, // open "Check my setup" and run it
};

// The bus method name of a command ("Toggle", "Cancel", "CycleMode", "Open", "CheckSetup").
QString instanceCommandMethod(InstanceCommand command);
// The command-line option without dashes ("toggle", "cancel", "cycle-mode", "open", "check-setup").
QString instanceCommandOption(InstanceCommand command);
// The command a method name stands for.
std::optional<InstanceCommand> instanceCommandFromMethod(const QString& method);

} // namespace kelvo
