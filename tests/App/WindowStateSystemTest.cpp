// What the window manager and the X server see of the app's windows: the taskbar entry switched
// off, and the recording pop-up over a focused full-screen window on a desktop without a
// compositor (the test display has none).
#include "App/TaskbarPolicy.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11WindowState.h"
#include "UI/Popup/HUDController.h"
#include "UI/Popup/RecordingHUDView.h"
#include "X11DisplayTest.h"
#include "X11TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/shape.h>

#include <cstdlib>

namespace kelvo {
namespace {

using test::waitUntil;

class WindowStateSystemTest : public test::X11DisplayTest {
protected:
    QList<xcb_atom_t> netWmState(xcb_window_t window) {
        xcb_connection_t* c = connection->xcb();
        QList<xcb_atom_t> atoms;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, connection->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
            nullptr);
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return atoms;
    }

    bool skipsTaskbarAndPager(QWidget& window) {
        const QList<xcb_atom_t> atoms = netWmState(xcb_window_t(window.winId()));
        return atoms.contains(connection->atom("_NET_WM_STATE_SKIP_TASKBAR")) &&
               atoms.contains(connection->atom("_NET_WM_STATE_SKIP_PAGER"));
    }

    bool mapped(xcb_window_t window) {
        xcb_connection_t* c = connection->xcb();
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    // The child of the root window that holds `window` (its window-manager frame, or itself).
    xcb_window_t topLevelOf(xcb_window_t window) {
        xcb_connection_t* c = connection->xcb();
        for (;;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            if (!tree)
                return window;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == connection->root() || parent == XCB_NONE)
                return window;
            window = parent;
        }
    }

    // Position of a child of the root window in the stacking order (bottom first); -1 if absent.
    int stackingIndex(xcb_window_t topLevel) {
        xcb_connection_t* c = connection->xcb();
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, connection->root()), nullptr);
        int index = -1;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                if (children[i] == topLevel)
                    index = i;
            }
        }
        std::free(tree);
        return index;
    }

    xcb_window_t inputFocus() {
        xcb_connection_t* c = connection->xcb();
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return focus;
    }
};

TEST_F(WindowStateSystemTest, TaskbarEntryOffIsSeenByTheWindowManager) {
    QWidget window;
    window.resize(320, 200);
    TaskbarPolicy policy;
    policy.setMainWindow(&window);

    // Switched off before the window first appears …
    policy.applyDockPolicy(false);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return mapped(xcb_window_t(window.winId())); }));
    EXPECT_TRUE(waitUntil([&] { return skipsTaskbarAndPager(window); }));

    // … switched on while it is shown …
    policy.applyDockPolicy(true);
    ASSERT_TRUE(waitUntil([&] { return mapped(xcb_window_t(window.winId())); }));
    EXPECT_TRUE(waitUntil([&] { return !skipsTaskbarAndPager(window); }));

    // … and off again while it is shown (the window is taken down and shown again, and the window
    // manager clears the states of a window it withdraws).
    policy.applyDockPolicy(false);
    ASSERT_TRUE(waitUntil([&] { return mapped(xcb_window_t(window.winId())); }));
    EXPECT_TRUE(waitUntil([&] { return skipsTaskbarAndPager(window); }));
    test::pump(300); // a late withdrawal must not take them away again
    EXPECT_TRUE(skipsTaskbarAndPager(window));
}

TEST_F(WindowStateSystemTest, PopupShowsAboveAFocusedFullScreenWindowWithoutTakingTheFocus) {
    test::KeyRecordingWindow fullScreen;
    const xcb_atom_t state = connection->atom("_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(fullScreen.connection(), XCB_PROP_MODE_REPLACE, fullScreen.id(),
                        connection->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    fullScreen.focus();
    ASSERT_TRUE(waitUntil([&] { return inputFocus() == fullScreen.id(); }));

    HUDController hud;
    hud.setCompositorCheck(&X11WindowState::compositorRunning);
    HUDViewState recording;
    recording.phase = HUDPhase::recording;
    hud.setState(recording);
    const auto popup = xcb_window_t(hud.panel().winId());
    ASSERT_TRUE(waitUntil([&] { return mapped(popup); }));
    test::pump(200);

    xcb_connection_t* c = connection->xcb();
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, popup), nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_TRUE(attributes->override_redirect);
    std::free(attributes);
    EXPECT_GT(stackingIndex(topLevelOf(popup)), stackingIndex(topLevelOf(fullScreen.id())));
    EXPECT_EQ(inputFocus(), fullScreen.id());

    // No compositor on the test display: an opaque pill cut out with a shape mask, not a black
    // rectangle.
    ASSERT_FALSE(X11WindowState::compositorRunning());
    EXPECT_TRUE(hud.view().isOpaque());
    EXPECT_DOUBLE_EQ(hud.panel().windowOpacity(), 1.0);
    xcb_shape_get_rectangles_reply_t* shape =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, popup, XCB_SHAPE_SK_BOUNDING), nullptr);
    ASSERT_NE(shape, nullptr);
    const int count = xcb_shape_get_rectangles_rectangles_length(shape);
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape);
    EXPECT_GT(count, 1) << "rounded ends need more than one rectangle";
    int widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max<int>(widest, rects[i].width);
    EXPECT_LT(widest, hud.panel().width()) << "the mask follows the pill, not the whole panel";
    std::free(shape);
}

} // namespace
} // namespace kelvo
