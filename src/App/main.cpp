// Voxtrel: dictation from the system tray. Takes no command-line options; a second launch asks the
// running copy to open its window and exits.
#include "App/KelvoApp.h"
#include "App/SingleInstance.h"
#include "Platform/SessionKind.h"

#include <QApplication>

int main(int argc, char** argv) {
    // On a Wayland session the windows, the pop-up and the clipboard stay on XWayland: the
    // compositor bridges its clipboard to Wayland clients, and the pop-up keeps its position there.
    const kelvo::SessionKind session = kelvo::SessionKind::detect(kelvo::SessionEnvironment::fromProcess());
    if (session.server == kelvo::SessionKind::Server::wayland && session.xwayland &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Voxtrel"));
    QApplication::setApplicationVersion(QStringLiteral(VOXTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.brisklander.kelvo"));
    // Closing the main window leaves the app in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    kelvo::SingleInstance instance(kelvo::SingleInstance::defaultName());
    if (!instance.claim())
        return 0;

    kelvo::KelvoApp shell;
    QObject::connect(&instance, &kelvo::SingleInstance::openRequested, &shell,
                     &kelvo::KelvoApp::handleReopen);
    shell.start();
    return QApplication::exec();
}
