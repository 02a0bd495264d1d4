#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

namespace kelvo::test {

// One of the headless desktop sessions of the test services (scripts/test-services.sh): KDE Plasma
// (KWin) or GNOME Shell, each run by an unprivileged test user with its own session bus, XWayland
// and the desktop's real portals. It gives its environment (KELVO_KDE_*, KELVO_GNOME_*), runs
// programs as the session's user, and drives the desktop through the desktop's own means:
// screenshots through the compositor, keys and clicks through mutter's input devices on GNOME,
// windows brought to the front by a KWin script on KDE.
class DesktopSession {
public:
    enum class Desktop { kde, gnome };

    explicit DesktopSession(Desktop desktop);
    ~DesktopSession();

    // Whether the test services started this session (and PulseAudio); tests skip (fail under CI)
    // otherwise.
    static bool available(Desktop desktop);
    bool valid() const { return m_uid != 0 && !m_runtime.isEmpty() && m_bus.isConnected(); }
    Desktop desktop() const { return m_desktop; }
    const QString& home() const { return m_home; }
    const QString& runtime() const { return m_runtime; }
    // The session's bus, which lets the test process in.
    QDBusConnection& bus() { return m_bus; }

    // Hands a folder and everything in it to the session's user.
    bool give(const QString& path) const;

    // Sets `process` up to run `program` as the session's user in the session, with the variables
    // `extra` ("NAME=value") added; it is not started.
    void prepare(QProcess& process, const QString& program, const QStringList& arguments,
                 const QStringList& extra = {}) const;
    // Runs a program as the session's user to completion (at most `timeoutMs`) and returns its
    // standard output; `exitCode` receives its exit code (-1 when it did not finish). This thread's
    // event loop runs meanwhile.
    QString run(const QString& program, const QStringList& arguments, const QStringList& extra = {},
                int* exitCode = nullptr, int timeoutMs = 20000) const;

    // The whole screen, Wayland and X11 windows alike, as the compositor draws it; null on failure
    // (`error` says why).
    QImage screenshot(QString* error = nullptr);

    // Brings the window with this title to the front through the compositor and waits until it has
    // the keyboard focus; false when there is no such window or it did not get the focus.
    bool activate(const QString& title);
    // The title of the window that has the keyboard focus, as the compositor knows it.
    QString focusedTitle();
    // Where the compositor shows the inside of the window with this title (without the frame it
    // draws around it), on the screen; empty when there is none.
    QRect windowRect(const QString& title);

    // GNOME: JavaScript run inside the shell (org.gnome.Shell.Eval, the rig's unsafe mode); the
    // result as JSON text, or nothing when it threw.
    std::optional<QString> eval(const QString& script);
    // GNOME: keys pressed in order and released in reverse, as evdev key codes, through a virtual
    // keyboard of mutter's seat: the path a physical keyboard takes, so the shell's and
    // gnome-settings-daemon's key bindings see them.
    bool pressKeys(const QList<int>& evdevCodes);
    // GNOME: a click of the primary button at screen coordinates, through a virtual pointer.
    bool click(int x, int y);

private:
    bool ensureInputDevices();
    bool raise(const QString& title);
    // KDE: runs a KWin script (JavaScript) once; false when KWin did not take it.
    bool runKWinScript(const QString& source);
    // KDE: runs a KWin script whose REPORT(text) call hands `text` back; empty when none came.
    QString askKWin(const QString& script);

    Desktop m_desktop;
    QString m_prefix;
    QString m_home;
    QString m_runtime;
    QDBusConnection m_bus;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_inputDevices = false;
};

} // namespace kelvo::test
