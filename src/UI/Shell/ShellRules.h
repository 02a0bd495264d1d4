#pragma once

#include "Models/ShortcutBehaviour.h"
#include "Models/TranscriptRecord.h"
#include "UI/Popup/HUDPhase.h"
#include "UI/Shell/MainPage.h"
#include "UI/Style/IconRole.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvo {

// The content rules of the tray panel and the main window's opening, kept apart from the widgets.
class ShellRules {
public:
    enum class Tint { secondary, red, orange };
    struct StatusLine {
        IconRole icon;
        Tint tint;
        QString text;
    };
    struct FirstRunDecision {
        bool open = false;                // open the main window now
        bool markSeen = false;            // set "hasSeenMainWindow"
        std::optional<MainPage> switchTo; // page to switch to first
    };

    static constexpr int recentCount = 4;

    // Whether the recording pop-up may appear on this Qt platform. On a native Wayland connection
    // (no XWayland for this app) a window cannot stay out of the keyboard focus: the compositor
    // gives the pop-up the focus, and the paste lands in it instead of the user's app. There the
    // tray icon (red while recording) and the main window tell what happens instead.
    static bool popupMayShow(const QString& qpaPlatform);

    // The tray panel's status line for a phase; `shortcut` is the dictation shortcut's display
    // form ("Alt+Space", "fn"). While idle, a shortcut the desktop refused (`shortcutProblem`)
    // is shown instead of the invitation to press it. The invitation follows the shortcut behaviour.
    // While recording, Esc is named only where it cancels (`escapeCancels`); elsewhere the panel's
    // own “Cancel dictation” button below the line is.
    static StatusLine statusLine(HUDPhase phase, const QString& errorMessage, const QString& shortcut,
                                 const QString& shortcutProblem = {},
                                 ShortcutBehaviour behaviour = ShortcutBehaviour::toggle,
                                 bool escapeCancels = true);
    // Texts of the newest four records (history is newest first): cleaned text, else raw.
    static QStringList recentTexts(const std::vector<TranscriptRecord>& records);
    // Whether something dictation needs is missing (setup row, "!" badge, Permissions page).
    static bool permissionsMissing(bool microphoneAuthorized, bool inputControlTrusted);
    // The page "Open Voxtrel…" shows: Home, or Permissions while something is missing.
    static MainPage openMainPage(bool microphoneAuthorized, bool inputControlTrusted);
    // The first-run check run when the tray icon appears.
    static FirstRunDecision firstRun(bool hasSeenMainWindow, bool microphoneAuthorized,
                                     bool inputControlTrusted, MainPage currentPage);
};

} // namespace kelvo
