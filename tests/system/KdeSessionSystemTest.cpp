// The real voxtrel in the test services' headless KDE Plasma session: KWin with XWayland, the real
// xdg-desktop-portal with KDE's backend, kglobalaccel. The shortcut is the portal's: the tests read
// the component kglobalaccel keeps for it, press it through kglobalaccel's own invokeShortcut (the
// path a key press takes once KWin matched it), and change its keys there as System Settings does.
#include "DesktopAppFixture.h"
#include "support/EventLoopWait.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::DesktopAppFixture;
using test::DesktopSession;
using test::waitFor;

// The sidebar's "Permissions" item in the main window at its default size.
const QPoint kPermissionsItem(76, 281);

const QString kDictationShortcut = QStringLiteral("toggle-dictation");
// Qt's key codes as kglobalaccel keeps them: Alt+Space, Ctrl+Alt+K.
constexpr int kAltSpace = 0x08000000 | 0x20;
constexpr int kCtrlAltK = 0x04000000 | 0x08000000 | 0x4b;

// A kglobalaccel component that holds Voxtrel's dictation shortcut.
struct DictationComponent {
    QString path;
    QString uniqueName;
    QList<int> keys;
    bool active = false;
};

class KdeSessionSystemTest : public DesktopAppFixture {
protected:
    KdeSessionSystemTest() : DesktopAppFixture(DesktopSession::Desktop::kde) {}

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
        message.setArguments(args);
        return session.bus().call(message, QDBus::Block, 10000);
    }

    // Every component with the dictation shortcut, and its keys.
    QList<DictationComponent> dictationComponents() {
        QList<DictationComponent> found;
        const QDBusMessage all = call(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                                      QStringLiteral("allComponents"));
        for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(all.arguments().value(0))) {
            const QString component = QStringLiteral("org.kde.kglobalaccel.Component");
            const QDBusMessage names = call(path.path(), component, QStringLiteral("shortcutNames"));
            if (!qdbus_cast<QStringList>(names.arguments().value(0)).contains(kDictationShortcut))
                continue;
            DictationComponent entry;
            entry.path = path.path();
            const QDBusMessage unique =
                call(path.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {component, QStringLiteral("uniqueName")});
            entry.uniqueName = qdbus_cast<QDBusVariant>(unique.arguments().value(0)).variant().toString();
            const QDBusMessage keys =
                call(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                     QStringLiteral("shortcut"),
                     {QStringList{entry.uniqueName, kDictationShortcut, QString(), QString()}});
            entry.keys = qdbus_cast<QList<int>>(keys.arguments().value(0));
            entry.keys.removeAll(0);
            const QDBusMessage active = call(path.path(), component, QStringLiteral("isActive"));
            entry.active = active.arguments().value(0).toBool();
            found << entry;
        }
        return found;
    }

    // The one component the app's shortcut lives in, once it is active with keys.
    std::optional<DictationComponent> boundComponent(int timeoutMs = 20000) {
        std::optional<DictationComponent> bound;
        waitFor(
            [&] {
                for (const DictationComponent& component : dictationComponents())
                    if (component.active && !component.keys.isEmpty())
                        bound = component;
                return bound.has_value();
            },
            timeoutMs);
        return bound;
    }

    void pressShortcut(const DictationComponent& component) {
        const QDBusMessage reply = call(component.path, QStringLiteral("org.kde.kglobalaccel.Component"),
                                        QStringLiteral("invokeShortcut"), {kDictationShortcut});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
};

// The Permissions page as a new user first sees it, at the window's default size, for looking at.
TEST_F(KdeSessionSystemTest, PermissionsPageAtTheDefaultSize) {
    prepareHome(true);
    startApp();
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window did not open on first launch";
    const QRect frame = session.windowRect(QStringLiteral("Voxtrel"));
    EXPECT_EQ(frame.size(), QSize(820, 560));
    openPage(window, frame, kPermissionsItem);
    saveScreenshot(QStringLiteral("kde-permissions"), frame);
}

// First launch on Plasma: the portal gives the shortcut a component of its own with the default
// keys at once, with no dialog; a second launch finds the same component instead of adding one.
TEST_F(KdeSessionSystemTest, DISABLED_FirstLaunchBindsOneComponentWithTheDefaultKeys) {
    prepareHome(true);
    startApp();
    const auto first = boundComponent();
    ASSERT_TRUE(first) << "no kglobalaccel component holds the dictation shortcut with keys";
    EXPECT_EQ(first->keys, QList<int>{kAltSpace});
    stopApp();
    ASSERT_TRUE(waitFor([&] { return !boundComponent(0); }, 10000))
        << "the shortcut stayed active without the app";

    startApp();
    const auto second = boundComponent();
    ASSERT_TRUE(second) << "the second launch bound no shortcut";
    EXPECT_EQ(second->path, first->path);
    EXPECT_EQ(dictationComponents().size(), 1);
}

// The shortcut pressed through kglobalaccel, speech on the virtual microphone, the shortcut again:
// the text lands in a native Wayland text field and in an XWayland xterm, twenty dictations in a
// row, alternating between the two, without a character more or less.
TEST_F(KdeSessionSystemTest, DISABLED_ShortcutDictatesIntoWaylandAndXWaylandWindows) {
    prepareHome(true, true);
    startApp();
    const auto component = boundComponent();
    ASSERT_TRUE(component) << "no kglobalaccel component holds the dictation shortcut";

    const QString fieldFile = QDir(work.path()).filePath(QStringLiteral("field.txt"));
    const QString xtermFile = QDir(work.path()).filePath(QStringLiteral("xterm.txt"));
    QProcess field;
    QProcess terminal;
    startTextField(field, QStringLiteral("Wayland field"), fieldFile, true);
    startXterm(terminal, QStringLiteral("XWayland terminal"), xtermFile);
    const QString speech = speechFile(QStringLiteral("Every word where it belongs."));

    int intoField = 0;
    int intoTerminal = 0;
    for (int i = 0; i < 20; ++i) {
        const bool toField = i % 2 == 0;
        ASSERT_TRUE(session.activate(toField ? QStringLiteral("Wayland field")
                                             : QStringLiteral("XWayland terminal")));
        dictate([&] { pressShortcut(*component); }, speech);
        ++(toField ? intoField : intoTerminal);
        // The field holds the dictations one after another; the terminal a line for each (the
        // mode presses Return).
        const QString expectedField = QStringList(intoField, dictated).join(QString());
        ASSERT_TRUE(waitFor(
            [&] {
                return test::fileText(fieldFile).remove(QLatin1Char(' ')) ==
                       QString(expectedField).remove(QLatin1Char(' '));
            },
            10000))
            << "dictation " << i + 1 << ", field: " << test::fileText(fieldFile).toStdString();
        const QString expectedTerminal =
            QStringList(intoTerminal, dictated + QLatin1Char('\n')).join(QString());
        ASSERT_TRUE(waitFor(
            [&] {
                return test::fileText(xtermFile).remove(QLatin1Char(' ')) ==
                       QString(expectedTerminal).remove(QLatin1Char(' '));
            },
            10000))
            << "dictation " << i + 1 << ", xterm: " << test::fileText(xtermFile).toStdString();
    }
    test::stopProcess(field);
    test::stopProcess(terminal);
}

// Keys the user gives the shortcut in the desktop (System Settings changes them in kglobalaccel)
// reach the app through the portal's ShortcutsChanged: the shortcut's status, which the
// Permissions page and the setup report show, names the new keys.
TEST_F(KdeSessionSystemTest, DISABLED_KeysChangedInKglobalaccelShowInTheApp) {
    prepareHome(true);
    startApp();
    const auto component = boundComponent();
    ASSERT_TRUE(component) << "no kglobalaccel component holds the dictation shortcut";
    const QDBusMessage changed =
        call(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
             QStringLiteral("setForeignShortcut"),
             {QStringList{component->uniqueName, kDictationShortcut, QString(), QString()},
              QVariant::fromValue(QList<int>{kCtrlAltK})});
    ASSERT_EQ(changed.type(), QDBusMessage::ReplyMessage) << changed.errorMessage().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return boundComponent(0) && boundComponent(0)->keys == QList<int>{kCtrlAltK}; }, 5000));

    // The setup report, asked through the running app, says what the page says.
    session.run(QStringLiteral(KELVO_VOXTREL_PATH), {QStringLiteral("--check-setup")}, appEnvironment());
    ASSERT_TRUE(waitFor(
        [&] {
            return appLog.contains(QStringLiteral(" with warnings")) ||
                   appLog.contains(QStringLiteral("failed"));
        },
        60000))
        << "no setup report in the log";
    const QString report = appLog.mid(appLog.lastIndexOf(QStringLiteral("Voxtrel setup check")));
    const QString shortcutLine =
        report.section(QStringLiteral("Shortcut"), 1, 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(shortcutLine.contains(QStringLiteral("Ctrl+Alt+K"))) << report.toStdString();
    EXPECT_FALSE(shortcutLine.contains(QStringLiteral("Alt+Space"))) << report.toStdString();

    // The page itself, for looking at.
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    const QRect frame = session.windowRect(QStringLiteral("Voxtrel"));
    openPage(window, frame, kPermissionsItem);
    saveScreenshot(QStringLiteral("kde-permissions-changed-keys"), frame);
}

} // namespace
} // namespace kelvo
