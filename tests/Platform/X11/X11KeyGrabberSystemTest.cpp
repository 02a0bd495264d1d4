/*
 * Exercises X11KeyGrabber on a real X server: which shortcuts it takes, which it reports as
 * refused, and what the focused window still receives. The cases hand setGrabs the complete set of
 * wanted keys, press keys with xdotool, then look at the keyPressed signal and at a recording
 * window. Second X connections play competing programs, with both core and XInput 2 grabs, before
 * and after ours. Lock keys and the modifier map are changed for the whole server, so the cases
 * that touch them also put them back.
 */
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11KeyGrabber.h"
#include "X11DisplayTest.h"
#include "X11TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace kelvo {
namespace {

using test::KeyRecordingWindow;
using test::pump;
using test::runTool;

// Two numberings meet here. Grabs and the keyPressed signal use the app's key codes (Space 49,
// Escape 53), while recorded windows and raw xcb calls use X key codes (Escape 9, Space 65).
constexpr qint64 kSpace = 49;
constexpr qint64 kEscape = 53;
constexpr quint8 kXEscape = 9;
const KeyGrab kAltSpace{kSpace, TriggerModifiers(TriggerModifiers::option)};

// Counts over everything the window has recorded so far, so the expected values in a case add up
// from step to step.
long escapes(KeyRecordingWindow& window) {
    const auto keys = window.pressedKeys();
    return std::count(keys.begin(), keys.end(), kXEscape);
}

// Another client taking Alt+Space (X key 65, Mod1) with an XInput 2 passive grab, as GNOME,
// Cinnamon and MATE take their shortcuts. Returns how many of its modifier sets were refused.
int xi2GrabAltSpace(xcb_connection_t* other, xcb_input_device_id_t device) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // A client has to announce its XInput 2 version before it uses the protocol's other requests.
    // The reply is of no interest, but fetching it makes the exchange complete, and it must be
    // freed.
    std::free(xcb_input_xi_query_version_reply(other, xcb_input_xi_query_version(other, 2, 2), nullptr));
    const uint32_t events = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS;
    const uint32_t modifiers = XCB_MOD_MASK_1;
    xcb_input_xi_passive_grab_device_reply_t* reply = xcb_input_xi_passive_grab_device_reply(
        other,
        xcb_input_xi_passive_grab_device(other, XCB_CURRENT_TIME, root, XCB_NONE, 65, device, 1, 1,
                                         XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &events, &modifiers),
        nullptr);
    EXPECT_NE(reply, nullptr);
    // The reply lists the modifier sets that could not be grabbed. One set is asked for, so 0
    // means granted and 1 refused; -1 marks a missing reply and matches neither.
    const int refused = reply ? reply->num_modifiers : -1;
    std::free(reply);
    return refused;
}

class X11KeyGrabberSystemTest : public test::X11DisplayTest {
protected:
    void SetUp() override {
        X11DisplayTest::SetUp();
        if (!displayReady())
            return;
        grabber = std::make_unique<X11KeyGrabber>(*connection);
    }

    std::unique_ptr<X11KeyGrabber> grabber;
};

TEST_F(X11KeyGrabberSystemTest, GrabbedShortcutFiresWithAndWithoutNumLock) {
    // setGrabs returns the grabs it could not get, so an empty list means success.
    ASSERT_TRUE(grabber->setGrabs({kAltSpace}).isEmpty());
    QSignalSpy pressed(grabber.get(), &X11KeyGrabber::keyPressed);

    runTool("xdotool", {"key", "alt+space"});
    ASSERT_TRUE(test::waitUntil([&] { return pressed.count() == 1; }));
    // The signal carries the app's key code first and the modifier flags second.
    EXPECT_EQ(pressed.at(0).at(0).toLongLong(), kSpace);
    EXPECT_EQ(TriggerModifiers::fromFlags(pressed.at(0).at(1).toULongLong()), kAltSpace.modifiers);

    // Shift+Alt+Space is a different shortcut and is not taken.
    runTool("xdotool", {"key", "shift+alt+space"});
    pump(300);
    EXPECT_EQ(pressed.count(), 1);

    // X compares a grab's modifiers exactly, so Num Lock would defeat a grab made for Alt alone.
    // The reported modifiers must still be plain Alt. The last key press switches the lock off
    // again for later cases.
    runTool("xdotool", {"key", "Num_Lock"});
    runTool("xdotool", {"key", "alt+space"});
    runTool("xdotool", {"key", "Num_Lock"});
    ASSERT_TRUE(test::waitUntil([&] { return pressed.count() == 2; }));
    EXPECT_EQ(TriggerModifiers::fromFlags(pressed.at(1).at(1).toULongLong()), kAltSpace.modifiers);
}

TEST_F(X11KeyGrabberSystemTest, EscapeReachesTheFocusedWindowUnlessGrabbed) {
    KeyRecordingWindow window;
    window.focus();
    QSignalSpy pressed(grabber.get(), &X11KeyGrabber::keyPressed);

    runTool("xdotool", {"key", "Escape"});
    pump(300);
    EXPECT_EQ(window.pressedKeys(), std::vector<xcb_keycode_t>{kXEscape});
    EXPECT_EQ(pressed.count(), 0);

    // The third field makes a grab match whatever modifiers are held, so Escape and Shift+Escape
    // each fire once.
    ASSERT_TRUE(grabber->setGrabs({kAltSpace, KeyGrab{kEscape, {}, true}}).isEmpty());
    runTool("xdotool", {"key", "Escape"});
    runTool("xdotool", {"key", "shift+Escape"});
    pump(300);
    EXPECT_EQ(pressed.count(), 2) << "Esc is taken with any modifiers while grabbed";
    EXPECT_EQ(escapes(window), 1) << "the window got no further Esc";

    // Each call replaces the previous set: Esc is released simply by being left out.
    ASSERT_TRUE(grabber->setGrabs({kAltSpace}).isEmpty());
    runTool("xdotool", {"key", "Escape"});
    pump(300);
    EXPECT_EQ(escapes(window), 2) << "Esc passes again once released";
}

TEST_F(X11KeyGrabberSystemTest, ShortcutHeldByAnotherClientIsReportedAndLeftAlone) {
    // Another program (as a window manager binding Alt+Space would) takes the combination first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, 65, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC));
    // Makes sure that the other client really holds the key; otherwise the refusal below would
    // prove nothing.
    ASSERT_EQ(error, nullptr);

    // One refused shortcut must not cost the others: Esc is asked for in the same call and is not
    // in the returned list.
    const QList<KeyGrab> refused = grabber->setGrabs({kAltSpace, KeyGrab{kEscape, {}, false}});
    EXPECT_EQ(refused, QList<KeyGrab>{kAltSpace});
    EXPECT_EQ(grabber->refused(), QList<KeyGrab>{kAltSpace});

    // Our lock-key variants were all given back: with Caps Lock on, the other client's grab does
    // not match and the focused window receives Alt+Space.
    KeyRecordingWindow window;
    window.focus();
    runTool("xdotool", {"key", "Caps_Lock"});
    runTool("xdotool", {"key", "alt+space"});
    runTool("xdotool", {"key", "Caps_Lock"});
    pump(300);
    QSignalSpy pressed(grabber.get(), &X11KeyGrabber::keyPressed);
    pump(100);
    EXPECT_EQ(pressed.count(), 0);
    // Space (65) must be among the recorded keys, which may also include the modifier and lock
    // keys, hence a search and not a comparison.
    const auto keys = window.pressedKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), xcb_keycode_t{65}), keys.end());

    // Closing the connection ends the other client's grab; the pause lets the server handle it
    // before we try again.
    xcb_disconnect(other);
    pump(100);
    EXPECT_TRUE(grabber->setGrabs({kAltSpace}).isEmpty()) << "free again once the other client is gone";
}

TEST_F(X11KeyGrabberSystemTest, XInput2GrabOfAnotherClientIsAConflictToo) {
    // The window manager bound Alt+Space through XInput 2 (on the virtual core keyboard) before us.
    xcb_connection_t* windowManager = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xi2GrabAltSpace(windowManager, 3), 0);
    // The other client holds no core grab here, so a core grab of ours meeting no conflict is not
    // enough to call the shortcut free.
    EXPECT_EQ(grabber->setGrabs({kAltSpace}), QList<KeyGrab>{kAltSpace});
    // Nothing of ours is left behind: the other client still gets the key.
    QSignalSpy pressed(grabber.get(), &X11KeyGrabber::keyPressed);
    runTool("xdotool", {"key", "alt+space"});
    pump(300);
    EXPECT_EQ(pressed.count(), 0);

    xcb_disconnect(windowManager);
    pump(100);
    EXPECT_TRUE(grabber->setGrabs({kAltSpace}).isEmpty()) << "free again once the other client is gone";
}

TEST_F(X11KeyGrabberSystemTest, AClientTakingTheShortcutAfterUsIsRefusedEitherWay) {
    ASSERT_TRUE(grabber->setGrabs({kAltSpace}).isEmpty());
    xcb_connection_t* late = xcb_connect(nullptr, nullptr);
    // Tried for all master devices and then for one keyboard, so a latecomer is turned away
    // whichever it names. Each call asks for one modifier set and gets it refused.
    EXPECT_EQ(xi2GrabAltSpace(late, XCB_INPUT_DEVICE_ALL_MASTER), 1);
    EXPECT_EQ(xi2GrabAltSpace(late, 3), 1);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(late)).data->root;
    // The core protocol is checked separately, since the XInput 2 refusals above say nothing about
    // it.
    xcb_generic_error_t* error =
        xcb_request_check(late, xcb_grab_key_checked(late, 1, root, XCB_MOD_MASK_1, 65, XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC));
    EXPECT_NE(error, nullptr) << "the core grab is ours too";
    std::free(error);

    // The shortcut still reaches us, whichever of our grabs the server picks.
    QSignalSpy pressed(grabber.get(), &X11KeyGrabber::keyPressed);
    runTool("xdotool", {"key", "alt+space"});
    // We hold the key through both protocols, yet one press must give one signal, not two.
    ASSERT_TRUE(test::waitUntil([&] { return pressed.count() == 1; }));
    EXPECT_EQ(pressed.at(0).at(0).toLongLong(), kSpace);
    EXPECT_EQ(TriggerModifiers::fromFlags(pressed.at(0).at(1).toULongLong()), kAltSpace.modifiers);
    xcb_disconnect(late);
}

TEST_F(X11KeyGrabberSystemTest, GrabsFollowAModifierMapChange) {
    ASSERT_TRUE(grabber->setGrabs({kAltSpace}).isEmpty());
    QSignalSpy pressed(grabber.get(), &X11KeyGrabber::keyPressed);
    // Move Alt from Mod1 to Mod3: a grab made for Mod1 no longer matches Alt+Space.
    runTool("xmodmap", {"-e", "clear mod1", "-e", "add mod3 = Alt_L Alt_R Meta_L"});
    // Leaves time for the mapping notice to arrive and for the grabs to be made anew with Alt on
    // Mod3.
    pump(300);
    runTool("xdotool", {"key", "alt+space"});
    // Kept in a variable and asserted after the map is restored. A fatal failure here would leave
    // the test early, with Alt still on Mod3 for every later case.
    const bool fired = test::waitUntil([&] { return pressed.count() == 1; });
    // Read now, because the next command moves Alt back to Mod1.
    const uint16_t altMask = grabber->modifierMap().altMask();
    runTool("xmodmap", {"-e", "clear mod3", "-e", "add mod1 = Alt_L Alt_R Meta_L"});
    pump(300);
    ASSERT_TRUE(fired);
    EXPECT_EQ(altMask, XCB_MOD_MASK_3);
    EXPECT_EQ(TriggerModifiers::fromFlags(pressed.at(0).at(1).toULongLong()), kAltSpace.modifiers);
    // The grabber must follow the second change too, not just the first.
    EXPECT_EQ(grabber->modifierMap().altMask(), XCB_MOD_MASK_1);
}

} // namespace
} // namespace kelvo
