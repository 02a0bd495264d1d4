// Renders the Modes and API Keys pages offscreen into PNG files for review:
//   ui_page_screenshots <output folder>
// Settings and keys live in a temporary folder, so the user's own are never touched.
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "UI/KeysPage.h"
#include "UI/ModesPage.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace kelvo;

namespace {

bool save(QWidget& widget, const QString& folder, const QString& name) {
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "ui_page_screenshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_page_screenshots <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "ui_page_screenshots: cannot create %s\n", argv[1]);
        return 1;
    }

    UserDefaults defaults(home.filePath(QStringLiteral("settings.json")));
    KeychainStore::setEnvironment({home.filePath(QStringLiteral("secrets.dat")), {}, &defaults});
    SettingsStore settings(defaults);
    Mode translate = Mode::builtins()[1];
    translate.id = QUuid::createUuid();
    translate.name = QStringLiteral("To German");
    translate.translateTo = QStringLiteral("de");
    std::vector<Mode> modes = Mode::builtins();
    modes.push_back(translate);
    settings.setModes(modes);
    settings.selectMode(Mode::polishedID());

    bool ok = true;
    {
        ModesPage page(settings);
        page.resize(860, 1320);
        page.show();
        ok &= save(page, folder, QStringLiteral("modes-ai"));
        page.setEditingID(Mode::asSpokenID());
        ok &= save(page, folder, QStringLiteral("modes-no-ai"));
        page.setEditingID(translate.id);
        ok &= save(page, folder, QStringLiteral("modes-translate"));
    }
    {
        KeysPage page(settings);
        page.resize(700, 980);
        page.show();
        ok &= save(page, folder, QStringLiteral("keys-not-stored"));
    }
    KeychainStore::save(QStringLiteral("sk-ant-api03-screenshot-example-key"),
                        KeychainStore::Key::anthropicAPIKey);
    KeychainStore::save(QStringLiteral("local-key-123456"), KeychainStore::Key::customAPIKey);
    settings.setCustomEndpointURL(QStringLiteral("http://localhost:11434/v1"));
    {
        KeysPage page(settings);
        page.resize(700, 1080);
        page.show();
        ok &= save(page, folder, QStringLiteral("keys-stored"));
    }
    KeychainStore::resetEnvironment();
    return ok ? 0 : 1;
}
