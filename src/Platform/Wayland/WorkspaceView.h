#pragma once

#include "Injection/Workspace.h"

namespace kelvo {

// A workspace that shows one owned elsewhere: the platform keeps a single focus tracker per session
// (its terminal-aware chords need it too) and hands the app this view of it. `source` must outlive
// the view.
class WorkspaceView final : public Workspace {
    Q_OBJECT
public:
    explicit WorkspaceView(Workspace& source, QObject* parent = nullptr)
        : Workspace(parent), m_source(source) {
        connect(&source, &Workspace::applicationActivated, this, &Workspace::applicationActivated);
    }

    std::optional<RunningApplication> frontmostApplication() const override {
        return m_source.frontmostApplication();
    }
    QList<RunningApplication> runningApplications() const override { return m_source.runningApplications(); }
    QString frontmostUnavailableReason() const override { return m_source.frontmostUnavailableReason(); }

private:
    Workspace& m_source;
};

} // namespace kelvo
