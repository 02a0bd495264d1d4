#include "Hotkey/TriggerMonitor.h"

namespace kelvo {

namespace {

bool sameCombo(const Trigger& a, const Trigger& b) {
    return !a.isFnKey() && !b.isFnKey() && a.keyCode() == b.keyCode() && a.modifiers() == b.modifiers();
}

bool matches(const Trigger& trigger, const KeyEvent& event) {
    return !trigger.isFnKey() && trigger.keyCode() == event.keyCode &&
           trigger.modifiers() == TriggerModifiers::fromFlags(event.flags);
}

} // namespace

TriggerMonitor::TriggerMonitor(KeyEventSource* source) : m_source(source) {}

TriggerMonitor::~TriggerMonitor() {
    if (m_active && m_source)
        m_source->uninstall();
}

bool TriggerMonitor::start() {
    if (m_active)
        return true;
    if (!m_source || !m_source->install([this](const KeyEvent& e) { return handle(e); }))
        return false;
    m_active = true;
    m_lastGrabs.reset();
    updateGrabs();
    return true;
}

void TriggerMonitor::setTrigger(const Trigger& trigger) {
    m_trigger = trigger;
    m_fnDown = false;
    updateGrabs();
}

void TriggerMonitor::setCycleTrigger(const std::optional<Trigger>& trigger) {
    m_cycleTrigger = trigger;
    updateGrabs();
}

void TriggerMonitor::setSuspended(bool suspended) {
    m_suspended = suspended;
    m_fnDown = false;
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
    QStringList problems = m_source->setGrabs(request);
    if (!m_suspended && m_trigger.isFnKey() && !m_source->supportsFunctionKey())
        problems.prepend(
            QStringLiteral("The fn key can\u2019t be used as a shortcut on this desktop. Record a key "
                           "combination instead."));
    if (problems != m_grabProblems) {
        m_grabProblems = problems;
        if (onGrabProblems)
            onGrabProblems(m_grabProblems);
    }
}

bool TriggerMonitor::handle(const KeyEvent& event) {
    if (event.type == KeyEventType::sourceDisabledByTimeout ||
        event.type == KeyEventType::sourceDisabledByUserInput) {
        if (m_source && m_active)
            m_source->reenable();
        return false;
    }
    if (m_suspended)
        return false;

    if (event.type == KeyEventType::keyDown) {
        if (event.keyCode == Trigger::escapeKeyCode && busy()) {
            if (onCancel)
                onCancel();
            return true;
        }
        // The dictation trigger wins over an identical cycle trigger.
        if (m_cycleTrigger && matches(*m_cycleTrigger, event) && !sameCombo(*m_cycleTrigger, m_trigger)) {
            if (onCycleMode)
                onCycleMode();
            return true;
        }
    }

    if (!m_trigger.isFnKey()) {
        if (event.type == KeyEventType::keyDown && matches(m_trigger, event)) {
            if (onToggle)
                onToggle();
            return true;
        }
        return false;
    }

    // fn trigger: only the press counts, and fn events always reach the system.
    if (event.type == KeyEventType::flagsChanged && event.keyCode == Trigger::functionKeyCode) {
        if (event.flags & TriggerModifiers::functionFlag) {
            if (m_fnDown)
                return false;
            m_fnDown = true;
            if (onToggle)
                onToggle();
        } else {
            m_fnDown = false;
        }
    }
    return false;
}

} // namespace kelvo
