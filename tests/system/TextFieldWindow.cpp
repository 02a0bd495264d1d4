// A one-line text field in a window of its own, for the end-to-end tests: it starts with its text
// selected and writes its text to a file whenever it changes (whole: renamed into place), so a test
// waits for what arrived instead of guessing how long a paste takes.
//   kelvo-test-text-field <window title> <initial text> <file>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    const QString file = args.at(3);
    QLineEdit field(args.at(2));
    field.setWindowTitle(args.at(1));
    field.resize(480, 40);
    const auto save = [file](const QString& text) {
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(text.toUtf8());
            out.commit();
        }
    };
    QObject::connect(&field, &QLineEdit::textChanged, save);
    save(field.text());
    field.selectAll();
    field.show();
    field.activateWindow();
    return app.exec();
}
