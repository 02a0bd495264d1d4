/*
 * Drives a running KDE or GNOME Wayland session from a test: it starts programs as the session's
 * user, takes screenshots, finds and activates windows, and sends input. Environment variables
 * with a prefix per desktop say where the session is. On GNOME the work goes through eval(), which
 * runs JavaScript in the shell and returns the result as JSON text. On KDE it goes through KWin
 * scripts, which return nothing themselves, so askKWin() exports an object on the bus for them to
 * call. Desktop changes take effect after the call that asked for them, so methods that depend on
 * one poll for it with waitFor().
 */
#include "support/DesktopSession.h"

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <thread>

namespace kelvo::test {

namespace {

QString prefixOf(DesktopSession::Desktop desktop) {
    return desktop == DesktopSession::Desktop::kde ? QStringLiteral("KELVO_KDE_")
                                                   : QStringLiteral("KELVO_GNOME_");
}

QString variable(const QString& prefix, const char* name) {
    // The prefix and name are joined, so "KELVO_KDE_" and "HOME" read KELVO_KDE_HOME. An unset
    // variable gives an empty string.
    return qEnvironmentVariable(qPrintable(prefix + QLatin1String(name)));
}

// A JavaScript string literal for `text`.
QString jsString(const QString& text) {
    // Qt has no call to quote a lone string, so it is put in a one-element array and the brackets
    // are cut off: say "hi" becomes ["say \"hi\""] and then "say \"hi\"".
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

} // namespace

// Takes the answers KWin scripts send back over the bus (KWin's callDBus).
class ScriptReport : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvo.test.ScriptReport")
public:
    // Unset until a script has answered, which keeps an empty answer apart from none.
    std::optional<QString> value;
public Q_SLOTS:
    void report(const QString& text) { value = text; }
};

// The home, runtime folder and bus are all looked up through m_prefix. Members are initialised in
// the order the class declares them, so m_prefix must stay declared ahead of those three.
DesktopSession::DesktopSession(Desktop desktop)
    : m_desktop(desktop), m_prefix(prefixOf(desktop)), m_home(variable(m_prefix, "HOME")),
      m_runtime(variable(m_prefix, "RUNTIME")),
      m_bus(QDBusConnection::connectToBus(variable(m_prefix, "DBUS"), QStringLiteral("kelvo-") + m_prefix)) {
    const QByteArray name = variable(m_prefix, "USER").toLocal8Bit();
    // The entry points to storage that later lookups reuse, so the ids are copied at once. With no
    // name or an unknown user they are not set here.
    if (const passwd* entry = name.isEmpty() ? nullptr : getpwnam(name.constData())) {
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
    }
}

DesktopSession::~DesktopSession() {
    // Qt keeps a connection under its name until it is removed, so this must be the same name the
    // constructor used.
    QDBusConnection::disconnectFromBus(QStringLiteral("kelvo-") + m_prefix);
}

// Looks only at the display, the bus address and the sound server. The user, home and runtime
// variables are not checked.
bool DesktopSession::available(Desktop desktop) {
    const QString prefix = prefixOf(desktop);
    return !variable(prefix, "WAYLAND_DISPLAY").isEmpty() && !variable(prefix, "DBUS").isEmpty() &&
           !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

// Hands a path and everything below it to the session's user, which needs the right to change
// owners. Returns false if any change failed.
bool DesktopSession::give(const QString& path) const {
    bool ok = ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), m_uid, m_gid) == 0 && ok;
    return ok;
}

void DesktopSession::prepare(QProcess& process, const QString& program, const QStringList& arguments,
                             const QStringList& extra) const {
    const bool kde = m_desktop == Desktop::kde;
    // setpriv switches user and group, then "env -i" starts from an empty environment. The program
    // sees only the variables listed here, and nothing of the test's own environment leaks in.
    QStringList args{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                     QStringLiteral("--init-groups"), QStringLiteral("env"), QStringLiteral("-i")};
    args << QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin") << QStringLiteral("LANG=C.UTF-8")
         << QStringLiteral("HOME=") + m_home << QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime
         << QStringLiteral("WAYLAND_DISPLAY=") + variable(m_prefix, "WAYLAND_DISPLAY")
         << QStringLiteral("DISPLAY=") + variable(m_prefix, "DISPLAY")
         << QStringLiteral("XDG_SESSION_TYPE=wayland")
         << QStringLiteral("XDG_CURRENT_DESKTOP=") + (kde ? QStringLiteral("KDE") : QStringLiteral("GNOME"))
         << QStringLiteral("XDG_SESSION_DESKTOP=") + (kde ? QStringLiteral("KDE") : QStringLiteral("gnome"))
         << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + variable(m_prefix, "DBUS")
         << QStringLiteral("PULSE_SERVER=") + qEnvironmentVariable("PULSE_SERVER");
    if (kde)
        args << QStringLiteral("KDE_FULL_SESSION=true") << QStringLiteral("KDE_SESSION_VERSION=5");
    if (const QString xauthority = variable(m_prefix, "XAUTHORITY"); !xauthority.isEmpty())
        args << QStringLiteral("XAUTHORITY=") + xauthority;
    // The order is fixed by how env reads its arguments: assignments first, then the program.
    // Entries of extra in the form NAME=VALUE therefore act as further variables, and one that
    // repeats a name above overrides it.
    args << extra << program << arguments;
    process.setProgram(QStringLiteral("setpriv"));
    process.setArguments(args);
}

// Runs a program to its end and returns its standard output. The exit code is -1 if it did not
// start or was killed at the timeout, and in both cases the output is empty.
QString DesktopSession::run(const QString& program, const QStringList& arguments, const QStringList& extra,
                            int* exitCode, int timeoutMs) const {
    if (exitCode)
        *exitCode = -1;
    QProcess process;
    prepare(process, program, arguments, extra);
    process.start();
    if (!process.waitForStarted(5000))
        return {};
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of 10 ms and handles events in between, so a program that talks to a window
    // or bus object of this test gets its answers. The state is tested as well because
    // waitForFinished() also returns false for a process that has already ended.
    while (!process.waitForFinished(10) && process.state() != QProcess::NotRunning &&
           clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QImage DesktopSession::screenshot(QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (m_desktop == Desktop::gnome) {
        // The shell writes the file itself, as the session's user.
        const QString path = QDir(m_runtime).filePath(QStringLiteral("kelvo-screenshot.png"));
        // Removes a picture left by an earlier run, which could otherwise be taken for the new
        // one.
        QFile::remove(path);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
            QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
        // No pointer in the picture, no flash on the screen, and the file to write.
        call << false << false << path;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 20000);
        // The first value of the answer says whether the shell succeeded. If it is missing, the
        // empty variant converts to false and counts as failure.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool() != true)
            return fail(QStringLiteral("GNOME Shell took no screenshot: ") + reply.errorMessage());
        QImage image(path);
        QFile::remove(path);
        return image.isNull() ? fail(QStringLiteral("GNOME Shell's screenshot is unreadable")) : image;
    }
    // KWin writes the pixels into a pipe and answers with their layout; the image is larger than a
    // pipe holds, so a thread reads while KWin writes.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe"));
    QByteArray pixels;
    // Reads until every writing end of the pipe is closed, then closes the reading end, which
    // belongs to this thread from here on.
    std::thread reader([&pixels, fd = fds[0]] {
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            pixels.append(chunk, n);
        }
        ::close(fd);
    });
    QDBusMessage reply;
    {
        // QDBusUnixFileDescriptor holds a duplicate of the writing end, so the original can be
        // closed before the call. The duplicate goes away with this message at the end of the
        // block. If the message lived until the join below, the reader would never see the end of
        // the pipe and the join would hang.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
        call << QVariantMap{{QStringLiteral("include-cursor"), false},
                            {QStringLiteral("native-resolution"), true}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]);
        reply = m_bus.call(call, QDBus::Block, 20000);
    }
    // The pixels may be touched only after this. It comes before the reply is checked, because
    // returning with the thread still joinable would end the process.
    reader.join();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("KWin took no screenshot: ") + reply.errorMessage());
    const QVariantMap meta = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = meta.value(QStringLiteral("width")).toInt();
    const int height = meta.value(QStringLiteral("height")).toInt();
    const int stride = meta.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(meta.value(QStringLiteral("format")).toInt());
    // The stride is the length of a row in bytes, padding included. A 1920x1080 picture with a
    // stride of 7680 needs 8294400 bytes. The product is computed in qsizetype so that large
    // values do not overflow an int.
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype(stride) * height)
        return fail(QStringLiteral("KWin's screenshot is short: %1 bytes for %2x%3")
                        .arg(pixels.size())
                        .arg(width)
                        .arg(height));
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

// raise() only asks for the change, so the focus is polled for up to 5 seconds. On KDE each poll
// loads a script of its own in place of the raising one.
bool DesktopSession::activate(const QString& title) {
    return raise(title) && waitFor([&] { return focusedTitle() == title; }, 5000);
}

// Asks the desktop to make the window with exactly this title active. On GNOME false also means
// that no such window exists; on KDE true says only that the script was started, whether or not a
// window matched.
bool DesktopSession::raise(const QString& title) {
    if (m_desktop == Desktop::gnome) {
        const auto result =
            eval(QStringLiteral("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                                ".find(w => w.get_title() === %1); if (!w) return false;"
                                " w.activate(global.get_current_time()); return true; })()")
                     .arg(jsString(title)));
        return result == QLatin1String("true");
    }
    // KWin: a script that makes the window with this caption the active one.
    return runKWinScript(
        QStringLiteral(
            "for (const c of workspace.clientList()) if (c.caption === %1) workspace.activeClient = c;\n")
            .arg(jsString(title)));
}

// Loads a script into KWin and starts it; true means KWin accepted the start, not that the script
// has finished. The source goes through a file because KWin loads scripts by path, and that file
// is deleted on return.
bool DesktopSession::runKWinScript(const QString& source) {
    QTemporaryFile script(QDir(m_runtime).filePath(QStringLiteral("kelvo-script-XXXXXX.js")));
    if (!script.open())
        return false;
    script.write(source.toUtf8());
    script.close();
    // A temporary file is readable by its owner only, so KWin, running as the session's user,
    // could not open it without this.
    give(script.fileName());
    const QString plugin = QStringLiteral("kelvo-test-script");
    auto scripting = [this](const QString& method, const QVariantList& args) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                           QStringLiteral("org.kde.kwin.Scripting"), method);
        call.setArguments(args);
        return m_bus.call(call, QDBus::Block, 10000);
    };
    // KWin does not load a second script under a name in use, so the previous one goes first. The
    // answer is ignored, since on the first run there is nothing to unload.
    scripting(QStringLiteral("unloadScript"), {plugin});
    const QDBusMessage loaded = scripting(QStringLiteral("loadScript"), {script.fileName(), plugin});
    if (loaded.type() != QDBusMessage::ReplyMessage)
        return false;
    const int id = loaded.arguments().value(0).toInt();
    bool ran = false;
    // Where KWin exports the script depends on its version. For id 3 this tries /3 and then
    // /Scripting/Script3, and stops at the first that answers so the script runs once.
    for (const QString& path :
         {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
        const QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path,
                                           QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")),
            QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            ran = true;
            break;
        }
    }
    // The script stays loaded until the next one replaces it: what it does may still be under way.
    return ran;
}

// Gives the area of the window's content in screen coordinates. Both branches produce the text "x
// y width height", and anything that does not split into four parts, such as a window not found,
// gives a null rectangle.
QRect DesktopSession::windowRect(const QString& title) {
    QString text;
    if (m_desktop == Desktop::gnome) {
        const auto found =
            eval(QStringLiteral("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                                ".find(w => w.get_title() === %1); if (!w) return '';"
                                " const r = w.frame_rect_to_client_rect(w.get_frame_rect());"
                                " return [r.x, r.y, r.width, r.height].join(' '); })()")
                     .arg(jsString(title)));
        // eval() returns the string as JSON, quotes included. Qt parses it here inside an array:
        // "10 20 300 200" becomes ["10 20 300 200"], whose first element is the plain text.
        text =
            found ? QJsonDocument::fromJson("[" + found->toUtf8() + "]").array().at(0).toString() : QString();
    } else {
        // KWin: the X11 window's own geometry, which XWayland keeps in screen coordinates.
        const QString window = run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .value(0);
        // xdotool prints one NAME=VALUE per line in this mode; the lines are kept by name, so
        // their order does not matter.
        QMap<QString, QString> values;
        if (!window.isEmpty())
            for (const QString& line : run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                       QStringLiteral("--shell"), window})
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        // Missing values join as empty strings, which the split below drops, so an incomplete
        // answer fails the count of four.
        text = QStringList{values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                           values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))}
                   .join(QLatin1Char(' '));
    }
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
}

// Runs a KWin script and returns what it passes to REPORT(...). The result is empty if the script
// could not run, did not answer within 5 seconds, or reported an empty text.
QString DesktopSession::askKWin(const QString& script) {
    ScriptReport report;
    const QString path = QStringLiteral("/org/kelvo/test/ScriptReport");
    if (!m_bus.registerObject(path, &report, QDBusConnection::ExportAllSlots))
        return {};
    QString source = script;
    // REPORT(x) becomes a callDBus call on this connection's unique bus name with x as the last
    // argument, so no service name has to be registered. The replacement ends in a comma and
    // leaves the script's own closing bracket to finish the call.
    source.replace(QStringLiteral("REPORT("),
                   QStringLiteral("callDBus(%1, %2, 'org.kelvo.test.ScriptReport', 'report', ")
                       .arg(jsString(m_bus.baseService()), jsString(path)));
    // The answer is delivered through the event loop of this thread, so the wait has to keep
    // handling events.
    if (runKWinScript(source))
        waitFor([&] { return report.value.has_value(); }, 5000);
    // The report is a local object, so it is taken off the bus before it goes out of scope.
    m_bus.unregisterObject(path);
    return report.value.value_or(QString());
}

// Gives the title of the active window. Having no active window and failing to ask both yield an
// empty string.
QString DesktopSession::focusedTitle() {
    if (m_desktop == Desktop::gnome) {
        const auto title = eval(
            QStringLiteral("global.display.focus_window ? global.display.focus_window.get_title() : ''"));
        return title ? QJsonDocument::fromJson("[" + title->toUtf8() + "]").array().at(0).toString()
                     : QString();
    }
    // KWin: a script calls back on this connection with the active window's caption.
    return askKWin(QStringLiteral("const c = workspace.activeClient; REPORT(c ? c.caption : '');"));
}

// Runs JavaScript inside GNOME Shell. The shell answers with a success flag and the result as JSON
// text, so true comes back as true but a string keeps its quotes. A failed call or a false flag
// gives nullopt, which compares unequal to any text the callers expect.
std::optional<QString> DesktopSession::eval(const QString& script) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool())
        return std::nullopt;
    return reply.arguments().value(1).toString();
}

bool DesktopSession::ensureInputDevices() {
    // Only success is remembered; after a failure the next call tries again. The devices are
    // stored on the shell's global object, so they outlive the script that made them and are found
    // again by a later session object.
    if (m_inputDevices)
        return true;
    // Events of a device sent in the Eval call that made it are lost, so the devices are made first
    // and used once the seat lists them.
    const auto made =
        eval(QStringLiteral("(() => { const {Clutter} = imports.gi; const seat = "
                            "Clutter.get_default_backend().get_default_seat();"
                            " if (!global._kelvoKeyboard) global._kelvoKeyboard = "
                            "seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);"
                            " if (!global._kelvoPointer) global._kelvoPointer = "
                            "seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
                            " return true; })()"));
    if (made != QLatin1String("true"))
        return false;
    // Both the keyboard and the pointer must show up, hence two devices with "Virtual" in their
    // names. Logical devices are left out of the count.
    m_inputDevices = waitFor(
        [this] {
            return eval(QStringLiteral(
                       "(() => { const {Clutter} = imports.gi;"
                       " const types = Clutter.get_default_backend().get_default_seat().list_devices()"
                       ".filter(d => d.get_device_mode() !== Clutter.InputMode.LOGICAL)"
                       ".map(d => d.get_device_name());"
                       " return types.filter(n => n && n.includes('Virtual')).length >= 2; })()")) ==
                   QLatin1String("true");
        },
        5000);
    return m_inputDevices;
}

// Presses the keys together as one chord, on GNOME only. It returns false on KDE or if the virtual
// devices did not appear.
bool DesktopSession::pressKeys(const QList<int>& evdevCodes) {
    if (m_desktop != Desktop::gnome || !ensureInputDevices())
        return false;
    QString script =
        QStringLiteral("(() => { const {Clutter, GLib} = imports.gi; const k = global._kelvoKeyboard;");
    for (int code : evdevCodes)
        script += QStringLiteral(" k.notify_key(GLib.get_monotonic_time(), %1, Clutter.KeyState.PRESSED);")
                      .arg(code);
    // Keys are released in reverse, so those pressed first are held longest: for the codes 29 and
    // 46 the events are 29 down, 46 down, 46 up, 29 up.
    for (auto it = evdevCodes.crbegin(); it != evdevCodes.crend(); ++it)
        script += QStringLiteral(" k.notify_key(GLib.get_monotonic_time(), %1, Clutter.KeyState.RELEASED);")
                      .arg(*it);
    script += QStringLiteral(" return true; })()");
    return eval(script) == QLatin1String("true");
}

// Clicks the primary button at a screen position, on GNOME only. True means the events were sent,
// not that a window has reacted to them.
bool DesktopSession::click(int x, int y) {
    if (m_desktop != Desktop::gnome || !ensureInputDevices())
        return false;
    // The pointer moves first, so that the window under it has seen it enter before the press.
    const auto moved =
        eval(QStringLiteral("(() => { const {GLib} = imports.gi;"
                            " global._kelvoPointer.notify_absolute_motion(GLib.get_monotonic_time(), %1, %2);"
                            " return true; })()")
                 .arg(x)
                 .arg(y));
    if (moved != QLatin1String("true") ||
        !waitFor(
            [&] {
                // get_pointer() also returns the modifier state, which slice() drops. The result
                // is a JSON string, so for 40 and 25 the text to match is "40 25" with its quotes.
                return eval(QStringLiteral("global.get_pointer().slice(0, 2).join(' ')")) ==
                       QStringLiteral("\"%1 %2\"").arg(x).arg(y);
            },
            2000))
        return false;
    return eval(QStringLiteral("(() => { const {Clutter, GLib} = imports.gi; const p = global._kelvoPointer;"
                               " p.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, "
                               "Clutter.ButtonState.PRESSED);"
                               " p.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, "
                               "Clutter.ButtonState.RELEASED);"
                               " return true; })()")) == QLatin1String("true");
}

} // namespace kelvo::test

#include "DesktopSession.moc"
