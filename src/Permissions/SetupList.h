#pragma once

#include "Permissions/SetupItem.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvo {

class PermissionsManager;

// Builds the rows of "what works on this desktop" from the permission states and capabilities
// as probed, plus what only the caller knows. Stateless: call it again after any change.
class SetupList {
public:
    struct Facts {
        // Why the shortcut monitor could not use a shortcut it took (a combination the desktop
        // holds): a shortcut the probe reports as taken then needs setup after all.
        QStringList shortcutProblems;
        // Whether the desktop shows tray icons.
        bool trayAvailable = true;
        // The dictation shortcut's display form, for a shortcut whose keys the probe left unsaid.
        QString trigger;
    };

    // The five rows, in order: microphone, shortcut, typing into apps, focused app, tray.
    static std::vector<SetupItem> build(const PermissionsManager& permissions, const Facts& facts);

    // What the tray panel and the Home checklist say: the titles of the rows still missing,
    // required first ("Shortcut · Typing into apps"); empty when nothing is.
    static QString missingSummary(const std::vector<SetupItem>& items);
    // True when no required row needs the user's action.
    static bool requiredDone(const std::vector<SetupItem>& items);

    // The words for a capability's state and for an action's button.
    static QString title(SetupItem::Kind kind);
    static QString actionText(CapabilityStatus::Action action);
};

} // namespace kelvo
