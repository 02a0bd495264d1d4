#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kelvo {

// What the dictation shortcut does: start and stop with one press each (toggle), record while it is
// held (hold), or both — a quick press toggles, a press held for TriggerMonitor::holdThresholdMs
// records until the key is released.
enum class ShortcutBehaviour { toggle, hold, both };

inline constexpr std::array<ShortcutBehaviour, 3> allShortcutBehaviours = {
    ShortcutBehaviour::toggle, ShortcutBehaviour::hold, ShortcutBehaviour::both};

QString rawValue(ShortcutBehaviour behaviour);
// Exact, case-sensitive match of a raw value.
std::optional<ShortcutBehaviour> shortcutBehaviourFromRaw(QStringView raw);
// The choice as the Settings page lists it.
QString displayName(ShortcutBehaviour behaviour);
// How to dictate with `keys` (the shortcut as shown), e.g. "Hold Alt+Space and speak".
QString shortcutHint(ShortcutBehaviour behaviour, const QString& keys);
// The same as a sentence about the shortcut itself, for captions: "Press it once to start, again to
// stop." / "Hold it while you speak." / "Hold it while you speak, or press it once to start and
// again to stop."
QString shortcutCaption(ShortcutBehaviour behaviour);
// What cancels a dictation here: "Esc cancels." where Esc reaches the app from any window;
// otherwise the tray's “Cancel dictation” or `voxtrel --cancel`, which a desktop shortcut can run.
QString cancelHint(bool escapeCancels);

} // namespace kelvo
