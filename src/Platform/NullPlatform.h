#pragma once

#include "Platform/Platform.h"

namespace kelvo {

// The backends for a session no display server can be reached from. Every service exists and
// fails at once and plainly: the key source refuses to install and names the reason for each
// grab, nothing is typed, no application is in front, and the permissions probe reports every
// capability as unavailable with the reason. The clipboard is Qt's, the settings pages and the
// login item the desktop-neutral ones, and the microphone answer the sound server's.
class NullPlatform final : public Platform {
public:
    // `reason` is the sentence shown for every capability.
    NullPlatform(QString reason, MicrophoneProbe microphone);

    const QString& reason() const { return m_reason; }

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
    QString m_reason;
    MicrophoneProbe m_microphone;
};

} // namespace kelvo
