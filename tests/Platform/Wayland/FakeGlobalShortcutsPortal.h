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
// org.freedesktop.portal.Desktop, answers CreateSession and BindShortcuts through Request objects
// as the real portal does, records what it was asked, and sends Activated and Deactivated on
// request. It serves
// from a thread of its own, so the code under test may block on it.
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
    // The trigger description the portal reports for a shortcut id (default: its preferred trigger).
    void assignTrigger(const QString& id, const QString& description);
    // Presses a bound shortcut: Activated for the latest session; Deactivated releases it.
    void activate(const QString& id);
    void deactivate(const QString& id);

    QList<Bind> binds() const;
    QStringList closedSessions() const;
    QString latestSession() const;

public slots:
    Q_SCRIPTABLE QDBusObjectPath CreateSession(const QVariantMap& options);
    Q_SCRIPTABLE QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                               const QList<kelvo::PortalShortcut>& shortcuts,
                                               const QString& parentWindow, const QVariantMap& options);

private:
    friend class FakePortalSession;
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
    QHash<QString, QString> m_assigned;
    QList<Bind> m_binds;
    QStringList m_closed;
    QString m_latestSession;
};

} // namespace kelvo::test
