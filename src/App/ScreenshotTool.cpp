// voxtrel-screenshots: renders the tray panel, the recording pop-up in every style and phase, and
// the main window's sidebar layout from sample state into PNG files, for looking at the interface without
// speaking into it. `--desktop FILE` instead saves the whole screen (used while the real app runs).
#include "Models/Mode.h"
#include "UI/Popup/HUDChooser.h"
#include "UI/Popup/HUDController.h"
#include "UI/Popup/HUDViewState.h"
#include "UI/Popup/RecordingHUDView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/MenuBarContent.h"
#include "UI/Shell/ShellRules.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QTimer>

using namespace kelvo;

namespace {

// Adds the .png suffix, from which QImage picks the format. Paths written go to stdout and errors
// to stderr, so stdout is a plain list of files. The folder has to exist, as QImage::save()
// doesn't create it.
bool save(const QImage& image, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        QTextStream(stderr) << "voxtrel-screenshots: could not write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

// Runs the event loop by hand, as renderAll() works without exec(). Five rounds with 20 ms pauses
// give layout, paint and timer events about 100 ms. Since this calls show(), WA_DontShowOnScreen
// has to be set before.
void settle(QWidget& w) {
    w.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// The pop-up over a desktop-like backdrop, so its translucency shows.
QImage hudShot(const HUDViewState& state) {
    // The level and width animations have run their course by the time the picture is taken.
    double t = 0.35;
    RecordingHUDView view;
    // The view reads t by reference: the state arrives at 0.35 and the picture is taken at 1.35, a
    // whole second later by this clock, though settle() waits only about 100 ms. t is declared
    // before the view so that it outlives it.
    view.setClock([&t] { return t; });
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setState(state);
    t = 1.35;
    settle(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient backdrop(0, 0, image.width(), image.height());
    backdrop.setColorAt(0, QColor(0x5b, 0x86, 0xc5));
    backdrop.setColorAt(1, QColor(0xc9, 0xa4, 0xd8));
    // A new QImage has uninitialised pixels, so the gradient must cover all of it before the
    // grabbed view is blended on top.
    p.fillRect(image.rect(), backdrop);
    p.drawImage(0, 0, view.grab().toImage());
    return image;
}

MenuPanelState sampleMenu(bool busy) {
    MenuPanelState s;
    for (const Mode& mode : Mode::builtins())
        s.modes.push_back({mode.id, mode.name});
    // Picks the second mode if there is one: 1 % 3 is 1, 1 % 1 is 0. The empty check guards
    // against a remainder by zero.
    s.selectedModeID = s.modes.empty() ? QUuid() : s.modes[1 % s.modes.size()].id;
    // Relies on builtins() giving the same ids on each call; without a match the summary keeps its
    // default.
    for (const Mode& mode : Mode::builtins())
        if (mode.id == s.selectedModeID)
            s.selectedModeSummary = mode.summary();
    s.shortcut = QStringLiteral("Alt+Space");
    if (busy) {
        s.modelReady = true;
        s.setupMissing = QStringLiteral("Microphone · Shortcut");
        s.phase = HUDPhase::recording;
        s.recent = {QStringLiteral("Let’s move the review to Thursday afternoon."),
                    QStringLiteral("The build is green again — thanks for the quick fix."),
                    QStringLiteral("Remind me to order more coffee beans."),
                    QStringLiteral("Sounds good, see you at the standup.")};
    }
    return s;
}

// Returns the exit code. A picture that can't be written clears ok but doesn't stop the run, so
// one run reports each failure.
int renderAll(const QString& dir) {
    QDir().mkpath(dir);
    bool ok = true;

    for (const bool busy : {false, true}) {
        MenuBarContent panel;
        panel.setAttribute(Qt::WA_DontShowOnScreen);
        panel.setState(sampleMenu(busy));
        settle(panel);
        panel.adjustSize();
        ok &= save(panel.grab().toImage(), dir,
                   busy ? QStringLiteral("tray-panel") : QStringLiteral("tray-panel-empty"));
    }

    struct Shot {
        QString name;
        HUDViewState state;
    };
    // Four phases in three styles, the live preview of the full style and the notice make 14
    // pictures. Each entry copies its state, so changing s afterwards leaves earlier ones alone.
    std::vector<Shot> shots;
    for (const HUDStyle style : {HUDStyle::mini, HUDStyle::compact, HUDStyle::full}) {
        const QString prefix = QStringLiteral("hud-%1-").arg(rawValue(style));
        HUDViewState s;
        s.style = style;
        s.audioLevel = 0.6f;
        s.phase = HUDPhase::recording;
        shots.push_back({prefix + QStringLiteral("recording"), s});
        if (style == HUDStyle::full) {
            // A copy, so that the preview text doesn't carry over into the later phases.
            HUDViewState live = s;
            live.livePreviewActive = true;
            live.partialText =
                QStringLiteral("so the plan for next week is to finish the tray panel and then "
                               "look at the settings page");
            shots.push_back({prefix + QStringLiteral("recording-live"), live});
        }
        s.phase = HUDPhase::transcribing;
        shots.push_back({prefix + QStringLiteral("transcribing"), s});
        s.phase = HUDPhase::cleaning;
        shots.push_back({prefix + QStringLiteral("cleaning"), s});
        s.phase = HUDPhase::error;
        s.errorMessage = QStringLiteral("Couldn’t reach the transcription service. Check your connection and "
                                        "try again, or switch to an on-device mode in Settings.");
        shots.push_back({prefix + QStringLiteral("error"), s});
    }
    HUDViewState notice;
    notice.style = HUDStyle::off;
    notice.modeFlash = QStringLiteral("Polished");
    shots.push_back({QStringLiteral("hud-notice"), notice});
    for (const Shot& shot : shots)
        ok &= save(hudShot(shot.state), dir, shot.name);

    {
        HUDChooser chooser;
        chooser.setAttribute(Qt::WA_DontShowOnScreen);
        chooser.setStyle(HUDStyle::full);
        chooser.setPosition(HUDPosition::top);
        // The width is fixed, while the height comes from the size hint, read once style and
        // position are set.
        chooser.resize(560, chooser.sizeHint().height());
        settle(chooser);
        ok &= save(chooser.grab().toImage(), dir, QStringLiteral("hud-chooser"));
    }

    {
        // The onboarding needs an application state; its screenshots come from the UI tests.
        MainWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(900, 600);
        window.setOnboarded(true);
        window.setPermissionsMissing(true);
        window.setPage(MainPage::permissions);
        settle(window);
        ok &= save(window.grab().toImage(), dir, QStringLiteral("main-window"));
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Taken from QApplication, not argv: Qt's own options such as -platform are already removed
    // and don't count in the sizes checked below.
    const QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--desktop")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            QTextStream(stderr) << "voxtrel-screenshots: no screen to capture\n";
            return 1;
        }
        // Window 0 stands for the whole screen. save() adds .png itself, so the suffix is cut off
        // first: shots/a.b.png gives the folder shots, made absolute, and the name a.b.
        return save(screen->grabWindow(0).toImage(), QFileInfo(args[2]).absolutePath(),
                    QFileInfo(args[2]).completeBaseName())
                   ? 0
                   : 1;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--desktop-hud")) {
        // The real floating pop-up (window flags, placement, translucency) on screen, then the
        // whole screen; the pop-up never takes the focus, so whatever is under it stays usable.
        HUDController hud;
        HUDViewState state;
        state.phase = HUDPhase::recording;
        state.style = HUDStyle::compact;
        state.audioLevel = 0.6f;
        hud.setState(state);
        // Fires inside exec() below, which gives the pop-up 800 ms to appear first. The captured
        // references stay valid because main() is still waiting in exec(), which then returns the
        // code given to exit().
        QTimer::singleShot(800, &app, [&] {
            const bool ok = save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                 QFileInfo(args[2]).absolutePath(), QFileInfo(args[2]).completeBaseName());
            QApplication::exit(ok ? 0 : 1);
        });
        return QApplication::exec();
    }
    // Code 2 marks a wrong call, 1 a picture that couldn't be made.
    if (args.size() != 2) {
        QTextStream(stderr)
            << "usage: voxtrel-screenshots OUTPUT_DIR | --desktop FILE.png | --desktop-hud FILE.png\n";
        return 2;
    }
    return renderAll(args[1]);
}
