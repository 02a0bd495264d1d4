/*
 * Turns a shortcut behaviour into its stored raw value and its user-facing texts, and reads the
 * raw value back. The functions keep no state, and each switch leaves `both` to the return after
 * it, so a value outside the enumeration is also treated as `both`.
 */
#include "Models/ShortcutBehaviour.h"

namespace kelvo {

QString rawValue(ShortcutBehaviour behaviour) {
    switch (behaviour) {
    case ShortcutBehaviour::toggle:
        return QStringLiteral("toggle");
    case ShortcutBehaviour::hold:
        return QStringLiteral("hold");
    case ShortcutBehaviour::both:
        break;
    }
    return QStringLiteral("both");
}

std::optional<ShortcutBehaviour> shortcutBehaviourFromRaw(QStringView raw) {
    for (ShortcutBehaviour b : allShortcutBehaviours) {
        // Comparing with rawValue() keeps reading and writing in step. The match is exact and
        // case-sensitive: "hold" is found, while "Hold" or an empty text gives nothing, leaving
        // the fallback to the caller.
        if (rawValue(b) == raw)
            return b;
    }
    return std::nullopt;
}

QString displayName(ShortcutBehaviour behaviour) {
    switch (behaviour) {
    case ShortcutBehaviour::toggle:
        return QStringLiteral("Toggle");
    case ShortcutBehaviour::hold:
        return QStringLiteral("Hold to talk");
    case ShortcutBehaviour::both:
        break;
    }
    return QStringLiteral("Both");
}

QString shortcutHint(ShortcutBehaviour behaviour, const QString& keys) {
    switch (behaviour) {
    case ShortcutBehaviour::toggle:
        // `keys` is inserted as given, so "F9" yields "Press F9 to dictate"; an empty text would
        // leave a gap in the sentence.
        return QStringLiteral("Press %1 to dictate").arg(keys);
    case ShortcutBehaviour::hold:
        return QStringLiteral("Hold %1 and speak").arg(keys);
    case ShortcutBehaviour::both:
        break;
    }
    return QStringLiteral("Hold %1 and speak, or press it to start and stop").arg(keys);
}

QString shortcutCaption(ShortcutBehaviour behaviour) {
    switch (behaviour) {
    case ShortcutBehaviour::toggle:
        return QStringLiteral("Press it once to start, again to stop.");
    case ShortcutBehaviour::hold:
        return QStringLiteral("Hold it while you speak; letting go stops.");
    case ShortcutBehaviour::both:
        break;
    }
    return QStringLiteral("Hold it while you speak, or press it once to start and again to stop.");
}

QString cancelHint(bool escapeCancels) {
    if (escapeCancels)
        return QStringLiteral("Esc cancels.");
    return QStringLiteral("Esc doesn’t reach Voxtrel on this desktop: cancel with “Cancel dictation” in the "
                          "tray menu, or run “voxtrel --cancel” from a shortcut of your own.");
}

} // namespace kelvo
