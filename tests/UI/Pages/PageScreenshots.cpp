// Renders the Modes, API Keys, History, Usage, Permissions and Dictionary pages offscreen into PNG files
// for review, in the light palette or, with --dark, the dark one (file names end in "-dark"):
//   ui_page_screenshots <output folder> [--dark]
// Settings and keys live in a temporary folder, so the user's own are never touched.
#include "DarkPalette.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"
#include "UI/Pages/DictionaryPage.h"
#include "UI/Pages/HistoryPage.h"
#include "UI/Pages/KeysPage.h"
#include "UI/Pages/ModesPage.h"
#include "UI/Pages/PermissionsPage.h"
#include "UI/Pages/UsagePage.h"
#include "support/HttpTestServer.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTextStream>
#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace kelvo;

namespace {

QString fileSuffix;

bool save(QWidget& widget, const QString& folder, const QString& name) {
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name + fileSuffix + QStringLiteral(".png"));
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
        std::fprintf(stderr, "usage: ui_page_screenshots <output folder> [--dark]\n");
        return 2;
    }
    if (argc > 2 && QByteArray(argv[2]) == "--dark") {
        QApplication::setPalette(test::darkPalette());
        fileSuffix = QStringLiteral("-dark");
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
    Mode teamServer = Mode::builtins()[0];
    teamServer.id = QUuid::createUuid();
    teamServer.name = QStringLiteral("Team server");
    teamServer.speechServer = true;
    std::vector<Mode> modes = Mode::builtins();
    modes.push_back(translate);
    modes.push_back(teamServer);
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
        page.setEditingID(teamServer.id);
        ok &= save(page, folder, QStringLiteral("modes-speech-server-unset"));
    }
    {
        KeysPage page(settings);
        page.resize(700, 1380);
        page.show();
        ok &= save(page, folder, QStringLiteral("keys-not-stored"));
    }
    KeychainStore::save(QStringLiteral("sk-ant-api03-screenshot-example-key"),
                        KeychainStore::Key::anthropicAPIKey);
    KeychainStore::save(QStringLiteral("local-key-123456"), KeychainStore::Key::customAPIKey);
    settings.setCustomEndpointURL(QStringLiteral("http://localhost:11434/v1"));
    settings.setSpeechServerURL(QStringLiteral("http://192.168.1.20:8000"));
    settings.setSpeechServerModel(QStringLiteral("large-v3"));
    {
        KeysPage page(settings);
        page.resize(700, 1480);
        page.show();
        ok &= save(page, folder, QStringLiteral("keys-stored"));
    }

    TranscriptHistory history(home.filePath(QStringLiteral("history.json")), 200);
    {
        HistoryPage page(history, settings, {});
        page.resize(760, 560);
        page.show();
        ok &= save(page, folder, QStringLiteral("history-empty"));
    }
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        int daysAgo;
        int minutesAgo;
        const char* mode;
        const char* raw;
        const char* cleaned;
    } samples[] = {
        {5, 40, "Email", "hi sam thanks for the notes lets meet on thursday at ten",
         "Hi Sam, thanks for the notes. Let's meet on Thursday at ten."},
        {3, 10, "As spoken", "remember to water the plants", nullptr},
        {2, 5, "Polished", "so um the build is green again and the release can go out tomorrow morning",
         "The build is green again, and the release can go out tomorrow morning."},
        {1, 90, "To German", "see you at the station", "Wir sehen uns am Bahnhof."},
        {0, 50, "Polished", "uh can you send me the slides from yesterdays review",
         "Can you send me the slides from yesterday's review?"},
        {0, 3, "As spoken", "add oat milk and coffee beans to the shopping list", nullptr},
    };
    for (const auto& sample : samples) {
        TranscriptRecord record;
        record.date = now.addDays(-sample.daysAgo).addSecs(-60 * sample.minutesAgo);
        record.modeName = QString::fromUtf8(sample.mode);
        record.raw = QString::fromUtf8(sample.raw);
        if (sample.cleaned)
            record.cleaned = QString::fromUtf8(sample.cleaned);
        history.add(record);
        settings.recordDictation(UsagePage::words({record}));
    }
    settings.setLifetimeWords(settings.lifetimeWords() + 10000);
    settings.setLifetimeDictations(settings.lifetimeDictations() + 412);
    {
        HistoryPage page(history, settings, {});
        page.resize(760, 620);
        page.show();
        ok &= save(page, folder, QStringLiteral("history-filled"));
        page.setQuery(QStringLiteral("slides"));
        ok &= save(page, folder, QStringLiteral("history-search"));
        page.setQuery(QStringLiteral("zebra"));
        ok &= save(page, folder, QStringLiteral("history-no-results"));
    }
    {
        test::HttpTestServer server;
        server.route("/v1/usage", test::HttpResponse::json(200, R"({"used":61250,"cap":100000})"));
        QNetworkAccessManager network;
        const QUrl base = server.url(QStringLiteral("/"));
        UsagePage page(history, settings, &network,
                       {[base] { return std::optional<QUrl>(base); },
                        [] { return std::optional<QString>(QStringLiteral("screenshot")); }});
        page.resize(760, 980);
        page.show();
        QCoro::waitFor(page.loadCloudUsage());
        ok &= save(page, folder, QStringLiteral("usage"));
    }
    {
        FakePermissionsProbe probe;
        probe.microphone = MicrophoneStatus::denied;
        probe.inputProblem = QStringLiteral("The X server refuses synthetic input (XTEST is missing).");
        FakeSettingsLauncher launcher;
        PermissionsManager permissions(probe, launcher);
        PermissionsPage page(permissions, [&permissions] { permissions.refresh(); });
        page.resize(760, 620);
        page.show();
        ok &= save(page, folder, QStringLiteral("permissions-missing"));
        probe.microphone = MicrophoneStatus::authorized;
        probe.inputProblem.clear();
        permissions.refresh();
        ok &= save(page, folder, QStringLiteral("permissions-all-set"));
    }
    {
        DictionaryPage page(settings);
        page.resize(760, 620);
        page.show();
        ok &= save(page, folder, QStringLiteral("dictionary-empty"));
    }
    {
        auto fix = [](const char* from, const char* to) {
            WordReplacement entry;
            entry.from = QString::fromUtf8(from);
            entry.to = QString::fromUtf8(to);
            return entry;
        };
        settings.setWordReplacements({fix("cube nettie's", "Kubernetes"), fix("nadja", "Nadia"),
                                      fix("cuber netties", "Kubernetes"), fix("", "Nadia"),
                                      fix("kelvin", "Kelvo")});
        settings.addSnippet();
        std::vector<Snippet> snippets = settings.snippets();
        snippets[0].trigger = QStringLiteral("my signature");
        snippets[0].expansion = QStringLiteral("Best regards,\nAna Ribeiro\nVoxtrel team");
        settings.setSnippets(snippets);
        DictionaryPage page(settings);
        page.resize(760, 1000);
        page.show();
        page.setExpanded(QStringLiteral("Kubernetes"), true);
        ok &= save(page, folder, QStringLiteral("dictionary"));
    }
    KeychainStore::resetEnvironment();
    return ok ? 0 : 1;
}
