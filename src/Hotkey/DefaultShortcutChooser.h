#pragma once

#include "Hotkey/ShortcutVerdict.h"
#include "Models/Trigger.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kelvo {

// Picks the dictation shortcut of a first run: Alt+Space where nothing holds it, otherwise the
// first free combination of a short list of two- and three-key combinations around Space, so a new
// user's first shortcut reaches the app. Also names the next free one for a shortcut that is taken
// ("try …"), and the cancel combination that goes beside a dictation shortcut where the desktop runs
// them (Esc cannot be bound there for the length of a dictation).
class DefaultShortcutChooser {
public:
    using Check = std::function<ShortcutVerdict(const Trigger&)>;

    struct Choice {
        Trigger trigger = Trigger::defaultDictation();
        // The verdict of the chosen combination (unchecked when nothing could be asked).
        ShortcutVerdict verdict;
        // For the user: which one was chosen and why, when it is not simply Alt+Space; or that every
        // suggestion is taken. Empty when Alt+Space is free or nothing could be checked.
        QString note;
    };

    // Alt+Space, Ctrl+Alt+Space, Super+Alt+Space, Ctrl+Shift+Space, in this order.
    static const QList<Trigger>& candidates();

    // The first candidate `check` finds free. Nothing checked (every answer unchecked): Alt+Space
    // with no note. Everything taken: Alt+Space, with a note that says so.
    static Choice choose(const Check& check);

    // The first candidate other than `taken` that `check` finds free; nothing when none is.
    static std::optional<Trigger> alternative(const Check& check, const Trigger& taken);

    // The combination that cancels a dictation started with `dictation`: the same keys with Shift
    // added (Alt+Space → Alt+Shift+Space); nothing for the fn key or a combination that has Shift.
    static std::optional<Trigger> cancelFor(const Trigger& dictation);
};

} // namespace kelvo
