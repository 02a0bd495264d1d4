/*
 * Plain decisions without widgets or stored state: each function's result depends on its arguments
 * alone. MenuBarContent turns the status line into an icon, colour and text. openMainPage and
 * firstRun both build on permissionsMissing, so they agree on when the Permissions page is due.
 */
#include "UI/Shell/ShellRules.h"

namespace kelvo {

ShellRules::StatusLine ShellRules::statusLine(HUDPhase phase, const QString& errorMessage,
                                              const QString& shortcut, const QString& shortcutProblem,
                                              ShortcutBehaviour behaviour, bool escapeCancels) {
    // Used by the recording phase only, for example "Listening — Alt+Space to stop, esc to
    // cancel", or with hold and no Esc "Listening — let go of Alt+Space to stop (Cancel below)".
    const QString cancel =
        escapeCancels ? QStringLiteral(", esc to cancel") : QStringLiteral(" (Cancel below)");
    switch (phase) {
    case HUDPhase::idle:
        if (!shortcutProblem.isEmpty())
            return {IconRole::warning, Tint::orange, shortcutProblem};
        return {IconRole::globe, Tint::secondary, shortcutHint(behaviour, shortcut)};
    case HUDPhase::recording:
        if (behaviour == ShortcutBehaviour::hold)
            return {IconRole::waveform, Tint::red,
                    QStringLiteral("Listening — let go of %1 to stop").arg(shortcut) + cancel};
        return {IconRole::waveform, Tint::red,
                QStringLiteral("Listening — %1 to stop").arg(shortcut) + cancel};
    case HUDPhase::transcribing:
        return {IconRole::waveform, Tint::secondary, QStringLiteral("Transcribing…")};
    case HUDPhase::cleaning:
        return {IconRole::sparkles, Tint::secondary, QStringLiteral("Cleaning up…")};
    case HUDPhase::error:
        return {IconRole::warning, Tint::orange, errorMessage};
    }
    // Reached only by a phase without a case above; it gives an empty line.
    return {IconRole::globe, Tint::secondary, QString()};
}

// A prefix test, so "wayland-egl" is refused as well as "wayland", while "xcb", used under
// XWayland, passes.
bool ShellRules::popupMayShow(const QString& qpaPlatform) {
    return !qpaPlatform.startsWith(QLatin1String("wayland"));
}

QStringList ShellRules::recentTexts(const std::vector<TranscriptRecord>& records) {
    QStringList texts;
    for (const TranscriptRecord& record : records) {
        // Stops at the limit without sorting, so the records must already come newest first.
        if (texts.size() == recentCount)
            break;
        // Only the presence of cleaned text counts: if it is there but empty, it still wins over
        // the raw text.
        texts << (record.cleaned ? *record.cleaned : record.raw);
    }
    return texts;
}

bool ShellRules::permissionsMissing(bool microphoneAuthorized, bool inputControlTrusted) {
    return !microphoneAuthorized || !inputControlTrusted;
}

MainPage ShellRules::openMainPage(bool microphoneAuthorized, bool inputControlTrusted) {
    return permissionsMissing(microphoneAuthorized, inputControlTrusted) ? MainPage::permissions
                                                                         : MainPage::home;
}

ShellRules::FirstRunDecision ShellRules::firstRun(bool hasSeenMainWindow, bool microphoneAuthorized,
                                                  bool inputControlTrusted, MainPage currentPage) {
    FirstRunDecision decision;
    const bool missing = permissionsMissing(microphoneAuthorized, inputControlTrusted);
    // The one case that leaves the window closed. A missing permission opens it at every check,
    // even when it has been seen before.
    if (!missing && hasSeenMainWindow)
        return decision;
    decision.markSeen = true;
    // With nothing missing, a first run opens on the current page; switchTo also stays empty when
    // Permissions is already showing.
    if (missing && currentPage != MainPage::permissions)
        decision.switchTo = MainPage::permissions;
    decision.open = true;
    return decision;
}

} // namespace kelvo
