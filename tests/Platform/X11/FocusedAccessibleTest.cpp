// Following the focus from the accessibility bus's events: a reported terminal gets the terminal
// chords, a reported text field the regular ones, and an application that reports nothing (its
// window took over silently from a reporting one) leaves the focus unknown.
#include "Platform/X11/FocusedAccessible.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

using Family = ClipboardChords::Family;

TEST(FocusedAccessibleTest, KnowsTheFocusOnlyWhileTheWindowItWasReportedInIsActive) {
    struct Case {
        const char* name;
        std::function<void(FocusedAccessible&)> events;
        std::optional<Family> family;
    };
    const Case cases[] = {
        {"nothing reported yet", [](FocusedAccessible&) {}, std::nullopt},
        {"a text field", [](FocusedAccessible& f) { f.focused("gedit", false); }, Family::regular},
        {"a VTE terminal", [](FocusedAccessible& f) { f.focused("gnome-terminal-server", true); },
         Family::terminal},
        {"foot takes over from gedit silently",
         [](FocusedAccessible& f) {
             f.focused("gedit", false);
             f.windowDeactivated("gedit");
         },
         std::nullopt},
        {"another app's window activates and reports nothing",
         [](FocusedAccessible& f) {
             f.focused("gedit", false);
             f.windowActivated("firefox");
         },
         std::nullopt},
        {"back to the terminal's window",
         [](FocusedAccessible& f) {
             f.focused("gnome-terminal-server", true);
             f.windowDeactivated("gnome-terminal-server");
             f.windowActivated("gnome-terminal-server");
         },
         std::nullopt},
        {"back to the terminal, which reports its focus again",
         [](FocusedAccessible& f) {
             f.focused("gnome-terminal-server", true);
             f.windowDeactivated("gnome-terminal-server");
             f.windowActivated("gnome-terminal-server");
             f.focused("gnome-terminal-server", true);
         },
         Family::terminal},
        {"another app's window closing changes nothing",
         [](FocusedAccessible& f) {
             f.focused("gedit", false);
             f.windowDeactivated("nautilus");
         },
         Family::regular},
    };
    for (const Case& c : cases) {
        FocusedAccessible focus;
        c.events(focus);
        EXPECT_EQ(focus.family(), c.family) << c.name;
    }
}

} // namespace
} // namespace kelvo
