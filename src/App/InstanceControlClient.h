#pragma once

#include "App/InstanceCommand.h"

#include <QDBusConnection>
#include <QString>

namespace kelvo {

// Sends a command to the running instance over the session bus (see InstanceControlService).
class InstanceControlClient {
public:
    enum class Outcome {
        delivered,  // the instance ran the command
        notRunning, // no process holds the bus name
        refused,    // the instance could not do it (no microphone, model missing…); `error` says why
        failed,     // the bus or the instance could not be reached or refused; `error` says why
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString error;
    };

    // Never starts the app through bus activation: the caller decides what to do when none runs.
    static Result send(const QDBusConnection& connection, InstanceCommand command, int timeoutMs = 10000);
};

} // namespace kelvo
