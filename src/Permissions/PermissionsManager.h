#pragma once

#include "Permissions/CapabilityStatus.h"
#include "Permissions/MicrophoneDevice.h"
#include "Permissions/MicrophoneStatus.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kelvo {

class PermissionsProbe;
class SettingsLauncher;

// The two abilities dictation needs — recording the microphone and controlling input (global
// shortcuts, typing into other apps) — observable by the user interface. Values change only through
// refresh() and the request operations; fields notify only on real changes.
// Lives on the main thread; the probe and launcher must outlive it.
class PermissionsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(kelvo::MicrophoneStatus microphoneStatus READ microphoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    Q_PROPERTY(QString accessibilityProblem READ accessibilityProblem NOTIFY accessibilityProblemChanged)
public:
    // Reads both answers at once (waiting for the microphone's), so the first values read are real.
    PermissionsManager(PermissionsProbe& probe, SettingsLauncher& launcher, QObject* parent = nullptr);
    ~PermissionsManager() override;

    MicrophoneStatus microphoneStatus() const { return m_microphoneStatus; }
    bool accessibilityTrusted() const { return m_accessibilityTrusted; }
    // The default microphone's name and input level, as the sound server told at the last refresh.
    const MicrophoneDevice& microphoneDevice() const { return m_microphoneDevice; }
    // What keeps input control from working, in one sentence; empty while it works.
    QString accessibilityProblem() const { return m_accessibilityProblem; }

    // What the global shortcut, typing into apps and the focused app look like on this desktop, as
    // probed at the last refresh.
    CapabilityStatus capabilityStatus(Capability capability) const {
        return m_capabilities.value(capability);
    }

    // Re-reads input control at once and the microphone in the background (the sound server may be
    // slow to answer, and this runs whenever the app is activated); microphoneStatusChanged follows
    // when the answer differs. Also runs when the probe reports a change by itself.
    void refresh();

    // Runs the action that fixes a capability (see CapabilityStatus::Action) and reads the states
    // again. Returns what went wrong, for the user; empty when it worked.
    QCoro::Task<QString> fixCapability(Capability capability);

    // Authorised: nothing. Otherwise re-reads the status (there is no system prompt on this
    // desktop) and, when the microphone is still unavailable, opens the sound settings.
    QCoro::Task<void> requestMicrophone();

    // Re-reads whether input control works and returns it; opens nothing.
    bool requestAccessibility();

    // Each returns false when no settings application could be started.
    bool openMicrophoneSettings();
    bool openAccessibilitySettings();
    bool openKeyboardSettings();

signals:
    void microphoneStatusChanged(kelvo::MicrophoneStatus status);
    void accessibilityTrustedChanged(bool trusted);
    void accessibilityProblemChanged(const QString& problem);
    void capabilitiesChanged();
    void microphoneDeviceChanged();

private:
    void setMicrophoneStatus(MicrophoneStatus status);
    void setAccessibility(const QString& problem);
    void refreshMicrophone();
    void refreshMicrophoneDevice();
    void refreshCapabilities();

    PermissionsProbe& m_probe;
    SettingsLauncher& m_launcher;
    MicrophoneStatus m_microphoneStatus = MicrophoneStatus::notDetermined;
    bool m_accessibilityTrusted = false;
    QString m_accessibilityProblem;
    bool m_microphoneQueryRunning = false;
    bool m_microphoneQueryAgain = false; // a refresh came while the last question was out
    QHash<Capability, CapabilityStatus> m_capabilities;
    MicrophoneDevice m_microphoneDevice;
    bool m_deviceQueryRunning = false;
    bool m_deviceQueryAgain = false;
};

} // namespace kelvo
