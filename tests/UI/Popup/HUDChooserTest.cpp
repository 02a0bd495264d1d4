// The style and position picker: one card per choice, the chosen one marked, clicks reported.
#include "UI/Popup/HUDChooser.h"

#include <QAbstractButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Sets a style and a position from code, then clicks other cards, and checks both the marks and
// the signals. A click moves the mark within its own group and emits that group's signal once,
// carrying the chosen value. The texts on the cards are checked apart, through static functions
// that need no chooser.
TEST(HUDChooserTest, MarksTheChosenCardsAndReportsClicks) {
    HUDChooser chooser;
    chooser.setStyle(HUDStyle::full);
    chooser.setPosition(HUDPosition::bottom);
    for (HUDStyle style : allHUDStyles)
        EXPECT_EQ(chooser.styleCard(style)->isChecked(), style == HUDStyle::full);
    EXPECT_TRUE(chooser.positionCard(HUDPosition::bottom)->isChecked());
    EXPECT_FALSE(chooser.positionCard(HUDPosition::top)->isChecked());
    EXPECT_EQ(chooser.positionCard(HUDPosition::top)->width(), 132);

    // The spies are attached after the setters have run, so the counts below cover the clicks
    // alone.
    QSignalSpy styles(&chooser, &HUDChooser::styleChosen);
    QSignalSpy positions(&chooser, &HUDChooser::positionChosen);
    chooser.styleCard(HUDStyle::mini)->click();
    chooser.positionCard(HUDPosition::top)->click();
    // An assertion rather than an expectation, because the next line reads the first recorded
    // signal and would index an empty list if none had come.
    ASSERT_EQ(styles.count(), 1);
    EXPECT_EQ(styles[0][0].value<HUDStyle>(), HUDStyle::mini);
    ASSERT_EQ(positions.count(), 1);
    EXPECT_EQ(positions[0][0].value<HUDPosition>(), HUDPosition::top);
    EXPECT_TRUE(chooser.styleCard(HUDStyle::mini)->isChecked());
    EXPECT_FALSE(chooser.styleCard(HUDStyle::full)->isChecked());
    // Clicking the chosen card again keeps it chosen.
    chooser.styleCard(HUDStyle::mini)->click();
    EXPECT_TRUE(chooser.styleCard(HUDStyle::mini)->isChecked());
}

TEST(HUDChooserTest, CardTexts) {
    EXPECT_EQ(HUDChooser::styleTitle(HUDStyle::off), "Off");
    EXPECT_EQ(HUDChooser::styleSubtitle(HUDStyle::off), "No pop-up");
    EXPECT_EQ(HUDChooser::styleSubtitle(HUDStyle::mini), "Just the mark");
    EXPECT_EQ(HUDChooser::styleSubtitle(HUDStyle::compact), "Waveform");
    EXPECT_EQ(HUDChooser::styleSubtitle(HUDStyle::full), "Live text");
    EXPECT_EQ(HUDChooser::positionLabel(HUDPosition::bottom), "Bottom");
}

} // namespace
} // namespace kelvo
