// Voxtrel entry point. The tray application is assembled here as its parts land; until then the
// binary reports what it is and exits.
#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Voxtrel"));
    QApplication::setDesktopFileName(QStringLiteral("com.brisklander.kelvo"));
    QTextStream(stdout) << "Voxtrel " << VOXTREL_VERSION
                        << ": core libraries built; the tray application is not assembled yet.\n";
    return 0;
}
