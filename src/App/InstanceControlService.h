#pragma once

#include "App/InstanceCommand.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>

#include <functional>

namespace kelvo {

// The running instance's control interface on the session bus: the name com.brisklander.kelvo
// with the object /com/brisklander/kelvo, interface com.brisklander.kelvo.Control, methods
// Toggle, Cancel, CycleMode, Open and CheckSetup (no arguments, no results). Calls from processes of another
// user are refused. `voxtrel --toggle` and friends, the desktop entry's actions and desktop
// keybindings reach the app through it.
class InstanceControlService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brisklander.kelvo.Control")
public:
    // Tells the caller how the command went: empty when it worked, otherwise why not (a dictation
    // that could not start), which the caller gets as a com.brisklander.kelvo.Error.Refused error.
    using Reply = std::function<void(const QString& problem)>;
    // Runs a command and calls `reply` once, at once or later (the caller waits for it).
    using Handler = std::function<void(InstanceCommand, Reply reply)>;
    // A handler that never reports a problem.
    using PlainHandler = std::function<void(InstanceCommand)>;

    // The error name a command that did not work is answered with.
    static QString refusedError();

    static QString serviceName();
    static QString objectPath();
    static QString interfaceName();
    // Why `connection` is not connected, for messages: the bus's own error, or what to check.
    static QString unreachableReason(const QDBusConnection& connection);

    // `handler` runs each accepted command on the main thread.
    InstanceControlService(QDBusConnection connection, Handler handler, QObject* parent = nullptr);
    InstanceControlService(QDBusConnection connection, PlainHandler handler, QObject* parent = nullptr);
    ~InstanceControlService() override;

    // Exports the object and claims the bus name. False, with the reason in `error`, when the bus
    // cannot be reached or another process holds the name.
    bool publish(QString* error = nullptr);
    // Gives the name and the object up, at the start of quitting: a command sent meanwhile finds no
    // instance (and `voxtrel --toggle` starts a fresh one) instead of waiting on one that no longer
    // answers. Nothing when not published.
    void withdraw();

public slots:
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE void Cancel();
    Q_SCRIPTABLE void CycleMode();
    Q_SCRIPTABLE void Open();
    Q_SCRIPTABLE void CheckSetup();

private:
    void run(InstanceCommand command);

    QDBusConnection m_connection;
    Handler m_handler;
    bool m_published = false;
};

} // namespace kelvo
