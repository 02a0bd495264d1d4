#pragma once

#include "Models/HUDStyle.h"
#include "UI/Popup/HUDPhase.h"

#include <QtGlobal>

#include <optional>

namespace kelvo {

// When the recording pop-up is on screen, how opaque it is, and when an error has been shown long
// enough. Pure logic over a millisecond clock handed in by the caller, so the timings can be
// tested without waiting.
//
// Rule: the pop-up shows while the phase wants it (any phase but idle, style not off) or while a
// mode notice is set; otherwise it fades out. Showing cancels a pending error reset; an error
// starts a new 4 s reset, after which the owner returns the app to idle and the pop-up fades out.
// An error the pop-up did not show (style off) leaves its phase on the same timer, but its message
// is kept for the Home page and the tray: nobody has seen it yet.
class HUDPresenter {
public:
    static constexpr qint64 fadeInMs = 160;
    static constexpr qint64 fadeOutMs = 140;
    static constexpr qint64 errorResetMs = 4000;

    struct Input {
        HUDPhase phase = HUDPhase::idle;
        bool hasModeFlash = false;
        HUDStyle style = HUDStyle::compact;
    };

    // What the owner must do after update() or advance().
    struct Effects {
        bool placePanel = false;  // the panel goes from hidden to shown: position it first
        bool orderIn = false;     // put the panel on screen
        bool orderOut = false;    // take the panel off screen (fade-out finished)
        bool resetError = false;  // the error has been shown 4 s: set the app back to idle
        bool keepMessage = false; // with resetError: the pop-up never showed it, keep the message
    };

    // Applies the visibility rule to the current state.
    Effects update(const Input& input, qint64 nowMs);
    // Moves time forward: finishes fades and fires a due error reset.
    Effects advance(qint64 nowMs);

    // Fades in (repositioning only when hidden); a fade-out in progress turns round.
    Effects show(qint64 nowMs);
    // Fades out; the panel leaves the screen when the fade ends.
    void hide(qint64 nowMs);

    bool isOnScreen() const { return m_onScreen; }
    // Whether the panel is on screen and not fading out.
    bool isShowing() const { return m_onScreen && m_target == 1.0; }
    double opacity(qint64 nowMs) const;
    bool isFading(qint64 nowMs) const;
    // The next moment something happens by itself (fade end or error reset), if any.
    std::optional<qint64> nextDeadline(qint64 nowMs) const;
    std::optional<qint64> errorResetAt() const { return m_resetAt; }

private:
    Input m_input;
    bool m_onScreen = false;
    double m_from = 0.0;
    double m_target = 0.0;
    qint64 m_fadeStart = 0;
    qint64 m_fadeDuration = 0;
    std::optional<qint64> m_resetAt;
};

} // namespace kelvo
