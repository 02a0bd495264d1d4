#pragma once

#include "Hotkey/KeyEvent.h"
#include "Hotkey/KeyEventSource.h"
#include "Hotkey/KeyGrabRequest.h"
#include "Models/Trigger.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace kelvo {

// Recognises the user's shortcuts in events from a system-wide KeyEventSource: the dictation
// trigger calls onToggle, Esc while busy calls onCancel, the cycle trigger calls onCycleMode.
// handle() holds all the matching rules and needs no platform; the source only delivers events and
// takes the grabs the monitor asks for. Main thread only.
class TriggerMonitor {
public:
    // The source is not owned and must outlive the monitor; null gives a monitor that can only be
    // driven through handle() (start() then fails).
    explicit TriggerMonitor(KeyEventSource* source = nullptr);
    // Uninstalls the source if this monitor installed it.
    ~TriggerMonitor();
    TriggerMonitor(const TriggerMonitor&) = delete;
    TriggerMonitor& operator=(const TriggerMonitor&) = delete;

    std::function<void()> onToggle;
    std::function<void()> onCancel;
    std::function<void()> onCycleMode;
    std::function<bool()> isBusy;
    // Called with the reasons whenever the set of shortcuts that cannot be used changes.
    std::function<void(const QStringList&)> onGrabProblems;

    // Installs the source once; true when it is installed, now or before.
    bool start();
    bool isActive() const { return m_active; }

    // Replaces the dictation shortcut and forgets a held fn key.
    void setTrigger(const Trigger& trigger);
    // Replaces the cycle shortcut; nothing switches cycling off.
    void setCycleTrigger(const std::optional<Trigger>& trigger);
    // While suspended (the user is recording a shortcut) every event passes and nothing is grabbed.
    // Also forgets a held fn key.
    void setSuspended(bool suspended);
    // Re-evaluates isBusy for the Esc grab; call it when a dictation starts or ends.
    void refreshGrabs();

    // The matching rules. Returns true when the event is consumed.
    bool handle(const KeyEvent& event);

    const Trigger& trigger() const { return m_trigger; }
    const std::optional<Trigger>& cycleTrigger() const { return m_cycleTrigger; }
    bool isSuspended() const { return m_suspended; }
    bool fnDown() const { return m_fnDown; }
    // What the source is asked to grab now.
    KeyGrabRequest grabRequest() const;
    // Why a shortcut cannot be used (grab refused, fn key not available); empty when all work.
    const QStringList& grabProblems() const { return m_grabProblems; }

private:
    void updateGrabs();
    bool busy() const { return isBusy && isBusy(); }

    KeyEventSource* m_source;
    Trigger m_trigger = Trigger::defaultDictation();
    std::optional<Trigger> m_cycleTrigger;
    bool m_suspended = false;
    bool m_active = false;
    bool m_fnDown = false;
    std::optional<KeyGrabRequest> m_lastGrabs;
    QStringList m_grabProblems;
};

} // namespace kelvo
