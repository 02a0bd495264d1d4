#include "App/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace kelvo {

namespace {

struct CommandOption {
    InstanceCommand command;
    const char* description;
};

constexpr CommandOption commandOptions[] = {
    {InstanceCommand::toggle, "Start a dictation, or stop the one being recorded (starts Voxtrel when it "
                              "isn’t running)."},
    {InstanceCommand::cancel, "Cancel the running dictation."},
    {InstanceCommand::cycleMode, "Switch to the next mode."},
    {InstanceCommand::open, "Open the Voxtrel window."},
};

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Voxtrel: dictation from the system tray."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const CommandOption& option : commandOptions)
        parser.addOption(
            QCommandLineOption(instanceCommandOption(option.command), QString::fromUtf8(option.description)));
    const QCommandLineOption autostart(QStringLiteral("autostart"),
                                       QStringLiteral("Start at login: quietly into the tray."));
    parser.addOption(autostart);
    result.m_usage = parser.helpText();

    if (!parser.parse(arguments)) {
        result.m_error = parser.errorText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.m_error =
            QStringLiteral("Unexpected argument “%1”.").arg(parser.positionalArguments().first());
        return result;
    }
    result.m_autostart = parser.isSet(autostart);
    QStringList given;
    for (const CommandOption& option : commandOptions) {
        if (parser.isSet(instanceCommandOption(option.command))) {
            given << QStringLiteral("--") + instanceCommandOption(option.command);
            result.m_command = option.command;
        }
    }
    if (given.size() > 1) {
        result.m_command.reset();
        result.m_error = QStringLiteral("Give only one of %1.").arg(given.join(QStringLiteral(", ")));
    }
    return result;
}

} // namespace kelvo
