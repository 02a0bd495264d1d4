#pragma once

// The real voxtrel in one of the test services' desktop sessions (KDE Plasma or GNOME Shell): a
// home with settings the app reads at launch, the app run as the session's user, its main window
// found on XWayland, speech played into the virtual microphone, and the text fields dictation goes
// into (a native Wayland GTK field, an XWayland xterm). Transcription goes to the managed cloud
// service, whose address points at an in-process HTTP server answering with a fixed text.
#include "support/DesktopSession.h"
#include "support/HttpTestServer.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvo::test {

class DesktopAppFixture : public ::testing::Test {
protected:
    explicit DesktopAppFixture(DesktopSession::Desktop desktop) : session(desktop) {}

    void SetUp() override;
    void TearDown() override;

    // Settings in the app's home: onboarded (or not), the clipboard restored, a cloud mode that
    // presses Return after the text (or not); "hasSeenMainWindow" unset, so the first launch opens
    // the window.
    void prepareHome(bool onboarded, bool pressReturn = false);
    // The app's folders under `home` (on GNOME the session's own home, for dconf).
    QStringList appEnvironment() const;
    QString appPath(const QString& sub) const;

    // Starts the app and waits until it has published its control name on the session bus.
    void startApp(const QStringList& arguments = {});
    void stopApp();
    bool appOnBus();
    // `voxtrel --toggle` as the desktop's key binding runs it; its exit code.
    int toggle();

    // The X11 id of the app's main window ("Voxtrel", shown), once it is mapped.
    QString mainWindow();
    // A part of the screen as the compositor draws it.
    QImage shot(const QRect& part, QString* error = nullptr);
    // A click at a point inside the window whose inside is `rect` on the screen: through mutter's
    // pointer on GNOME, XTest on KDE (the app's windows are on XWayland).
    void click(const QString& window, const QRect& rect, const QPoint& inside);
    // Clicks a sidebar item and waits until the page shown changed.
    void openPage(const QString& window, const QRect& rect, const QPoint& sidebarItem);
    // Saves the part of a compositor screenshot under build/screenshots/<name>.png.
    void saveScreenshot(const QString& name, const QRect& part);

    // A text field that writes what it holds to `file`: a GTK entry, native Wayland or on XWayland.
    void startTextField(QProcess& process, const QString& title, const QString& file, bool wayland);
    // An xterm on XWayland whose shell appends each line typed to `file`.
    void startXterm(QProcess& process, const QString& title, const QString& file);

    // One dictation of the speech file: `press` starts it, the speech plays into the virtual
    // microphone, `press` stops it; returns once the server got the recording.
    void dictate(const std::function<void()>& press, const QString& speech);
    QString speechFile(const QString& words);

    DesktopSession session;
    HttpTestServer server;
    QTemporaryDir work;
    QString home;
    std::unique_ptr<QTemporaryDir> ownHome;
    QProcess app;
    // What the app wrote to its standard error since it was started.
    QString appLog;
    QString dictated = QStringLiteral("Every word where it belongs");
};

void stopProcess(QProcess& process);
// How many streams record from the test services' sound server now.
int recordingStreams();
QString fileText(const QString& path);

} // namespace kelvo::test
