#pragma once

#include "Hotkey/KeyEvent.h"
#include "Hotkey/KeyEventSource.h"
#include "Hotkey/KeyGrabRequest.h"
#include "Models/ShortcutBehaviour.h"
#include "Models/Trigger.h"

#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace kelvo {

// Recognises the user's shortcuts in events from a system-wide KeyEventSource: the dictation
// trigger calls onToggle, Esc while busy calls onCancel, the cycle trigger calls onCycleMode.
// handle() holds all the matching rules and needs no platform; the source only delivers events and
// takes the grabs the monitor asks for. Main thread only.
//
// The dictation trigger follows the shortcut behaviour. A press always toggles once; key-downs
// while the key is still held (auto-repeat) never toggle again. With hold or both, a press that
// started a recording stops it again on the key's release — with both only when the key was held
// for at least holdThresholdMs, so a quick press still toggles. Releases are told apart only when
// the source reports them (KeyEventSource::reportsKeyRelease); otherwise every press toggles. The
// cycle shortcut likewise switches once per press, however long it is held.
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
    // The dictation shortcut's keys were let go (sources that report releases only); called before
    // a release that stops a hold calls onToggle.
    std::function<void()> onTriggerReleased;
    std::function<bool()> isBusy;
    // Whether a recording is running (a dictation may be busy transcribing instead); a release ends
    // a hold only while one is. Unset, isBusy answers.
    std::function<bool()> isRecording;
    // Monotonic milliseconds; unset, the steady clock. Tests give their own.
    std::function<qint64()> clock;
    // Called with the reasons whenever the set of shortcuts that cannot be used changes.
    std::function<void(const QStringList&)> onGrabProblems;

    // Installs the source once; true when it is installed, now or before. Called again while
    // installed, it asks the source for every grab afresh (see recheck()).
    bool start();
    // Asks the source for the grabs again even though nothing changed here: a combination the
    // desktop held may have been freed in its settings (or taken). Call it when the app is
    // activated, e.g. on return from the keyboard settings.
    void recheck();
    bool isActive() const { return m_active; }

    // Replaces the dictation shortcut and forgets a held fn key.
    void setTrigger(const Trigger& trigger);
    // Replaces the cycle shortcut; nothing switches cycling off.
    void setCycleTrigger(const std::optional<Trigger>& trigger);
    // While suspended (the user is recording a shortcut) every event passes and nothing is grabbed.
    // Also forgets a held fn key.
    void setSuspended(bool suspended);
    void setBehaviour(ShortcutBehaviour behaviour);
    ShortcutBehaviour behaviour() const { return m_behaviour; }
    // Whether the source tells key releases apart, so holding the shortcut can record (true
    // without a source: handle() is then driven by hand).
    bool holdAvailable() const;
    // Re-evaluates isBusy for the Esc grab; call it when a dictation starts or ends.
    void refreshGrabs();

    // The matching rules. Returns true when the event is consumed. Key-ups of the trigger key end a
    // hold; a source that learns of presses and releases some other way (a desktop's shortcut
    // service) delivers them here as keyDown / keyUp of the trigger's own key code and flags.
    bool handle(const KeyEvent& event);

    const Trigger& trigger() const { return m_trigger; }
    const std::optional<Trigger>& cycleTrigger() const { return m_cycleTrigger; }
    bool isSuspended() const { return m_suspended; }
    bool fnDown() const { return m_fnDown; }
    // Whether the dictation trigger is down as far as the monitor knows.
    bool triggerHeld() const { return m_triggerHeld || m_fnDown; }

    // How long a press must last to count as a hold.
    static constexpr qint64 holdThresholdMs = 300;
    // A key-down of a trigger still seen as held counts as a new press (its release was lost) when
    // no key-down came for this long; auto-repeat sends them far more often.
    static constexpr qint64 lostReleaseMs = 2500;
    // What the source is asked to grab now.
    KeyGrabRequest grabRequest() const;
    // Whether `trigger` would reach the app here (the source's check; unchecked without a source).
    ShortcutVerdict verdictFor(const Trigger& trigger) const;
    // Whether Esc cancels a busy dictation from any application here.
    bool escapeCancels() const;
    // Whether the desktop picks the keys (see KeyEventSource::desktopChoosesKeys).
    bool desktopChoosesKeys() const { return m_source && m_source->desktopChoosesKeys(); }
    // Why a shortcut cannot be used (grab refused, fn key not available); empty when all work.
    const QStringList& grabProblems() const { return m_grabProblems; }

private:
    void updateGrabs();
    void publishProblems(QStringList problems);
    bool busy() const { return isBusy && isBusy(); }
    bool recording() const { return isRecording ? isRecording() : busy(); }
    qint64 now() const;
    void pressTrigger();
    void releaseTrigger();
    void forgetHeldKeys();

    KeyEventSource* m_source;
    Trigger m_trigger = Trigger::defaultDictation();
    std::optional<Trigger> m_cycleTrigger;
    bool m_suspended = false;
    bool m_active = false;
    bool m_fnDown = false;
    ShortcutBehaviour m_behaviour = ShortcutBehaviour::both;
    bool m_triggerHeld = false;
    // The current press started a recording, which its release may stop.
    bool m_pressStarted = false;
    qint64 m_pressedAt = 0;
    qint64 m_lastDownAt = 0;
    bool m_cycleHeld = false;
    qint64 m_cycleLastDownAt = 0;
    std::optional<KeyGrabRequest> m_lastGrabs;
    QStringList m_grabProblems;
};

} // namespace kelvo
