// Voxtrel: dictation from the system tray. A plain launch starts the app, or asks the running copy
// to open its window and exits; --autostart starts it without opening a window. --toggle, --cancel,
// --cycle-mode and --open reach the running copy over the session bus, and start the app first when none
// runs.
#include "AI/LocalNetworkProxyFactory.h"
#include "App/CommandLine.h"
#include "App/InstanceControlClient.h"
#include "App/InstanceControlService.h"
#include "App/KelvoApp.h"
#include "App/SingleInstance.h"
#include "Platform/SessionKind.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

void printError(const QString& message) {
    std::fprintf(stderr, "voxtrel: %s\n", qUtf8Printable(message));
}

// Hands `command` to the running instance. Nothing when none runs; otherwise the exit code.
std::optional<int> sendToRunningInstance(kelvo::InstanceCommand command) {
    using Client = kelvo::InstanceControlClient;
    const Client::Result result = Client::send(QDBusConnection::sessionBus(), command);
    switch (result.outcome) {
    case Client::Outcome::delivered:
        return 0;
    case Client::Outcome::notRunning:
        return std::nullopt;
    case Client::Outcome::refused:
        printError(QStringLiteral("Voxtrel couldn’t do --%1: %2")
                       .arg(kelvo::instanceCommandOption(command), result.error));
        return 1;
    case Client::Outcome::failed:
        printError(result.error);
        return 1;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // On a Wayland session the windows and the pop-up stay on XWayland, where the pop-up keeps its
    // position. The clipboard is the platform's business (the compositor's clipboard control on
    // wlroots, XWayland's elsewhere). When XWayland refuses the connection (a stale X authority
    // file, a server that went away), Qt goes on to the next platform of the list: native Wayland
    // windows instead of an abort.
    const kelvo::SessionKind session = kelvo::SessionKind::detect(kelvo::SessionEnvironment::fromProcess());
    const bool preferXWayland = session.server == kelvo::SessionKind::Server::wayland && session.xwayland &&
                                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (preferXWayland)
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    // The arguments are read before the application object exists, so that --help, --version and
    // a wrong option answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const kelvo::CommandLine commandLine = kelvo::CommandLine::parse(arguments);
    if (!commandLine.error().isEmpty()) {
        printError(commandLine.error());
        std::fprintf(stderr, "%s", qUtf8Printable(commandLine.usage()));
        return 2;
    }
    if (commandLine.wantsVersion()) {
        std::printf("voxtrel %s\n", VOXTREL_VERSION);
        return 0;
    }
    if (commandLine.wantsHelp()) {
        std::printf("%s", qUtf8Printable(commandLine.usage()));
        return 0;
    }

    QApplication app(argc, argv);
    if (preferXWayland && QGuiApplication::platformName() == QLatin1String("wayland"))
        qWarning("Voxtrel: XWayland (DISPLAY=%s) refused the connection (Qt says why above), so the windows "
                 "open as native Wayland windows; the recording pop-up may not keep its position.",
                 qgetenv("DISPLAY").constData());
    QApplication::setApplicationName(QStringLiteral("Voxtrel"));
    QApplication::setApplicationVersion(QStringLiteral(VOXTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.brisklander.kelvo"));
    // No proxy for this computer and the local network, the system's for everything else.
    kelvo::LocalNetworkProxyFactory::install();
    // Closing the main window leaves the app in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::optional<kelvo::InstanceCommand> command = commandLine.command();
    if (command) {
        if (const std::optional<int> exitCode = sendToRunningInstance(*command))
            return *exitCode;
        if (*command == kelvo::InstanceCommand::cancel) {
            printError(QStringLiteral("Voxtrel isn’t running, so there is no dictation to cancel."));
            return 0;
        }
        // None runs: this process becomes the app and runs the command once it is ready.
    }

    QString instanceRefusal;
    const QString instanceName = kelvo::SingleInstance::defaultName(&instanceRefusal);
    if (instanceName.isEmpty()) {
        printError(instanceRefusal);
        if (!command) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Voxtrel can’t start"), instanceRefusal);
            box.setTextFormat(Qt::PlainText); // it quotes a path
            box.exec();
        }
        return 1;
    }
    kelvo::SingleInstance instance(instanceName);
    if (!instance.claim()) {
        if (!command)
            return 0;
        // Another copy started at the same moment and owns the app now; hand the command to it
        // once it is on the bus.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (const std::optional<int> exitCode = sendToRunningInstance(*command))
                return *exitCode;
            QThread::msleep(250);
        }
        printError(QStringLiteral("Voxtrel is running but can’t be reached on the session bus, so "
                                  "--%1 had no effect. Quit Voxtrel and start it again.")
                       .arg(kelvo::instanceCommandOption(*command)));
        return 1;
    }

    // Once quitting starts, a new launch gets a fresh instance: the one shutting down may still be
    // ending engine work and no longer answers.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &kelvo::SingleInstance::release);

    kelvo::KelvoApp shell;
    QObject::connect(&instance, &kelvo::SingleInstance::openRequested, &shell,
                     &kelvo::KelvoApp::handleReopen);
    kelvo::InstanceControlService control(
        QDBusConnection::sessionBus(),
        [&shell](kelvo::InstanceCommand c, const kelvo::InstanceControlService::Reply& reply) {
            shell.runCommand(c, reply);
        });
    QString controlError;
    if (!control.publish(&controlError))
        qWarning("Voxtrel: %s — “voxtrel --toggle” and the desktop’s shortcut for it can’t reach this copy.",
                 qUtf8Printable(controlError));
    // Likewise on the bus: from the start of quitting, commands find no instance here.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &control,
                     &kelvo::InstanceControlService::withdraw);
    shell.start(commandLine.autostart() ? kelvo::KelvoApp::Start::quietly : kelvo::KelvoApp::Start::normally);
    if (command)
        shell.runCommandWhenReady(*command);
    return QApplication::exec();
}
