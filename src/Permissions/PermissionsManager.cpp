/*
 * Caches what a probe says about microphone access, input control, desktop capabilities and the
 * default microphone, and signals when a fresh answer differs from the cached one. Input control
 * and capabilities are read synchronously, while the two microphone questions go through futures
 * that may finish later. Each of those two has a running flag and an again flag, so overlapping
 * refreshes collapse into one follow-up question. The coroutines that fix a capability or request
 * the microphone suspend on the probe, then check that the manager still exists before touching
 * it.
 */
#include "Permissions/PermissionsManager.h"

#include "Permissions/PermissionsProbe.h"
#include "Permissions/SettingsLauncher.h"

#include <QFutureWatcher>
#include <QPointer>
#include <qcoro/qcorofuture.h>

namespace kelvo {

PermissionsManager::PermissionsManager(PermissionsProbe& probe, SettingsLauncher& launcher, QObject* parent)
    : QObject(parent), m_probe(probe), m_launcher(launcher) {
    setMicrophoneStatus(m_probe.microphoneStatus());
    setAccessibility(m_probe.inputControlProblem());
    refreshCapabilities();
    refreshMicrophoneDevice();
    // Installed after the first reads. The handler captures `this`, so the destructor has to take
    // it back out of the probe, which outlives the manager.
    m_probe.setChangeHandler([this] { refresh(); });
}

PermissionsManager::~PermissionsManager() {
    m_probe.setChangeHandler({});
}

void PermissionsManager::refresh() {
    setAccessibility(m_probe.inputControlProblem());
    refreshCapabilities();
    refreshMicrophone();
    refreshMicrophoneDevice();
}

// At most one device question is out at a time. Three calls during a running question only set the
// again flag, so one more question follows, not three.
void PermissionsManager::refreshMicrophoneDevice() {
    if (m_deviceQueryRunning) {
        m_deviceQueryAgain = true;
        return;
    }
    const auto take = [this](const MicrophoneDevice& device) {
        if (device == m_microphoneDevice)
            return;
        m_microphoneDevice = device;
        emit microphoneDeviceChanged();
    };
    QFuture<MicrophoneDevice> answer = m_probe.microphoneDeviceLater();
    // A future that is already finished, as the probe's default is, gets applied before returning
    // and needs no watcher.
    if (answer.isFinished()) {
        take(answer.resultCount() > 0 ? answer.result() : MicrophoneDevice{});
        return;
    }
    m_deviceQueryRunning = true;
    auto* watcher = new QFutureWatcher<MicrophoneDevice>(this);
    connect(watcher, &QFutureWatcher<MicrophoneDevice>::finished, this, [this, watcher, take] {
        watcher->deleteLater();
        // Cleared before the repeat below, which would otherwise see a running question, set the
        // again flag and return without asking.
        m_deviceQueryRunning = false;
        take(watcher->future().resultCount() > 0 ? watcher->result() : MicrophoneDevice{});
        if (m_deviceQueryAgain) {
            m_deviceQueryAgain = false;
            refreshMicrophoneDevice();
        }
    });
    // Set after connecting, so that the finished signal cannot be missed.
    watcher->setFuture(answer);
}

void PermissionsManager::refreshMicrophone() {
    if (m_microphoneQueryRunning) {
        m_microphoneQueryAgain = true;
        return;
    }
    QFuture<MicrophoneStatus> answer = m_probe.microphoneStatusLater();
    if (answer.isFinished()) {
        setMicrophoneStatus(answer.result());
        return;
    }
    m_microphoneQueryRunning = true;
    auto* watcher = new QFutureWatcher<MicrophoneStatus>(this);
    connect(watcher, &QFutureWatcher<MicrophoneStatus>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_microphoneQueryRunning = false;
        // An answer without a result leaves the previous status standing, whereas the device query
        // falls back to an empty device.
        if (watcher->future().isValid() && watcher->future().resultCount() > 0)
            setMicrophoneStatus(watcher->result());
        if (m_microphoneQueryAgain) {
            m_microphoneQueryAgain = false;
            refreshMicrophone();
        }
    });
    watcher->setFuture(answer);
}

// Builds the whole table before comparing, so several changed capabilities cause a single signal.
void PermissionsManager::refreshCapabilities() {
    QHash<Capability, CapabilityStatus> capabilities;
    for (Capability capability : {Capability::shortcut, Capability::typing, Capability::focusedApp})
        capabilities.insert(capability, m_probe.capabilityStatus(capability));
    if (capabilities != m_capabilities) {
        m_capabilities = capabilities;
        emit capabilitiesChanged();
    }
}

QCoro::Task<QString> PermissionsManager::fixCapability(Capability capability) {
    QPointer<PermissionsManager> self(this);
    QString problem;
    // The action cached at the last refresh decides the route: keyboard settings open through the
    // launcher, everything else goes to the probe.
    if (m_capabilities.value(capability).action == CapabilityStatus::Action::openKeyboardSettings) {
        if (!openKeyboardSettings())
            problem = QStringLiteral("No keyboard settings could be opened on this desktop.");
    } else {
        problem = co_await m_probe.fix(capability);
    }
    // The states are read again even when the fix reported a problem.
    if (self)
        refresh();
    co_return problem;
}

QCoro::Task<void> PermissionsManager::requestMicrophone() {
    switch (m_microphoneStatus) {
    case MicrophoneStatus::authorized:
        co_return;
    case MicrophoneStatus::notDetermined: {
        // No system prompt exists here: the answer is whatever the sound server offers now.
        QPointer<PermissionsManager> self(this);
        const MicrophoneStatus status = co_await m_probe.microphoneStatusLater();
        if (!self)
            co_return;
        setMicrophoneStatus(status);
        if (m_microphoneStatus != MicrophoneStatus::authorized)
            openMicrophoneSettings();
        co_return;
    }
    case MicrophoneStatus::restricted:
    case MicrophoneStatus::denied:
        openMicrophoneSettings();
        co_return;
    }
}

bool PermissionsManager::requestAccessibility() {
    setAccessibility(m_probe.inputControlProblem());
    refreshCapabilities();
    return m_accessibilityTrusted;
}

bool PermissionsManager::openMicrophoneSettings() {
    return m_launcher.open(SettingsPage::microphone);
}

bool PermissionsManager::openAccessibilitySettings() {
    return m_launcher.open(SettingsPage::accessibility);
}

bool PermissionsManager::openKeyboardSettings() {
    return m_launcher.open(SettingsPage::keyboard);
}

void PermissionsManager::setMicrophoneStatus(MicrophoneStatus status) {
    if (status == m_microphoneStatus)
        return;
    m_microphoneStatus = status;
    emit microphoneStatusChanged(status);
}

// From empty to a problem text, both signals fire; from one text to another, only the first does.
// While the first is being delivered, the trusted flag still has its old value.
void PermissionsManager::setAccessibility(const QString& problem) {
    if (problem != m_accessibilityProblem) {
        m_accessibilityProblem = problem;
        emit accessibilityProblemChanged(problem);
    }
    const bool trusted = problem.isEmpty();
    if (trusted != m_accessibilityTrusted) {
        m_accessibilityTrusted = trusted;
        emit accessibilityTrustedChanged(trusted);
    }
}

} // namespace kelvo
