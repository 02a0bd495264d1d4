#pragma once

#include "Models/ShortcutBehaviour.h"
#include "UI/Popup/HUDPhase.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace kelvo {

// What the tray panel shows, copied from the application state, the settings and the history.
struct MenuPanelState {
    struct ModeItem {
        QUuid id;
        QString name;
        bool operator==(const ModeItem&) const = default;
    };

    bool modelReady = false;
    // What is left to set up on this desktop, from the Permissions page's list ("Microphone ·
    // Shortcut"); empty when nothing is.
    QString setupMissing;
    std::vector<ModeItem> modes; // in the settings' order
    QUuid selectedModeID;
    QString selectedModeSummary;
    HUDPhase phase = HUDPhase::idle;
    QString errorMessage;
    // The last dictation's problem while idle (an error the pop-up did not show, a notice), kept
    // until the next dictation or until the user dismisses it; empty when there is none.
    QString lastProblem;
    QString shortcut;        // dictation shortcut, display form
    QString shortcutProblem; // why a shortcut could not be taken; empty when all work
    // What the shortcut does, as it works on this desktop (toggle where releases aren't reported).
    ShortcutBehaviour shortcutBehaviour = ShortcutBehaviour::toggle;
    // Whether Esc cancels a dictation from any app here (not where the desktop binds the keys).
    bool escapeCancels = true;
    QStringList recent; // newest four texts
    bool fileTranscribing = false;
    bool showInTaskbar = true;

    bool operator==(const MenuPanelState&) const = default;
};

} // namespace kelvo
