/*
 * Turns the program's arguments into a CommandLine value, or into one sentence that says why they
 * cannot be used. parse() builds the option list from a table of instance commands plus the three
 * general options, lays out the usage text from the same list, and then reads the arguments.
 * Option names come from instanceCommandOption(), so the parser, the help and the bus client share
 * one spelling.
 */
#include "App/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>

namespace kelvo {

namespace {

struct CommandOption {
    InstanceCommand command;
    const char* description;
};

// A command without a row here is neither accepted nor listed in the help. The order of the rows
// is also the order in the usage text and in the "Give only one of" message.
constexpr CommandOption commandOptions[] = {
    {InstanceCommand::toggle, "Start a dictation, or stop the one being recorded (starts Voxtrel when it "
                              "isn’t running)."},
    {InstanceCommand::cancel, "Cancel the running dictation."},
    {InstanceCommand::cycleMode, "Switch to the next mode."},
    {InstanceCommand::open, "Open the Voxtrel window."},
    {InstanceCommand::checkSetup, "Open \u201cCheck my setup\u201d and try every part of a dictation."},
};

// QCommandLineParser's own help text names the program through the application object, which
// --help must not need (it would need a display); this one is laid out the same way.
QString usageText(const QList<QCommandLineOption>& options) {
    QString text =
        QStringLiteral("Usage: voxtrel [option]\nVoxtrel: dictation from the system tray.\n\nOptions:\n");
    QList<QPair<QString, QString>> rows;
    qsizetype width = 0;
    for (const QCommandLineOption& option : options) {
        QStringList names;
        // One-letter names get one dash and longer ones two, so "h" and "help" become "-h,
        // --help".
        for (const QString& name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        rows.append({names.join(QStringLiteral(", ")), option.description()});
        width = std::max(width, rows.last().first.size());
    }
    // The descriptions line up two spaces after the widest name column. The widest entries,
    // "--check-setup" and "-v, --version", have 13 characters, so each description starts after 2
    // + 13 + 2 = 17 characters.
    for (const auto& [names, description] : rows)
        text += QStringLiteral("  ") + names.leftJustified(width + 2) + description + u'\n';
    return text;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Voxtrel: dictation from the system tray."));
    // With this mode "-toggle" is read as "--toggle" and not as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QList<QCommandLineOption> options;
    for (const CommandOption& option : commandOptions)
        options.append(
            QCommandLineOption(instanceCommandOption(option.command), QString::fromUtf8(option.description)));
    const QCommandLineOption autostart(QStringLiteral("autostart"),
                                       QStringLiteral("Start at login: quietly into the tray."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    options << autostart << help << version;
    parser.addOptions(options);
    // Set before anything can fail, so a result that carries an error has the usage text as well.
    result.m_usage = usageText(options);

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
    result.m_help = parser.isSet(help);
    result.m_version = parser.isSet(version);
    QStringList given;
    for (const CommandOption& option : commandOptions) {
        if (parser.isSet(instanceCommandOption(option.command))) {
            given << QStringLiteral("--") + instanceCommandOption(option.command);
            result.m_command = option.command;
        }
    }
    // An option repeated on the command line counts once, but two different commands are refused.
    // The loop leaves the last match in m_command, so it has to be cleared: "--open --toggle"
    // yields no command and the error "Give only one of --toggle, --open."
    if (given.size() > 1) {
        result.m_command.reset();
        result.m_error = QStringLiteral("Give only one of %1.").arg(given.join(QStringLiteral(", ")));
    }
    return result;
}

} // namespace kelvo
