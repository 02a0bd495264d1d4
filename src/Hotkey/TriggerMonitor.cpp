/*
 * Turns a stream of key events into toggle, cancel and cycle callbacks, and keeps the source's
 * grabs in step with the current settings. Events enter through handle(), which passes dictation
 * presses to pressTrigger() and releases to releaseTrigger(); these share the held flags and time
 * stamps that tell auto-repeat, a quick press and a hold apart. Setters change the state first and
 * then call updateGrabs(), which sends a request only after start() and only when it differs from
 * the last one.
 */
#include "Hotkey/TriggerMonitor.h"

#include <chrono>

namespace kelvo {

namespace {

bool sameCombo(const Trigger& a, const Trigger& b) {
    // Compares key and modifiers but not the label, so two triggers that differ only in their
    // displayed text count as the same shortcut.
    return !a.isFnKey() && !b.isFnKey() && a.keyCode() == b.keyCode() && a.modifiers() == b.modifiers();
}

bool matches(const Trigger& trigger, const KeyEvent& event) {
    // Modifiers must be equal, not merely included: Ctrl+Alt+Space does not set off Alt+Space.
    return !trigger.isFnKey() && trigger.keyCode() == event.keyCode &&
           trigger.modifiers() == TriggerModifiers::fromFlags(event.flags);
}

} // namespace

TriggerMonitor::TriggerMonitor(KeyEventSource* source) : m_source(source) {}

TriggerMonitor::~TriggerMonitor() {
    // The problems handler captures this, so it is cleared even if the source was never installed
    // from here.
    if (m_source)
        m_source->setProblemsHandler(nullptr);
    if (m_active && m_source)
        m_source->uninstall();
}

bool TriggerMonitor::start() {
    if (m_active) {
        recheck();
        return true;
    }
    if (!m_source || !m_source->install([this](const KeyEvent& e) { return handle(e); }))
        return false;
    m_source->setProblemsHandler([this](const QStringList& problems) {
        if (m_active)
            publishProblems(problems);
    });
    m_active = true;
    // An empty m_lastGrabs equals no request, so the updateGrabs() that follows always reaches the
    // source.
    m_lastGrabs.reset();
    updateGrabs();
    return true;
}

void TriggerMonitor::recheck() {
    if (!m_active)
        return;
    m_lastGrabs.reset();
    updateGrabs();
}

void TriggerMonitor::setTrigger(const Trigger& trigger) {
    m_trigger = trigger;
    forgetHeldKeys();
    updateGrabs();
}

void TriggerMonitor::setBehaviour(ShortcutBehaviour behaviour) {
    m_behaviour = behaviour;
    // A hold under way ends by its release as it began.
}

bool TriggerMonitor::holdAvailable() const {
    return !m_source || m_source->reportsKeyRelease();
}

void TriggerMonitor::forgetHeldKeys() {
    // A release that arrives after this finds no held key and toggles nothing.
    m_fnDown = false;
    m_triggerHeld = false;
    m_pressStarted = false;
    m_cycleHeld = false;
}

qint64 TriggerMonitor::now() const {
    if (clock)
        return clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TriggerMonitor::pressTrigger() {
    const qint64 t = now();
    // Each repeat moves m_lastDownAt forward, so the limit measures the gap between key-downs, not
    // the length of the hold. Repeats at 500 ms and 530 ms are swallowed; with nothing more until
    // 3030 ms, a key-down then is a new press.
    if (m_triggerHeld && t - m_lastDownAt < lostReleaseMs) {
        // Auto-repeat of a held key.
        m_lastDownAt = t;
        return;
    }
    // The fn key reports its release through the flag word on every source that has it.
    const bool releases = m_trigger.isFnKey() || holdAvailable();
    // Without release events the flag stays false, or the next real press would be taken for a
    // repeat. For fn, m_fnDown does this job.
    m_triggerHeld = releases && !m_trigger.isFnKey();
    m_pressedAt = m_lastDownAt = t;
    // Must be worked out before onToggle, which may change busy(). A press made while busy leaves
    // it false, so its release does not toggle a second time.
    m_pressStarted = releases && m_behaviour != ShortcutBehaviour::toggle && !busy();
    if (onToggle)
        onToggle();
}

void TriggerMonitor::releaseTrigger() {
    // Copied because the state is cleared before the callbacks run.
    const bool started = m_pressStarted;
    m_triggerHeld = false;
    m_pressStarted = false;
    if (onTriggerReleased)
        onTriggerReleased();
    if (!started || !recording())
        return;
    // With both, a press at 1000 ms released at 1299 ms leaves the recording running; released at
    // 1300 ms it stops it. With hold, the length does not matter.
    const bool held = now() - m_pressedAt >= holdThresholdMs;
    if (m_behaviour == ShortcutBehaviour::hold || held) {
        if (onToggle)
            onToggle();
    }
}

void TriggerMonitor::setCycleTrigger(const std::optional<Trigger>& trigger) {
    m_cycleTrigger = trigger;
    m_cycleHeld = false;
    updateGrabs();
}

void TriggerMonitor::setSuspended(bool suspended) {
    m_suspended = suspended;
    forgetHeldKeys();
    updateGrabs();
}

void TriggerMonitor::refreshGrabs() {
    updateGrabs();
}

KeyGrabRequest TriggerMonitor::grabRequest() const {
    KeyGrabRequest request;
    if (m_suspended)
        return request;
    if (!m_trigger.isFnKey())
        request.dictation = m_trigger;
    // An identical cycle shortcut is left out, so the same keys are not requested twice.
    if (m_cycleTrigger && !m_cycleTrigger->isFnKey() && !sameCombo(*m_cycleTrigger, m_trigger))
        request.cycle = m_cycleTrigger;
    request.escape = busy();
    return request;
}

void TriggerMonitor::updateGrabs() {
    if (!m_active || !m_source)
        return;
    const KeyGrabRequest request = grabRequest();
    if (m_lastGrabs == request)
        return;
    m_lastGrabs = request;
    publishProblems(m_source->setGrabs(request));
}

void TriggerMonitor::publishProblems(QStringList problems) {
    if (!m_suspended && m_trigger.isFnKey() && !m_source->supportsFunctionKey())
        problems.prepend(
            QStringLiteral("The fn key can\u2019t be used as a shortcut on this desktop. Record a key "
                           "combination instead."));
    // Reports changes only, so asking for the grabs again with the same outcome does not repeat
    // the message.
    if (problems != m_grabProblems) {
        m_grabProblems = problems;
        if (onGrabProblems)
            onGrabProblems(m_grabProblems);
    }
}

bool TriggerMonitor::handle(const KeyEvent& event) {
    if (event.type == KeyEventType::sourceDisabledByTimeout ||
        event.type == KeyEventType::sourceDisabledByUserInput) {
        // Handled ahead of the suspended check, so a source switched off during suspension still
        // comes back on.
        if (m_source && m_active)
            m_source->reenable();
        return false;
    }
    if (m_suspended)
        return false;

    if (event.type == KeyEventType::keyDown) {
        // Modifiers are not compared, and Esc is tested before both triggers, so while busy it
        // cancels even if a trigger uses that key.
        if (event.keyCode == Trigger::escapeKeyCode && busy()) {
            if (onCancel)
                onCancel();
            return true;
        }
        // The dictation trigger wins over an identical cycle trigger.
        if (m_cycleTrigger && matches(*m_cycleTrigger, event) && !sameCombo(*m_cycleTrigger, m_trigger)) {
            // Held, it switches once: auto-repeated presses are swallowed.
            const qint64 t = now();
            const bool repeat = m_cycleHeld && t - m_cycleLastDownAt < lostReleaseMs;
            // Stays false when releases are not reported; each key-down then switches the mode.
            m_cycleHeld = holdAvailable();
            m_cycleLastDownAt = t;
            if (!repeat && onCycleMode)
                onCycleMode();
            return true;
        }
    }
    bool consumed = false;
    // Does not return yet: both shortcuts may share a key, as Alt+Space and Ctrl+Alt+Space do, and
    // this key-up may also have to end a dictation hold below.
    if (event.type == KeyEventType::keyUp && m_cycleHeld && m_cycleTrigger &&
        event.keyCode == m_cycleTrigger->keyCode()) {
        m_cycleHeld = false;
        consumed = true;
    }

    if (!m_trigger.isFnKey()) {
        if (event.type == KeyEventType::keyDown && matches(m_trigger, event)) {
            pressTrigger();
            return true;
        }
        // The release ends the hold whatever modifiers are still down: they may be let go first.
        if (event.type == KeyEventType::keyUp && m_triggerHeld && event.keyCode == m_trigger.keyCode()) {
            releaseTrigger();
            return true;
        }
        return consumed;
    }

    // fn trigger: press and release come as flag changes, and fn events always reach the system.
    if (event.type == KeyEventType::flagsChanged && event.keyCode == Trigger::functionKeyCode) {
        if (event.flags & TriggerModifiers::functionFlag) {
            // Another flag change while fn stays down, not a new press.
            if (m_fnDown)
                return false;
            m_fnDown = true;
            pressTrigger();
        } else if (m_fnDown) {
            m_fnDown = false;
            releaseTrigger();
        }
    }
    return consumed;
}

ShortcutVerdict TriggerMonitor::verdictFor(const Trigger& trigger) const {
    return m_source ? m_source->verdictFor(trigger) : ShortcutVerdict::unchecked();
}

bool TriggerMonitor::escapeCancels() const {
    // False before start() succeeds, since no Esc would be delivered to handle() by the source
    // yet.
    return m_source && m_active && m_source->escapeReachesApp();
}

} // namespace kelvo
