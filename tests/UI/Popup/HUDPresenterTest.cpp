// The pop-up's visibility rule, fades and error reset, driven by a hand-moved clock.
#include "UI/Popup/HUDPresenter.h"

#include "UI/Popup/HUDController.h"
#include "UI/Popup/RecordingHUDView.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Input = HUDPresenter::Input;

TEST(HUDPresenterTest, VisibilityRuleByPhaseStyleAndNotice) {
    struct Case {
        HUDPhase phase;
        HUDStyle style;
        bool flash;
        bool shows;
    };
    const Case cases[] = {
        {HUDPhase::idle, HUDStyle::compact, false, false},
        {HUDPhase::idle, HUDStyle::off, true, true},        // a mode notice shows even with style off
        {HUDPhase::recording, HUDStyle::off, false, false}, // style off: dictating shows nothing
        {HUDPhase::recording, HUDStyle::mini, false, true},
        {HUDPhase::transcribing, HUDStyle::full, false, true},
        {HUDPhase::cleaning, HUDStyle::compact, false, true},
        {HUDPhase::error, HUDStyle::compact, false, true},
        {HUDPhase::error, HUDStyle::off, false, false},
    };
    for (const Case& c : cases) {
        HUDPresenter presenter;
        const auto fx = presenter.update(Input{c.phase, c.flash, c.style}, 0);
        EXPECT_EQ(presenter.isShowing(), c.shows)
            << int(c.phase) << rawValue(c.style).toStdString() << c.flash;
        EXPECT_EQ(fx.placePanel, c.shows);
        // An error is reset on its timer whatever the style, shown or not.
        EXPECT_EQ(presenter.errorResetAt().has_value(), c.phase == HUDPhase::error);
    }
}

TEST(HUDPresenterTest, FadesInOver160AndOutOver140ThenLeavesTheScreen) {
    HUDPresenter p;
    auto fx = p.update(Input{HUDPhase::recording, false, HUDStyle::compact}, 1000);
    EXPECT_TRUE(fx.orderIn);
    EXPECT_DOUBLE_EQ(p.opacity(1000), 0.0);
    EXPECT_DOUBLE_EQ(p.opacity(1080), 0.5);
    EXPECT_DOUBLE_EQ(p.opacity(1160), 1.0);
    // Already showing: a second show neither repositions nor restarts the fade.
    fx = p.update(Input{HUDPhase::transcribing, false, HUDStyle::compact}, 1200);
    EXPECT_FALSE(fx.placePanel);
    EXPECT_DOUBLE_EQ(p.opacity(1200), 1.0);

    p.update(Input{HUDPhase::idle, false, HUDStyle::compact}, 2000);
    EXPECT_DOUBLE_EQ(p.opacity(2070), 0.5);
    EXPECT_TRUE(p.isOnScreen());
    EXPECT_FALSE(p.advance(2139).orderOut);
    EXPECT_TRUE(p.advance(2140).orderOut);
    EXPECT_FALSE(p.isOnScreen());
    EXPECT_FALSE(p.nextDeadline(2140).has_value());
}

TEST(HUDPresenterTest, ShowingDuringAFadeOutTurnsRoundWithoutLeavingTheScreen) {
    HUDPresenter p;
    p.update(Input{HUDPhase::error, false, HUDStyle::compact}, 0);
    p.update(Input{HUDPhase::idle, false, HUDStyle::compact}, 1000);
    const double mid = p.opacity(1070);
    const auto fx = p.update(Input{HUDPhase::recording, false, HUDStyle::compact}, 1070);
    EXPECT_FALSE(fx.placePanel);
    EXPECT_DOUBLE_EQ(p.opacity(1070), mid);
    // The fade-out's end no longer takes the panel away.
    EXPECT_FALSE(p.advance(1500).orderOut);
    EXPECT_TRUE(p.isShowing());
    EXPECT_DOUBLE_EQ(p.opacity(1500), 1.0);
}

TEST(HUDPresenterTest, ErrorResetsAfter4sUnlessReplaced) {
    HUDPresenter p;
    p.update(Input{HUDPhase::error, false, HUDStyle::compact}, 0);
    EXPECT_EQ(p.nextDeadline(200), 4000);
    EXPECT_FALSE(p.advance(3999).resetError);
    auto fx = p.advance(4000);
    EXPECT_TRUE(fx.resetError);
    EXPECT_FALSE(fx.keepMessage); // shown for 4 s: the message goes with it
    // It fades out on its own, then leaves the screen.
    EXPECT_TRUE(p.advance(4140).orderOut);

    // A new dictation within the 4 s replaces the error and cancels the reset.
    HUDPresenter q;
    q.update(Input{HUDPhase::error, false, HUDStyle::compact}, 0);
    q.update(Input{HUDPhase::recording, false, HUDStyle::compact}, 2000);
    EXPECT_FALSE(q.errorResetAt().has_value());
    EXPECT_FALSE(q.advance(5000).resetError);
    EXPECT_TRUE(q.isShowing());

    // A second error restarts the wait from its own moment.
    HUDPresenter r;
    r.update(Input{HUDPhase::error, false, HUDStyle::compact}, 0);
    r.update(Input{HUDPhase::error, true, HUDStyle::compact}, 3000);
    EXPECT_FALSE(r.advance(4000).resetError);
    EXPECT_TRUE(r.advance(7000).resetError);

    // The phase left the error on its own before the wait ended: no reset.
    HUDPresenter s;
    s.update(Input{HUDPhase::error, false, HUDStyle::compact}, 0);
    s.update(Input{HUDPhase::idle, false, HUDStyle::compact}, 1000);
    EXPECT_FALSE(s.advance(4000).resetError);

    // Style off: nothing shows, yet the phase is reset after the same 4 s; the message, never
    // seen, is kept for Home and the tray.
    HUDPresenter off;
    off.update(Input{HUDPhase::error, false, HUDStyle::off}, 0);
    EXPECT_FALSE(off.isOnScreen());
    EXPECT_FALSE(off.advance(3999).resetError);
    fx = off.advance(4000);
    EXPECT_TRUE(fx.resetError);
    EXPECT_TRUE(fx.keepMessage);
    EXPECT_FALSE(fx.orderOut);
    EXPECT_FALSE(off.nextDeadline(4000).has_value());
}

TEST(HUDControllerTest, PlacesOnAppearanceAndHandsTheErrorResetToTheOwner) {
    qint64 now = 0;
    QRect area(0, 30, 1000, 700);
    HUDController hud;
    hud.setClock([&] { return now; });
    hud.setWorkArea([&] { return std::optional<QRect>(area); });
    int resets = 0;
    HUDViewState state;
    hud.setErrorResetHandler([&](bool keepMessage) {
        EXPECT_FALSE(keepMessage);
        ++resets;
        state.phase = HUDPhase::idle;
        state.errorMessage.clear();
        hud.setState(state);
    });

    state.phase = HUDPhase::error;
    state.errorMessage = QStringLiteral("Microphone unavailable");
    state.position = HUDPosition::bottom;
    hud.setState(state);
    EXPECT_TRUE(hud.panel().isVisible());
    EXPECT_EQ(hud.panel().pos(), QPoint((1000 - 584) / 2, 30 + 700 - 64 + 2));
    EXPECT_TRUE(hud.panel().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(hud.panel().windowFlags().testFlag(Qt::WindowTransparentForInput));

    // Moving the work area while shown changes nothing until the next appearance.
    area = QRect(0, 0, 800, 600);
    // A new level while the error shows only redraws; it does not postpone the reset.
    now = 3000;
    state.audioLevel = 0.4f;
    hud.setState(state);
    now = 3999;
    hud.tick();
    EXPECT_EQ(resets, 0);
    now = 4000;
    hud.tick();
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(hud.panel().isVisible()); // fading out
    now = 4140;
    hud.tick();
    EXPECT_FALSE(hud.panel().isVisible());

    state.phase = HUDPhase::recording;
    hud.setState(state);
    EXPECT_EQ(hud.panel().pos(), QPoint((800 - 584) / 2, 600 - 64 + 2));
}

TEST(HUDControllerTest, WithoutACompositorThePillIsOpaqueAndShapedWithoutFades) {
    qint64 now = 0;
    bool composited = false;
    HUDController hud;
    hud.setClock([&] { return now; });
    hud.setWorkArea([] { return std::optional<QRect>(QRect(0, 0, 1000, 700)); });
    hud.setCompositorCheck([&] { return composited; });
    HUDViewState state;
    state.phase = HUDPhase::recording;
    hud.setState(state);
    ASSERT_TRUE(hud.panel().isVisible());
    EXPECT_TRUE(hud.panel().windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(hud.view().isOpaque());
    EXPECT_DOUBLE_EQ(hud.panel().windowOpacity(), 1.0) << "no fade-in";
    const QRect shape = hud.panel().mask().boundingRect();
    EXPECT_FALSE(shape.isEmpty());
    EXPECT_EQ(shape, hud.view().pillRect().toAlignedRect().intersected(shape));
    EXPECT_LT(shape.width(), hud.panel().width());

    // Once a compositor runs, the next appearance is translucent again and fades in.
    state.phase = HUDPhase::idle;
    hud.setState(state);
    now = 1000;
    hud.tick();
    ASSERT_FALSE(hud.panel().isVisible());
    composited = true;
    state.phase = HUDPhase::recording;
    hud.setState(state);
    EXPECT_FALSE(hud.view().isOpaque());
    EXPECT_TRUE(hud.panel().mask().isEmpty());
    EXPECT_LT(hud.panel().windowOpacity(), 1.0);
}

TEST(RecordingHUDViewTest, PillWidthsAndTheirEaseOut) {
    double t = 0;
    RecordingHUDView view;
    view.setClock([&] { return t; });
    view.show();
    HUDViewState state;
    state.phase = HUDPhase::recording;
    state.style = HUDStyle::mini;
    view.setState(state);
    t = 1;
    EXPECT_DOUBLE_EQ(view.currentPillWidth(), 40);
    EXPECT_DOUBLE_EQ(view.pillRect().height(), 40);

    // Transcribing takes the natural width of spinner and text; the change eases out over 0.15 s.
    state.phase = HUDPhase::transcribing;
    view.setState(state);
    const double natural = view.naturalWidth();
    EXPECT_GT(natural, 40);
    EXPECT_DOUBLE_EQ(view.targetPillWidth(), natural);
    t = 1.075;
    const double halfway = view.currentPillWidth();
    EXPECT_GT(halfway, 40 + (natural - 40) * 0.5); // ease-out: past the linear midpoint
    EXPECT_LT(halfway, natural);
    t = 1.15;
    EXPECT_DOUBLE_EQ(view.currentPillWidth(), natural);

    state.phase = HUDPhase::recording;
    state.style = HUDStyle::full;
    state.livePreviewActive = true;
    view.setState(state);
    EXPECT_DOUBLE_EQ(view.targetPillWidth(), 470);
    state.livePreviewActive = false; // no live preview: looks like compact
    view.setState(state);
    state.style = HUDStyle::compact;
    const double fullWithoutLive = view.targetPillWidth();
    view.setState(state);
    EXPECT_DOUBLE_EQ(view.targetPillWidth(), fullWithoutLive);
    state.phase = HUDPhase::error;
    view.setState(state);
    EXPECT_DOUBLE_EQ(view.targetPillWidth(), 340);
}

TEST(RecordingHUDViewTest, ErrorMessageIsCutAfterTheSecondLine) {
    const QFont font = QApplication::font();
    const QString longMessage = QString(QStringLiteral("word ")).repeated(80).trimmed();
    const QStringList lines = RecordingHUDView::errorLines(longMessage, font, 200);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(RecordingHUDView::errorLines(QStringLiteral("Short"), font, 200), QStringList{"Short"});
}

} // namespace
} // namespace kelvo
