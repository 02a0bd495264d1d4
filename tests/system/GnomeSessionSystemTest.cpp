// The real voxtrel in the test services' headless GNOME Shell session: mutter with XWayland, the
// real xdg-desktop-portal with GNOME's backend, gnome-settings-daemon's media keys (which run custom
// keybindings). Keys and clicks go through a virtual device of mutter's own seat, the path a
// physical keyboard and pointer take, so GNOME's key bindings and the portal's dialogs see them.
#include "DesktopAppFixture.h"

#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::DesktopAppFixture;
using test::DesktopSession;
using test::waitFor;

// The sidebar's "Permissions" item in the main window at its default size.
const QPoint kPermissionsItem(76, 281);

class GnomeSessionSystemTest : public DesktopAppFixture {
protected:
    GnomeSessionSystemTest() : DesktopAppFixture(DesktopSession::Desktop::gnome) {}
};

// The Permissions page as a new user first sees it, at the window's default size, for looking at.
TEST_F(GnomeSessionSystemTest, PermissionsPageAtTheDefaultSize) {
    prepareHome(true);
    startApp();
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window did not open on first launch";
    const QRect frame = session.windowRect(QStringLiteral("Voxtrel"));
    EXPECT_EQ(frame.size(), QSize(820, 560));
    openPage(window, frame, kPermissionsItem);
    saveScreenshot(QStringLiteral("gnome-permissions"), frame);
}

} // namespace
} // namespace kelvo
