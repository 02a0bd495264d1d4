// The taskbar entry: off makes the main window a utility window (no taskbar, no Alt+Tab entry)
// and leaves its icon alone; on restores a normal window with the themed icon.
#include "App/TaskbarPolicy.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(TaskbarPolicyTest, EntryOffMakesAUtilityWindowAndKeepsTheIcon) {
    QWidget window;
    TaskbarPolicy policy;
    policy.setMainWindow(&window);
    int raised = 0;
    policy.setRaiseHandler([&] { ++raised; });

    policy.applyDockPolicy(false);
    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_EQ(raised, 0);
    policy.applyDockIcon();
    EXPECT_TRUE(window.windowIcon().isNull());

    window.show();
    policy.applyDockPolicy(true);
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_TRUE(window.isVisible()); // changing the window type keeps it on screen
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(raised, 1);
}

} // namespace
} // namespace kelvo
