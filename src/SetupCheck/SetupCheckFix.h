#pragma once

#include <QString>

namespace kelvo {

// What the user can do about a check that did not pass: an action the window offers as a button.
// The sentence saying what to do is part of the result's detail; `label` is the button's text.
struct SetupCheckFix {
    enum class Action {
        none,
        openSoundSettings,    // the desktop's sound settings (input device, mute, level)
        openPermissions,      // the Permissions page, where each capability has its own fix
        openShortcutSettings, // the Settings page, to pick another shortcut
        openSpeechSettings,   // Settings → Speech engines (download, import a model file)
        openKeys,             // the API Keys page
        openAirgapSettings,   // Settings, where Airgap is switched
    };

    Action action = Action::none;
    QString label;

    bool operator==(const SetupCheckFix&) const = default;

    static SetupCheckFix soundSettings() {
        return {Action::openSoundSettings, QStringLiteral("Sound Settings…")};
    }
    static SetupCheckFix permissions() {
        return {Action::openPermissions, QStringLiteral("Open Permissions")};
    }
    static SetupCheckFix shortcutSettings() {
        return {Action::openShortcutSettings, QStringLiteral("Change Shortcut…")};
    }
    static SetupCheckFix speechSettings() {
        return {Action::openSpeechSettings, QStringLiteral("Download in Settings…")};
    }
    static SetupCheckFix keys() { return {Action::openKeys, QStringLiteral("Open API Keys")}; }
    static SetupCheckFix airgapSettings() {
        return {Action::openAirgapSettings, QStringLiteral("Open Settings")};
    }
};

} // namespace kelvo
