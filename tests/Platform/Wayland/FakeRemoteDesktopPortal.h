#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <utility>

namespace kelvo::test {

// The desktop's RemoteDesktop portal, played on a private bus: it creates sessions, answers the
// keyboard request the way the user is told to (`userAnswer`), issues restore tokens (version 2,
// when asked to persist) and records every key event when it handles it, keeping track of the keys
// held down. A Start that restores a token it issued does not ask the user; a token is good once.
// `keyEventFate` lets a key event be handled late, fail, or never be answered.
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
    // The interface version: 1 has no persistence (Plasma 5.27, GNOME 43), 2 has restore tokens.
    uint version = 2;
    // What becomes of the n-th key code event (from 0) with this code and state: handled after
    // this many ms (0 at once), or one of the fates below.
    static constexpr int failed = -1;  // answered with an error, not handled
    static constexpr int dropped = -2; // never answered, not handled
    std::function<int(int index, int code, uint state)> keyEventFate;

    int sessionsCreated = 0;
    int questionsAsked = 0; // Starts that had to ask the user
    QVariantMap lastSelectOptions;
    QList<std::pair<int, uint>> keysyms;  // (keysym, state) as handled
    QList<std::pair<int, uint>> keycodes; // (evdev code, state) as handled
    QList<int> keysDown;                  // codes pressed and not released
    int keyEventsReceived = 0;
    QStringList issuedTokens;
    QStringList closedSessions;

    // Ends every open session from the desktop's side (Session.Closed).
    void closeSessions();

private:
    void respond(const QDBusConnection& connection, const QDBusMessage& call, uint code,
                 const QVariantMap& results);

    QDBusConnection m_bus;
    QStringList m_openSessions;
    int m_tokensIssued = 0;
};

} // namespace kelvo::test
