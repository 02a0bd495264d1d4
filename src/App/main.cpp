// Voxtrel: dictation from the system tray. Takes no command-line options; a second launch asks the
// running copy to open its window and exits.
#include "App/KelvoApp.h"
#include "App/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv) {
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
