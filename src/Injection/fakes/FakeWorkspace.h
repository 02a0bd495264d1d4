#pragma once

#include "Injection/Workspace.h"

namespace kelvo {

// A desktop whose applications a test sets directly; activate() brings one to the front and emits
// applicationActivated like the real workspace does.
class FakeWorkspace final : public Workspace {
    Q_OBJECT
public:
    using Workspace::Workspace;

    std::optional<RunningApplication> frontmostApplication() const override { return m_frontmost; }
    QList<RunningApplication> runningApplications() const override { return m_running; }
    QString frontmostUnavailableReason() const override { return unavailableReason; }

    void setRunningApplications(QList<RunningApplication> running) { m_running = std::move(running); }
    void setFrontmost(std::optional<RunningApplication> application) { m_frontmost = std::move(application); }

    void activate(const RunningApplication& application) {
        m_frontmost = application;
        if (!m_running.contains(application))
            m_running.append(application);
        emit applicationActivated(application);
    }

    // Set to play a desktop that cannot tell which application is in front.
    QString unavailableReason;

private:
    std::optional<RunningApplication> m_frontmost;
    QList<RunningApplication> m_running;
};

} // namespace kelvo
