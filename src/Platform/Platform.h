#pragma once

#include "Permissions/MicrophoneStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelvo {

class KeyEventSource;
class KeyInjector;
class LoginItem;
class Pasteboard;
class PermissionsProbe;
class RecorderKeySource;
class SelectionReader;
class SettingsLauncher;
class Workspace;

// One set of backends for the platform services, chosen for the session the app runs in. The app
// asks create() for it and knows no backend by name. Each make… call returns a new service; the
// platform must outlive every service it made. Main thread only; needs a QGuiApplication for the
// clipboard and the recorder's key source.
class Platform {
public:
    // Answers whether the sound server offers a microphone.
    using MicrophoneProbe = std::function<MicrophoneStatus()>;

    virtual ~Platform() = default;

    // The backends for this session: X11 on an X11 session; on a Wayland session the Wayland
    // means for what XWayland cannot do, beside XWayland for the rest; a null set that says why
    // nothing works when no display server can be reached. `microphone` defaults to asking the
    // PulseAudio (or PipeWire) server for a source that is not a monitor.
    static std::unique_ptr<Platform> create(MicrophoneProbe microphone = {});

    // Short name of the backend set for the log, e.g. "X11", "Wayland (sway)", "none".
    virtual QString name() const = 0;

    virtual std::unique_ptr<KeyEventSource> makeKeySource() = 0;
    virtual std::unique_ptr<Pasteboard> makePasteboard() = 0;
    virtual std::unique_ptr<KeyInjector> makeKeyInjector() = 0;
    virtual std::unique_ptr<SelectionReader> makeSelectionReader() = 0;
    virtual std::unique_ptr<Workspace> makeWorkspace() = 0;
    virtual std::unique_ptr<PermissionsProbe> makePermissionsProbe() = 0;
    virtual std::unique_ptr<SettingsLauncher> makeSettingsLauncher() = 0;
    virtual std::unique_ptr<LoginItem> makeLoginItem() = 0;
    // The shortcut recorder's local key source.
    virtual std::unique_ptr<RecorderKeySource> makeRecorderKeySource() = 0;

protected:
    Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
};

} // namespace kelvo
