#pragma once

#include "Platform/Wayland/PortalShortcut.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>

namespace kelvo::test {

// A stand-in for the desktop's GlobalShortcuts portal on a private bus: it owns the name
// org.freedesktop.portal.Desktop, answers CreateSession, BindShortcuts and ListShortcuts through
// Request objects as the real portal does, records what it was asked, and sends Activated,
// Deactivated, ShortcutsChanged and Session.Closed on request. Like KDE Plasma it keeps the bound
// shortcuts in a component named after the caller's app id and session handle token, which
// outlives sessions (the fake is one login): BindShortcuts asks the user ("dialogs") only about
// shortcuts the component does not have yet. With `plasma5` set it behaves as Plasma 5.27: only
// CreateSession's `shortcuts` option registers, and BindShortcuts opens System Settings instead.
// It also serves org.freedesktop.host.portal.Registry. It serves from a thread of its own, so the
// code under test may block on it.
class FakeGlobalShortcutsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    struct Bind {
        QString session;
        QList<PortalShortcut> shortcuts;
    };

    // Takes the portal name on the bus at `address` under the connection name `connectionName`.
    FakeGlobalShortcutsPortal(const QString& address, const QString& connectionName);
    ~FakeGlobalShortcutsPortal() override;
    bool isServing() const { return m_serving; }

    uint version() const { return 1; }

    // What the next BindShortcuts answers: refused as the user's "no" in the dialog.
    void refuseNextBind();
    // Plasma 5.27's behaviour (see above).
    void setPlasma5(bool plasma5);
    // The user changed a shortcut's keys in the desktop's settings: the component takes them and
    // ShortcutsChanged goes out for the latest session.
    void changeTrigger(const QString& id, const QString& description);
    // The desktop ends the latest session (Session.Closed).
    void closeLatestSession();
    // The trigger description the portal reports for a shortcut id (default: its preferred trigger).
    void assignTrigger(const QString& id, const QString& description);
    // Presses a bound shortcut: Activated for the latest session; Deactivated releases it.
    void activate(const QString& id);
    void deactivate(const QString& id);

    QList<Bind> binds() const;
    QStringList closedSessions() const;
    QString latestSession() const;
    // Component name → shortcut ids it holds.
    QHash<QString, QStringList> components() const;
    int dialogs() const;                  // BindShortcuts that asked the user about new shortcuts
    int settingsOpened() const;           // Plasma 5.27's BindShortcuts opening System Settings
    QStringList registeredAppIds() const; // through the host Registry
    QStringList sessionTokens() const;    // session_handle_token of each CreateSession

public slots:
    Q_SCRIPTABLE QDBusObjectPath CreateSession(const QVariantMap& options);
    Q_SCRIPTABLE QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                               const QList<kelvo::PortalShortcut>& shortcuts,
                                               const QString& parentWindow, const QVariantMap& options);
    Q_SCRIPTABLE QDBusObjectPath ListShortcuts(const QDBusObjectPath& session, const QVariantMap& options);

private:
    friend class FakePortalSession;
    friend class FakeHostRegistry;
    struct Trigger {
        QString id;
        QString description;
        QString trigger;
    };
    QString senderPathElement() const;
    // The session's component's shortcuts as the portal reports them (locked by the caller).
    QList<PortalShortcut> reported(const QString& component) const;
    void registerApp(const QString& sender, const QString& appId);
    QString requestPath(const QString& token) const;
    void sendShortcutSignal(const QString& name, const QString& id);
    void respondLater(const QString& requestPath, uint code, const QVariantMap& results);
    void sessionClosed(const QString& path);

    QString m_connectionName;
    QDBusConnection m_bus;
    QThread m_thread;
    bool m_serving = false;
    mutable QMutex m_mutex;
    bool m_refuseNext = false;
    bool m_plasma5 = false;
    QHash<QString, QString> m_assigned;
    QList<Bind> m_binds;
    QStringList m_closed;
    QString m_latestSession;
    QHash<QString, QString> m_sessionComponents; // session path → component
    QHash<QString, QList<Trigger>> m_components; // component → its shortcuts
    QHash<QString, QString> m_appIds;            // sender → registered app id
    QStringList m_tokens;
    int m_dialogs = 0;
    int m_settingsOpened = 0;
};

} // namespace kelvo::test
