#pragma once

#include "Permissions/MicrophoneDevice.h"
#include "Platform/Desktop/DesktopEntryIndex.h"
#include "Platform/Platform.h"

#include <QString>

#include <functional>

namespace kelvo {

class AtspiSelectionReader;
class X11Connection;

// The Linux/X11 backends of the platform services, made on one shared connection to the display.
// Without a display every service still exists: the key source refuses to install, nothing is
// typed, and the permissions probe says what is missing. This object must outlive every service
// it made. Main thread only; needs a QGuiApplication for the clipboard.
class X11Platform final : public Platform {
public:
    // `microphone` answers whether the sound server offers a microphone; by default the PulseAudio
    // (or PipeWire) server is asked for a source that is not a monitor.
    explicit X11Platform(MicrophoneProbe microphone = {});

    // The sound server's answer: authorised with a microphone, denied without one or unreachable.
    static MicrophoneStatus soundServerMicrophone();
    // The sound server's default microphone: its name, input level and mute switch.
    static MicrophoneDevice soundServerDevice();
    ~X11Platform() override;

    // Null when no display could be opened; connectionError() then says why.
    X11Connection* connection() const { return m_connection.get(); }
    const QString& connectionError() const { return m_connectionError; }
    const DesktopEntryIndex& desktopEntries() const { return m_entries; }

    QString name() const override;
    std::unique_ptr<KeyEventSource> makeKeySource() override;
    std::unique_ptr<Pasteboard> makePasteboard() override;
    std::unique_ptr<KeyInjector> makeKeyInjector() override;
    std::unique_ptr<SelectionReader> makeSelectionReader() override;
    std::unique_ptr<Workspace> makeWorkspace() override;
    std::unique_ptr<PermissionsProbe> makePermissionsProbe() override;
    std::unique_ptr<SettingsLauncher> makeSettingsLauncher() override;
    std::unique_ptr<LoginItem> makeLoginItem() override;
    std::unique_ptr<RecorderKeySource> makeRecorderKeySource() override;

private:
    MicrophoneProbe m_microphone;
    // Asked only where the microphone answer comes from the sound server itself.
    std::function<MicrophoneDevice()> m_device;
    std::unique_ptr<X11Connection> m_connection;
    QString m_connectionError;
    DesktopEntryIndex m_entries;
    std::unique_ptr<AtspiSelectionReader> m_accessibility;
};

} // namespace kelvo
