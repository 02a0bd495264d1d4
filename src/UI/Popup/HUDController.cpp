#include "UI/Popup/HUDController.h"

#include "UI/Popup/HUDLayout.h"
#include "UI/Popup/RecordingHUDView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

namespace kelvo {

namespace {

qint64 monotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

std::optional<QRect> primaryWorkArea() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return std::nullopt;
}

} // namespace

HUDController::HUDController(QObject* parent)
    : QObject(parent), m_view(std::make_unique<RecordingHUDView>()), m_clock(monotonicMs),
      m_workArea(primaryWorkArea) {
    // Bypassing the window manager keeps the pop-up above a focused full-screen window (window
    // managers stack their own full-screen layer above "always on top" clients) and out of the
    // focus chain; WindowDoesNotAcceptFocus and WA_ShowWithoutActivating keep Qt from asking for it.
    m_view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->setWindowTitle(QStringLiteral("Voxtrel recording"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HUDController::tick);
}

HUDController::~HUDController() = default;

void HUDController::setClock(Clock clock) {
    m_clock = std::move(clock);
}
void HUDController::setWorkArea(WorkArea workArea) {
    m_workArea = std::move(workArea);
}
void HUDController::setCompositorCheck(CompositorCheck check) {
    m_compositorRunning = std::move(check);
}
void HUDController::setErrorResetHandler(std::function<void(bool keepMessage)> handler) {
    m_onErrorReset = std::move(handler);
}

QWidget& HUDController::panel() {
    return *m_view;
}

void HUDController::setState(const HUDViewState& state) {
    // The visibility rule runs when the phase or the notice changes; a new level, live text or
    // style only redraws (so a stream of levels cannot postpone an error's reset).
    const bool ruleInputsChanged = !m_hasState || state.phase != m_state.phase ||
                                   state.errorMessage != m_state.errorMessage ||
                                   state.modeFlash != m_state.modeFlash;
    m_state = state;
    m_hasState = true;
    m_view->setState(state);
    if (!ruleInputsChanged)
        return;
    const HUDPresenter::Input input{state.phase, state.modeFlash.has_value(), state.style};
    apply(m_presenter.update(input, m_clock()));
}

void HUDController::tick() {
    const HUDPresenter::Effects effects = m_presenter.advance(m_clock());
    apply(effects);
    if (effects.resetError && m_onErrorReset)
        m_onErrorReset(effects.keepMessage);
}

void HUDController::apply(const HUDPresenter::Effects& effects) {
    if (effects.placePanel)
        positionPanel();
    if (effects.orderIn) {
        // A compositor may have started or stopped since the last time.
        m_view->setOpaque(m_compositorRunning && !m_compositorRunning());
        m_view->setWindowOpacity(m_view->isOpaque() ? 1.0 : 0.0);
        m_view->show();
        m_view->raise();
    }
    if (effects.orderOut)
        m_view->hide();
    // Without a compositor window opacity means nothing: the pill is simply there or not.
    if (m_view->isVisible() && !m_view->isOpaque())
        m_view->setWindowOpacity(m_presenter.opacity(m_clock()));
    scheduleTick();
}

void HUDController::positionPanel() {
    const std::optional<QRect> area = m_workArea ? m_workArea() : std::nullopt;
    if (!area)
        return; // no screen: keep the previous place
    m_view->move(HUDLayout::panelOrigin(*area, m_view->size(), m_state.position));
}

void HUDController::scheduleTick() {
    const qint64 now = m_clock();
    if (m_presenter.isFading(now) && !m_view->isOpaque()) {
        // Step the fade at about 60 frames a second (an opaque pill has no fade to draw: it waits
        // for the fade's end below).
        m_timer.start(16);
        return;
    }
    if (auto next = m_presenter.nextDeadline(now)) {
        m_timer.start(static_cast<int>(std::max<qint64>(0, *next - now)));
        return;
    }
    m_timer.stop();
}

} // namespace kelvo
