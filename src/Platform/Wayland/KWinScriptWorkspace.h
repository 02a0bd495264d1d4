#pragma once

#include "Injection/Workspace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace kelvo {

class DesktopEntryIndex;

// The application in front on KDE Plasma (Wayland), told by KWin itself: a small KWin script, loaded
// through KWin's scripting D-Bus interface, reports every window activation (its desktop-file name
// and window class) to an object this workspace exports on the session bus. Only calls from KWin's
// own bus connection are taken. The script is unloaded again when the workspace goes away.
class KWinScriptWorkspace final : public Workspace, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brisklander.kelvo.ActiveWindow")
public:
    static constexpr const char* objectPath = "/com/brisklander/kelvo/ActiveWindow";
    static constexpr const char* pluginName = "kelvo-active-window";

    // Starts loading the script; frontmostUnavailableReason() says why when that fails.
    KWinScriptWorkspace(QDBusConnection bus, const DesktopEntryIndex& entries, QObject* parent = nullptr);
    ~KWinScriptWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() const override { return m_front; }
    // The applications seen in front during this run (KWin's script reports activations only).
    QList<RunningApplication> runningApplications() const override { return m_seen; }
    QString frontmostUnavailableReason() const override { return m_unavailable; }

    // The script's text, reporting to `service` (this connection's unique name).
    static QString scriptText(const QString& service);

public slots:
    // Called by the KWin script: the activated window's desktop-file name and window class (both
    // empty when no window is active).
    Q_SCRIPTABLE void Activated(const QString& desktopFileName, const QString& resourceClass);

private:
    QCoro::Task<void> load();

    QDBusConnection m_bus;
    const DesktopEntryIndex& m_entries;
    QTemporaryDir m_scriptDir;
    std::optional<RunningApplication> m_front;
    QList<RunningApplication> m_seen;
    QString m_unavailable;
    bool m_loaded = false;
};

} // namespace kelvo
