#pragma once

#include "Injection/RunningApplication.h"

#include <QList>
#include <QObject>

#include <optional>

namespace kelvo {

// The desktop's applications: which one is in front, which are running, and when another one
// comes to the front. Lives on the main thread.
class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application owning the active window; nothing when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // Applications with at least one normal window shown in the taskbar, each once, in the order
    // their first window appeared.
    virtual QList<RunningApplication> runningApplications() const = 0;

    // Empty when this desktop tells which application is in front. Otherwise one sentence saying it
    // does not (GNOME on Wayland has no public way): frontmostApplication() is then always empty, and
    // per-app rules and tones cannot apply.
    virtual QString frontmostUnavailableReason() const { return {}; }

signals:
    // Another application's window became the active one.
    void applicationActivated(const kelvo::RunningApplication& application);
};

} // namespace kelvo
