#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace kelvo {

// A desktop notification (org.freedesktop.Notifications) saying that the microphone is recording
// because another program asked for it over the session bus ("voxtrel --toggle", a script, any
// process of the user), not the user's own shortcut or window — with a Stop button. It stays until
// the recording ends. Without a notification server nothing is shown; the pop-up and the tray
// still show the recording.
class ListeningNotification : public QObject {
    Q_OBJECT
public:
    static constexpr auto stopAction = "stop";

    // `onStop` runs when the user chooses Stop.
    ListeningNotification(QDBusConnection connection, std::function<void()> onStop,
                          QObject* parent = nullptr);
    ~ListeningNotification() override;

    // Shows (or replaces) the notice; `startedBy` names what started the recording.
    void show(const QString& startedBy);
    // Takes the notice away; nothing when none is shown.
    void close();

    // The summary and body shown, for `startedBy`.
    static QString summary();
    static QString body(const QString& startedBy);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_connection;
    std::function<void()> m_onStop;
    uint m_id = 0;         // the server's id of the shown notice; 0: none
    bool m_wanted = false; // show() was called and close() not since
    quint64 m_request = 0; // numbers the Notify calls, so a late answer to an old one is dropped
};

} // namespace kelvo
