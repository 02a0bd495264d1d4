#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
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
// ones), reports the keys it assigned, and reports when one is pressed and released. Main thread
// only.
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

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Asks whether the desktop's portal offers GlobalShortcuts (its version is readable) without
    // waiting for the answer: `answer` runs on `context`'s thread once the portal answered or failed,
    // or `timeoutMs` passed without an answer (false), and never when `context` is gone by then. A
    // portal started with the session may take seconds to come up, so the default waits long.
    static void askOffered(const QDBusConnection& bus, QObject* context, std::function<void(bool)> answer,
                           int timeoutMs = 25000);

    // Binds `shortcuts` in a new session (a previous one is closed first, so this also rebinds).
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

private slots:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    // The shortcut id of an Activated or Deactivated signal of this app's session.
    std::optional<QString> shortcutOf(const QDBusMessage& message) const;
    void closeSession();
    void setTriggers(const QVariant& shortcutList);

    QDBusConnection m_bus;
    QString m_session;
    QHash<QString, QString> m_triggers;
    int m_bindGeneration = 0;
};

} // namespace kelvo
