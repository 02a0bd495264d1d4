#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kelvo {

// This app's session with the desktop's org.freedesktop.portal.GlobalShortcuts portal: binds the
// app's shortcuts (the desktop may ask the user and may assign other keys than the preferred
// ones), reports the keys it assigned and follows the user's changes to them, and reports when one
// is pressed and released. The session handle token is the same on every start: KDE Plasma names
// the shortcut component after it (with the app id), so the shortcuts bound once are found again
// instead of asked for anew. The shortcuts go with CreateSession too, where Plasma 5.27 takes
// them, and with BindShortcuts, where the documented portal and Plasma 6 do. Main thread only.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger; // portal form, e.g. "CTRL+ALT+d"; empty: let the desktop choose
    };
    enum class Outcome {
        bound,   // the desktop bound the shortcuts; `triggers` holds what it assigned
        refused, // the user declined in the desktop's dialog
        failed,  // the portal could not be reached or answered with an error; `error` says why
    };
    struct BindResult {
        Outcome outcome = Outcome::failed;
        QString error;
    };

    // The last element of this app's session path, the same on every start.
    static constexpr const char* sessionToken = "voxtrel";

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Asks whether the desktop's portal offers GlobalShortcuts (its version is readable) without
    // waiting for the answer: `answer` runs on `context`'s thread once the portal answered or failed,
    // or `timeoutMs` passed without an answer (false), and never when `context` is gone by then. A
    // portal started with the session may take seconds to come up, so the default waits long.
    static void askOffered(const QDBusConnection& bus, QObject* context, std::function<void(bool)> answer,
                           int timeoutMs = 25000);

    // Binds `shortcuts` in a new session (a previous one is closed first, so this also rebinds), and
    // reads the keys back from the desktop (ListShortcuts) once they are bound.
    QCoro::Task<BindResult> bind(QList<Shortcut> shortcuts);

    // Shortcut id → the trigger as the desktop describes it (e.g. "Ctrl+Alt+D"); empty for a
    // shortcut the desktop left without keys. Empty before the first successful bind.
    const QHash<QString, QString>& triggers() const { return m_triggers; }
    bool isBound() const { return !m_session.isEmpty(); }

signals:
    // The shortcut's keys went down, and (deactivated) up again.
    void activated(const QString& id);
    void deactivated(const QString& id);
    // The assigned triggers changed (after a bind, or the user changed them in the desktop's settings).
    void triggersChanged();
    // The desktop ended the bound session (Session.Closed, or the portal service went away or was
    // restarted): the shortcuts are not delivered until they are bound again.
    void sessionClosed();

private slots:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);
    void onPortalOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    // The shortcut id of an Activated or Deactivated signal of this app's session.
    std::optional<QString> shortcutOf(const QDBusMessage& message) const;
    // Closes the session and waits (briefly) for the portal to have done so, since the next
    // session takes the same path.
    QCoro::Task<void> closeSession();
    void forgetSession();
    // ListShortcuts: the keys the desktop has for this session now; false when it did not say.
    QCoro::Task<bool> readTriggers();
    void setTriggers(const QVariant& shortcutList);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_portalWatcher = nullptr;
    QString m_session;
    QHash<QString, QString> m_triggers;
    int m_bindGeneration = 0;
};

} // namespace kelvo
