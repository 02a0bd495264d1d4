#pragma once

#include "UI/Popup/HUDPresenter.h"
#include "UI/Popup/HUDViewState.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class RecordingHUDView;

// Owns the floating recording pop-up: a frameless window outside the window manager's control
// (override-redirect on X11), raised whenever it appears so it stays above a focused full-screen
// window, that never takes the focus and lets the mouse through. Feeds it the state, fades it in
// and out, places it at the top or bottom centre of the primary screen's work area when it
// appears, and resets an error that has been shown for 4 s through `onErrorReset`. Without a
// compositor the pill is drawn opaque inside a shape mask and appears and goes without fades.
class HUDController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;                  // milliseconds, monotonic
    using WorkArea = std::function<std::optional<QRect>()>; // the primary screen's work area
    using CompositorCheck = std::function<bool()>;          // true while a compositor runs

    explicit HUDController(QObject* parent = nullptr);
    ~HUDController() override;

    void setClock(Clock clock);
    void setWorkArea(WorkArea workArea);
    // Asked each time the pop-up appears; without a check a compositor is assumed.
    void setCompositorCheck(CompositorCheck check);
    // Called when an error has been up long enough: the owner sets the phase back to idle and
    // forgets the error, or keeps its message where `keepMessage` says the pop-up never showed it
    // (style off), then feeds the new state in.
    void setErrorResetHandler(std::function<void(bool keepMessage)> handler);

    // Applies a new state: redraws the pill, and runs the visibility rule when the phase or the
    // mode notice changed.
    void setState(const HUDViewState& state);
    // Runs due work now (fade ends, error reset); also driven by an internal timer.
    void tick();

    RecordingHUDView& view() { return *m_view; }
    const HUDPresenter& presenter() const { return m_presenter; }
    QWidget& panel();
    bool isPanelOnScreen() const { return m_presenter.isOnScreen(); }

private:
    void apply(const HUDPresenter::Effects& effects);
    void positionPanel();
    void scheduleTick();

    std::unique_ptr<RecordingHUDView> m_view;
    HUDPresenter m_presenter;
    HUDViewState m_state;
    bool m_hasState = false;
    Clock m_clock;
    WorkArea m_workArea;
    CompositorCheck m_compositorRunning;
    std::function<void(bool keepMessage)> m_onErrorReset;
    QTimer m_timer;
};

} // namespace kelvo
