#pragma once

#include "Injection/Workspace.h"

namespace kelvo {

// The workspace of a desktop that does not tell applications which window is in front (GNOME on
// Wayland has no public way). It never names a frontmost application and says so, so per-app rules
// and tones can show that they are not available instead of silently never matching.
class UnavailableWorkspace final : public Workspace {
    Q_OBJECT
public:
    explicit UnavailableWorkspace(QString reason, QObject* parent = nullptr)
        : Workspace(parent), m_reason(std::move(reason)) {}

    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    QList<RunningApplication> runningApplications() const override { return {}; }
    QString frontmostUnavailableReason() const override { return m_reason; }

private:
    QString m_reason;
};

} // namespace kelvo
