#include "UI/Popup/HUDPresenter.h"

#include "UI/Popup/HUDLayout.h"

#include <algorithm>

namespace kelvo {

HUDPresenter::Effects HUDPresenter::update(const Input& input, qint64 nowMs) {
    m_input = input;
    // An error is reset on its timer whether or not the pop-up shows it: with style off nothing
    // else would take the app out of the error phase.
    m_resetAt.reset();
    if (input.phase == HUDPhase::error)
        m_resetAt = nowMs + errorResetMs;
    if (!input.hasModeFlash && !HUDLayout::phaseWantsPopup(input.phase, input.style)) {
        hide(nowMs);
        return {};
    }
    return show(nowMs);
}

HUDPresenter::Effects HUDPresenter::advance(qint64 nowMs) {
    Effects effects;
    if (m_resetAt && nowMs >= *m_resetAt) {
        m_resetAt.reset();
        // The reset only applies while the error is still what is shown.
        if (m_input.phase == HUDPhase::error) {
            effects.resetError = true;
            effects.keepMessage = !HUDLayout::phaseWantsPopup(HUDPhase::error, m_input.style);
            m_input.phase = HUDPhase::idle;
            hide(nowMs);
        }
    }
    if (m_onScreen && m_target == 0.0 && nowMs >= m_fadeStart + m_fadeDuration) {
        m_onScreen = false;
        effects.orderOut = true;
    }
    return effects;
}

HUDPresenter::Effects HUDPresenter::show(qint64 nowMs) {
    Effects effects;
    if (isShowing())
        return effects;
    if (!m_onScreen) {
        effects.placePanel = true;
        effects.orderIn = true;
        m_onScreen = true;
        m_from = 0.0;
    } else {
        // Turning round in the middle of a fade-out: start from the current opacity.
        m_from = opacity(nowMs);
    }
    m_target = 1.0;
    m_fadeStart = nowMs;
    m_fadeDuration = fadeInMs;
    return effects;
}

void HUDPresenter::hide(qint64 nowMs) {
    if (!m_onScreen || m_target == 0.0)
        return;
    m_from = opacity(nowMs);
    m_target = 0.0;
    m_fadeStart = nowMs;
    m_fadeDuration = fadeOutMs;
}

double HUDPresenter::opacity(qint64 nowMs) const {
    if (!m_onScreen)
        return 0.0;
    if (m_fadeDuration <= 0 || nowMs >= m_fadeStart + m_fadeDuration)
        return m_target;
    const double progress = std::clamp(double(nowMs - m_fadeStart) / double(m_fadeDuration), 0.0, 1.0);
    return m_from + (m_target - m_from) * progress;
}

bool HUDPresenter::isFading(qint64 nowMs) const {
    return m_onScreen && nowMs < m_fadeStart + m_fadeDuration;
}

std::optional<qint64> HUDPresenter::nextDeadline(qint64 nowMs) const {
    std::optional<qint64> next;
    if (m_onScreen && m_target == 0.0)
        next = std::max(nowMs, m_fadeStart + m_fadeDuration);
    if (m_resetAt)
        next = next ? std::min(*next, *m_resetAt) : *m_resetAt;
    return next;
}

} // namespace kelvo
