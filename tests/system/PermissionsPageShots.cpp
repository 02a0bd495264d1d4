// permissions_page_shots OUTPUT_DIR NAME
//
// The Permissions page as it reads on the desktop this runs in: the real platform backends probe
// the session (the sound server, the shortcut — Alt+Space is asked for, as the app does at first
// launch —, typing, the focused app, the tray), and the page is drawn in the main window at its
// default size (820×560) with the desktop's font and with one half as large again, in the light
// and the dark palette, into OUTPUT_DIR/permissions-NAME[-large][-dark].png.
//
// Exits 1 when a row's text does not fit the space it was given in any of them (each such text is
// named on stderr), 2 on wrong use, 0 otherwise. Run it inside a session as the app would run
// there: the system tests run it on the test X server and in the headless sway; a KDE or GNOME
// session runs it the same way.
#include "DarkPalette.h"
#include "Hotkey/KeyEventSource.h"
#include "Hotkey/KeyGrabRequest.h"
#include "Injection/KeyInjector.h"
#include "Injection/Pasteboard.h"
#include "Injection/Workspace.h"
#include "LayoutChecks.h"
#include "Models/Trigger.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/PermissionsProbe.h"
#include "Permissions/SettingsLauncher.h"
#include "Platform/Platform.h"
#include "Platform/SessionEnvironment.h"
#include "Platform/SessionKind.h"
#include "UI/Pages/CapabilityList.h"
#include "UI/Pages/PermissionsPage.h"
#include "UI/Shell/MainWindow.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>
#include <QTextStream>

using namespace kelvo;

namespace {

bool anyWaiting(const CapabilityList& list) {
    for (const SetupItem& item : list.items())
        if (item.state == SetupItem::State::waiting)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // As the app: on a Wayland session the windows stay on XWayland.
    const SessionKind session = SessionKind::detect(SessionEnvironment::fromProcess());
    if (session.server == SessionKind::Server::wayland && session.xwayland &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 3) {
        err << "usage: permissions_page_shots OUTPUT_DIR NAME\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(out.path())) {
        err << "permissions_page_shots: cannot create " << out.path() << "\n";
        return 2;
    }

    // The services the page reports on, made as the app makes them, and the shortcut asked for.
    std::unique_ptr<Platform> platform = Platform::create();
    std::unique_ptr<KeyEventSource> keys = platform->makeKeySource();
    std::unique_ptr<Pasteboard> pasteboard = platform->makePasteboard();
    std::unique_ptr<KeyInjector> injector = platform->makeKeyInjector();
    std::unique_ptr<Workspace> workspace = platform->makeWorkspace();
    std::unique_ptr<PermissionsProbe> probe = platform->makePermissionsProbe();
    std::unique_ptr<SettingsLauncher> launcher = platform->makeSettingsLauncher();
    const Trigger trigger = Trigger::defaultDictation();
    QStringList shortcutProblems;
    if (keys->install([](const KeyEvent&) { return false; }))
        shortcutProblems = keys->setGrabs({trigger, std::nullopt, false});
    PermissionsManager permissions(*probe, *launcher);

    const QFont desktopFont = QApplication::font();
    const QPalette desktopPalette = QApplication::palette();
    bool fits = true;
    for (const bool large : {false, true}) {
        for (const bool dark : {false, true}) {
            QFont font = desktopFont;
            if (large)
                font.setPointSizeF(desktopFont.pointSizeF() * 1.5);
            QApplication::setFont(font);
            QApplication::setPalette(dark ? test::darkPalette() : desktopPalette);
            MainWindow window;
            window.setAttribute(Qt::WA_DontShowOnScreen);
            window.setOnboarded(true);
            auto* page = new PermissionsPage(permissions, [&permissions] { permissions.refresh(); });
            page->setShortcutProblems(shortcutProblems);
            page->setTrigger(trigger.displayText());
            page->setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
            window.setPageWidget(MainPage::permissions, page);
            window.setPage(MainPage::permissions);
            window.resize(820, 560);
            window.show();
            // The desktop's portals may still be answering: wait for them a little, as a user
            // opening the page would see it a moment after the app started.
            test::waitFor([&] { return !anyWaiting(page->capabilities()); }, 5000);
            test::waitFor([] { return false; }, 200);
            const QString variant = QStringLiteral("permissions-%1%2%3")
                                        .arg(name, large ? QStringLiteral("-large") : QString(),
                                             dark ? QStringLiteral("-dark") : QString());
            const QString file = out.filePath(variant + QStringLiteral(".png"));
            if (!window.grab().save(file)) {
                err << "permissions_page_shots: could not write " << file << "\n";
                return 2;
            }
            QTextStream(stdout) << file << "\n";
            const QStringList cut = test::LayoutChecks::clippedTexts(*page);
            for (const QString& text : cut)
                err << variant << ": " << text << "\n";
            fits = fits && cut.isEmpty();
        }
    }
    QApplication::setFont(desktopFont);
    QApplication::setPalette(desktopPalette);
    return fits ? 0 : 1;
}
