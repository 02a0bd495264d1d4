#pragma once

#include "Permissions/MicrophoneStatus.h"
#include "Platform/Desktop/DesktopEntryIndex.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelvo {

class AtspiSelectionReader;
class KeyEventSource;
class KeyInjector;
class LoginItem;
class Pasteboard;
class PermissionsProbe;
class SelectionReader;
class SettingsLauncher;
class Workspace;
class X11Connection;
class X11RecorderKeySource;

// The Linux/X11 backends of the platform services, made on one shared connection to the display.
// Without a display every service still exists: the key source refuses to install, nothing is
// typed, and the permissions probe says what is missing. This object must outlive every service
// it made. Main thread only; needs a QGuiApplication for the clipboard.
class X11Platform {
public:
    // `microphone` answers whether the sound server offers a microphone; by default the PulseAudio
    // (or PipeWire) server is asked for a source that is not a monitor.
    explicit X11Platform(std::function<MicrophoneStatus()> microphone = {});

    // The sound server's answer: authorised with a microphone, denied without one or unreachable.
    static MicrophoneStatus soundServerMicrophone();
    ~X11Platform();
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // Null when no display could be opened; connectionError() then says why.
    X11Connection* connection() const { return m_connection.get(); }
    const QString& connectionError() const { return m_connectionError; }
    const DesktopEntryIndex& desktopEntries() const { return m_entries; }

    std::unique_ptr<KeyEventSource> makeKeySource();
    std::unique_ptr<Pasteboard> makePasteboard();
    std::unique_ptr<KeyInjector> makeKeyInjector();
    std::unique_ptr<SelectionReader> makeSelectionReader();
    std::unique_ptr<Workspace> makeWorkspace();
    std::unique_ptr<PermissionsProbe> makePermissionsProbe();
    std::unique_ptr<SettingsLauncher> makeSettingsLauncher();
    std::unique_ptr<LoginItem> makeLoginItem();
    // The shortcut recorder's local key source.
    std::unique_ptr<X11RecorderKeySource> makeRecorderKeySource();

private:
    std::function<MicrophoneStatus()> m_microphone;
    std::unique_ptr<X11Connection> m_connection;
    QString m_connectionError;
    DesktopEntryIndex m_entries;
    std::unique_ptr<AtspiSelectionReader> m_accessibility;
};

} // namespace kelvo
