#pragma once

#include <QString>

namespace kelvo {

// Whether a shortcut would reach this app on this desktop, as far as it could be checked: the
// desktop's own keybindings and, where the app grabs keys itself, a grab taken and given back.
struct ShortcutVerdict {
    enum class State {
        works,     // nothing here uses it (and a grab of it succeeded where grabs are possible)
        taken,     // the desktop or another program holds it; `takenBy` says who
        unchecked, // nothing could be asked (no display, a desktop whose bindings are unknown)
    };

    State state = State::unchecked;
    // Who holds it, to follow "Taken by": "your desktop’s window menu", "KRunner", "another program".
    QString takenBy;

    bool isTaken() const { return state == State::taken; }
    bool operator==(const ShortcutVerdict&) const = default;

    static ShortcutVerdict works() { return {State::works, {}}; }
    static ShortcutVerdict taken(QString by) { return {State::taken, std::move(by)}; }
    static ShortcutVerdict unchecked() { return {}; }
};

} // namespace kelvo
