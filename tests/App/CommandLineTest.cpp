/*
 * Tests how the program's arguments become at most one command for a running instance, and how
 * commands map to bus method names and back. parse() returns an object that holds the command, the
 * error text and the help, version and autostart flags together, so a caller can ask for each of
 * them separately.
 */
#include "App/CommandLine.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(CommandLineTest, ReadsOneInstanceCommandOrSaysWhatIsWrong) {
    struct Case {
        QStringList arguments;
        std::optional<InstanceCommand> command;
        bool error;
    };
    // Repeating one command is harmless, but two different ones are an error and leave no command
    // set. "--autostart" is valid without being a command, a single dash works like two, and a
    // stray file name is refused.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"--toggle"}, InstanceCommand::toggle, false},
        {{"--cancel"}, InstanceCommand::cancel, false},
        {{"--cycle-mode"}, InstanceCommand::cycleMode, false},
        {{"--open"}, InstanceCommand::open, false},
        {{"--check-setup"}, InstanceCommand::checkSetup, false},
        {{"-toggle"}, InstanceCommand::toggle, false},
        {{"--toggle", "--toggle"}, InstanceCommand::toggle, false},
        {{"--autostart"}, std::nullopt, false},
        {{"--toggle", "--open"}, std::nullopt, true},
        {{"--no-such-option"}, std::nullopt, true},
        {{"notes.txt"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // parse() expects the program name as the first entry, as in argv.
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("voxtrel")} + c.arguments);
        const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(line.command(), c.command) << what;
        EXPECT_EQ(!line.error().isEmpty(), c.error) << what << ": " << line.error().toStdString();
    }
    // The message has to name both conflicting options.
    EXPECT_TRUE(CommandLine::parse({"voxtrel", "--toggle", "--open"}).error().contains("--toggle, --open"));
    EXPECT_TRUE(CommandLine::parse({"voxtrel"}).usage().contains("--cycle-mode"));
    EXPECT_TRUE(CommandLine::parse({"voxtrel", "--autostart"}).autostart());
    for (const char* help : {"--help", "-h"})
        EXPECT_TRUE(CommandLine::parse({"voxtrel", help}).wantsHelp()) << help;
    for (const char* version : {"--version", "-v"})
        EXPECT_TRUE(CommandLine::parse({"voxtrel", version}).wantsVersion()) << version;
    EXPECT_FALSE(CommandLine::parse({"voxtrel", "--toggle"}).wantsHelp());
    const QString usage = CommandLine::parse({"voxtrel"}).usage();
    EXPECT_TRUE(usage.startsWith("Usage: voxtrel")) << usage.toStdString();
    EXPECT_TRUE(usage.contains("-h, --help")) << usage.toStdString();
    EXPECT_FALSE(CommandLine::parse({"voxtrel"}).autostart());
}

TEST(CommandLineTest, BusMethodNamesRoundTrip) {
    // The commands are listed by hand, so a new one is covered only once it is added here.
    for (InstanceCommand command :
         {InstanceCommand::toggle, InstanceCommand::cancel, InstanceCommand::cycleMode, InstanceCommand::open,
          InstanceCommand::checkSetup})
        EXPECT_EQ(instanceCommandFromMethod(instanceCommandMethod(command)), command);
    // An unknown method name gives an empty optional, not some default command.
    EXPECT_FALSE(instanceCommandFromMethod(QStringLiteral("Quit")));
}

} // namespace
} // namespace kelvo
