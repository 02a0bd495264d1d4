#pragma once

#include "Hotkey/KeyEventSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

namespace kelvo {

class GlobalShortcutsPortal;

// The dictation and cycle shortcuts bound by the desktop through the GlobalShortcuts portal. The
// desktop owns the keys: this source asks it to bind them (with the user's shortcuts as the
// preferred triggers), binds again when the user records another shortcut, and turns each
// activation into the key-down of the shortcut it stands for and each deactivation into its
// key-up, so the monitor's toggle, hold and cycle paths run exactly as for a grabbed key. A session
// the desktop ends is bound again in a new one. Esc
// cannot be bound for the length of a dictation; it is left to the app's own windows.
class PortalKeyEventSource : public QObject, public KeyEventSource {
    Q_OBJECT
public:
    static constexpr const char* dictationId = "toggle-dictation";
    static constexpr const char* cycleId = "cycle-mode";

    // `portal` must outlive the source.
    explicit PortalKeyEventSource(GlobalShortcutsPortal& portal, QObject* parent = nullptr);
    ~PortalKeyEventSource() override;

    bool install(Handler handler) override;
    void uninstall() override;
    // Binds when the dictation or cycle shortcut differs from the bound ones; Esc and an empty
    // request (the user is recording a shortcut) change nothing at the desktop. Returns the
    // problem of the last bind; a bind that ends later is announced by bindingChanged().
    QStringList setGrabs(const KeyGrabRequest& request) override;
    // The portal reports the release of a shortcut (Deactivated), once per activation.
    bool reportsKeyRelease() const override { return true; }

    // Asks the desktop again (e.g. after the user declined): binds the last requested shortcuts.
    void rebind();

    // The problem of the last bind; empty while bound or binding.
    const QString& problem() const { return m_problem; }
    bool isBinding() const { return m_binding; }

signals:
    // A bind started or ended.
    void bindingChanged();

private:
    void startBind();
    // The desktop ended the session: bound again in a new one.
    void onSessionClosed();
    // Hands the shortcut's key-down (pressed) or key-up to the monitor.
    void deliver(const QString& id, bool pressed);

    GlobalShortcutsPortal& m_portal;
    Handler m_handler;
    std::optional<Trigger> m_dictation;
    std::optional<Trigger> m_cycle;
    bool m_requested = false;
    bool m_binding = false;
    QString m_problem;
    QElapsedTimer m_lastReopen;
    qint64 m_reopenDelayMs = 0;
};

} // namespace kelvo
