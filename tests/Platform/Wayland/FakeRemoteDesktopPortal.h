#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

namespace kelvo::test {

// The desktop's RemoteDesktop portal, played on a private bus: it creates sessions, answers the
// keyboard request the way the user is told to (`userAnswer`), issues restore tokens and records
// every keysym it is sent. A Start that restores a token it issued does not ask the user.
class FakeRemoteDesktopPortal final : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Registers org.freedesktop.portal.Desktop on `bus`.
    explicit FakeRemoteDesktopPortal(QDBusConnection bus);
    ~FakeRemoteDesktopPortal() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The user's answer to the question: 0 allow, 1 cancel.
    uint userAnswer = 0;
    // Device types offered (AvailableDeviceTypes).
    uint deviceTypes = 1 | 2;

    int sessionsCreated = 0;
    int questionsAsked = 0; // Starts that had to ask the user
    QVariantMap lastSelectOptions;
    QList<std::pair<int, uint>> keysyms; // (keysym, state) as received
    QStringList issuedTokens;
    QStringList closedSessions;

    // Ends every open session from the desktop's side (Session.Closed).
    void closeSessions();

private:
    void respond(const QDBusConnection& connection, const QDBusMessage& call, uint code,
                 const QVariantMap& results);

    QDBusConnection m_bus;
    QStringList m_openSessions;
};

} // namespace kelvo::test
