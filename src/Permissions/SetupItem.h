#pragma once

#include "Permissions/CapabilityStatus.h"

#include <QString>

namespace kelvo {

// One row of "what works on this desktop": the microphone, the global shortcut, typing into apps,
// the focused app or the tray. The Permissions page, the first-run guide, the Home checklist and
// the tray panel all show these rows.
struct SetupItem {
    enum class Kind { microphone, shortcut, typing, focusedApp, tray };
    enum class State {
        works,       // nothing to do
        needsAction, // the row's action (or the user, following the sentence) sets it up
        waiting,     // the desktop or the sound server is still answering; nothing to click
        unavailable, // not on this desktop; the sentence says what happens instead
    };

    Kind kind = Kind::microphone;
    State state = State::unavailable;
    // Dictation needs it (microphone, shortcut, typing); the others only add to it.
    bool required = false;
    QString title;      // "Microphone", "Shortcut", "Typing into apps", "Focused app", "Tray"
    QString statusWord; // a word or two: "Found", "Needs setup", "Copies only"…
    QString sentence;   // one sentence: how it works here, or what is missing and what to do
    // The one primary action, and its button text (empty when there is no button).
    CapabilityStatus::Action action = CapabilityStatus::Action::none;
    QString actionText;
    // With copyConfigLine: the line to copy into the compositor's configuration.
    QString configLine;
    // The shortcut's keys ("Alt+Space"); empty for the other rows.
    QString keys;

    bool works() const { return state == State::works; }
    // Something the user can do now: the row needs action and is not waiting for an answer.
    bool missing() const { return state == State::needsAction; }
    bool operator==(const SetupItem&) const = default;
};

} // namespace kelvo
