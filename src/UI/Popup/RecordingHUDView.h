#pragma once

#include "UI/Popup/HUDViewState.h"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace kelvo {

// The content of the recording pop-up: a dark translucent pill centred in its 584 × 64 panel
// that shows the mode notice, the listening meter (and live text), the working spinner or an
// error. Holds no state of its own beyond what it was last given and its animations.
class RecordingHUDView : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalPaddingRecording = 16;
    static constexpr int horizontalPaddingText = 18;
    static constexpr int horizontalPaddingError = 16;
    static constexpr int redDotSize = 7;

    explicit RecordingHUDView(QWidget* parent = nullptr);

    void setState(const HUDViewState& state);
    const HUDViewState& state() const { return m_state; }
    // Seconds clock for every animation; the default is a monotonic clock.
    void setClock(std::function<double()> clock);
    // Without a compositor a translucent window shows black where it should be clear: the pill is
    // then drawn with opaque colours and no shadow, and the window is cut to the pill's outline
    // with a shape mask that follows its width.
    void setOpaque(bool opaque);
    bool isOpaque() const { return m_opaque; }

    // The width the pill is heading to (fixed for some phases, else the content's natural width).
    double targetPillWidth() const;
    // The width drawn right now (width changes ease out over 0.15 s).
    double currentPillWidth() const;
    // The content's natural width for the current state.
    double naturalWidth() const;
    // The rectangle the pill occupies inside the panel, right now.
    QRectF pillRect() const;
    // The two lines an error message is cut to (the second elided at its end).
    // The caption beside the meter while recording: "Listening", or the warning that the recording
    // is about to reach its maximum length.
    static QString listeningText(const HUDViewState& state);
    static QStringList errorLines(const QString& message, const QFont& font, double width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrameTimer();
    void updateShape();
    bool needsFrames() const;
    void paintPill(QPainter& p, const QRectF& pill);
    void paintNotice(QPainter& p, const QRectF& pill);
    void paintRecording(QPainter& p, const QRectF& pill, double t);
    void paintWorking(QPainter& p, const QRectF& pill, double t);
    void paintError(QPainter& p, const QRectF& pill);
    void paintLiveText(QPainter& p, const QRectF& area);
    float shownLevel(double t) const;

    HUDViewState m_state;
    std::function<double()> m_clock;
    QTimer m_frameTimer;
    double m_widthFrom = 0.0;
    double m_widthTo = 0.0;
    double m_widthChangedAt = -1.0;
    float m_levelFrom = 0.0f;
    double m_levelChangedAt = -1.0;
    bool m_opaque = false;
};

} // namespace kelvo
