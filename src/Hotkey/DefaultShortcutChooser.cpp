/*
 * Decides which Space combination to offer as a shortcut by walking one fixed list in order and
 * asking a caller-supplied check about each entry. The check carries all knowledge of the desktop,
 * so the functions here keep no state beyond that list, which is built on first use. Moving off
 * the first entry needs a verdict of works; the first entry itself is also kept when nothing could
 * be checked.
 */
#include "Hotkey/DefaultShortcutChooser.h"

namespace kelvo {

namespace {

Trigger space(qint64 modifiers) {
    return Trigger::keyCombo(Trigger::spaceKeyCode, TriggerModifiers(modifiers), QStringLiteral("Space"));
}

} // namespace

const QList<Trigger>& DefaultShortcutChooser::candidates() {
    static const QList<Trigger> list{
        Trigger::defaultDictation(),
        space(TriggerModifiers::control | TriggerModifiers::option),
        space(TriggerModifiers::option | TriggerModifiers::command),
        space(TriggerModifiers::control | TriggerModifiers::shift),
    };
    return list;
}

DefaultShortcutChooser::Choice DefaultShortcutChooser::choose(const Check& check) {
    const Trigger first = candidates().first();
    const ShortcutVerdict firstVerdict = check(first);
    // Unchecked passes here as well as works, so without any information the default stays and the
    // note is empty.
    if (!firstVerdict.isTaken())
        return {first, firstVerdict, {}};
    for (const Trigger& candidate : candidates().mid(1)) {
        const ShortcutVerdict verdict = check(candidate);
        // Skips unchecked as well as taken: a replacement must be known to work.
        if (verdict.state != ShortcutVerdict::State::works)
            continue;
        return {candidate, verdict,
                QStringLiteral("Voxtrel chose %1 because %2 is taken by %3 here.")
                    .arg(candidate.displayText(), first.displayText(), firstVerdict.takenBy)};
    }
    return {first, firstVerdict,
            QStringLiteral("%1 is taken by %2, and so are the other usual choices here — record a "
                           "combination your desktop doesn’t use.")
                .arg(first.displayText(), firstVerdict.takenBy)};
}

std::optional<Trigger> DefaultShortcutChooser::alternative(const Check& check, const Trigger& taken) {
    for (const Trigger& candidate : candidates()) {
        if (candidate != taken && check(candidate).state == ShortcutVerdict::State::works)
            return candidate;
    }
    return std::nullopt;
}

std::optional<Trigger> DefaultShortcutChooser::cancelFor(const Trigger& dictation) {
    // Adding Shift to a combination that has it would give the dictation shortcut itself back.
    if (dictation.isFnKey() || dictation.modifiers().contains(TriggerModifiers::shift))
        return std::nullopt;
    return Trigger::keyCombo(dictation.keyCode(),
                             TriggerModifiers(dictation.modifiers().rawValue | TriggerModifiers::shift),
                             dictation.label());
}

} // namespace kelvo
