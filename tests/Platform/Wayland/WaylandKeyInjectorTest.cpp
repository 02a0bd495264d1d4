#include "Platform/Wayland/WaylandKeyInjector.h"

#include "Injection/fakes/FakeKeyInjector.h"
#include "Platform/Wayland/ChordKeyboard.h"

#include <qcoro/qcorotask.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Records the chords it is asked to send; `refusal` makes it unusable.
class RecordingKeyboard final : public ChordKeyboard {
public:
    bool send(const KeyChord& chord, int repeat) override {
        sent.push_back({chord, repeat});
        return true;
    }
    QCoro::Task<bool> delivered() override { co_return taken; }
    QString problem() const override { return refusal; }

    std::vector<std::pair<KeyChord, int>> sent;
    QString refusal;
    bool taken = true;
};

class WaylandKeyInjectorTest : public ::testing::Test {
protected:
    WaylandKeyInjectorTest() {
        auto keyboard = std::make_unique<RecordingKeyboard>();
        auto xtest = std::make_unique<FakeKeyInjector>();
        // The pointers are taken before the moves below, which leave the local ones null.
        this->keyboard = keyboard.get();
        this->xtest = xtest.get();
        injector = std::make_unique<WaylandKeyInjector>(
            WaylandKeyInjector::Parts{std::move(keyboard), std::move(xtest),
                                      [this] { return xwaylandFocused; }, [this] { return focusedID; }});
    }

    // Owned by the injector, so valid only as long as it lives.
    RecordingKeyboard* keyboard;
    FakeKeyInjector* xtest;
    // The injector's functions read this and `focusedID` at the time of the call, so a test can
    // move the focus after construction.
    bool xwaylandFocused = false;
    QString focusedID;
    std::unique_ptr<WaylandKeyInjector> injector;
};

// Chords for native windows follow the focused app id, as on X11 by window class.
TEST_F(WaylandKeyInjectorTest, NativeWindowsGetTheirApplicationsChords) {
    // The two flags of a chord are Control and Shift: terminals get Ctrl+Shift+V, and an empty id
    // falls back to plain Ctrl+V.
    const struct {
        const char* id;
        KeyChord paste;
        KeyChord copy;
    } cases[] = {
        {"org.gnome.TextEditor", {XK_v, true, false}, {XK_c, true, false}},
        {"foot", {XK_v, true, true}, {XK_c, true, true}},
        {"org.kde.konsole", {XK_v, true, true}, {XK_c, true, true}},
        {"", {XK_v, true, false}, {XK_c, true, false}},
    };
    for (const auto& c : cases) {
        focusedID = QString::fromLatin1(c.id);
        keyboard->sent.clear();
        ASSERT_TRUE(injector->postPaste());
        ASSERT_TRUE(injector->postCopy());
        ASSERT_EQ(keyboard->sent.size(), 2u) << c.id;
        EXPECT_EQ(keyboard->sent[0].first, c.paste) << c.id;
        EXPECT_EQ(keyboard->sent[1].first, c.copy) << c.id;
    }
    keyboard->sent.clear();
    ASSERT_TRUE(injector->postBackspace(4));
    ASSERT_TRUE(injector->postReturn());
    // Zero presses count as success but send nothing, so the size below stays at 2.
    EXPECT_TRUE(injector->postBackspace(0));
    ASSERT_EQ(keyboard->sent.size(), 2u);
    // Four backspaces go out as one send with a repeat of 4, not as four sends.
    EXPECT_EQ(keyboard->sent[0], (std::pair{KeyChord{XK_BackSpace, false, false}, 4}));
    EXPECT_EQ(keyboard->sent[1], (std::pair{KeyChord{XK_Return, false, false}, 1}));
    EXPECT_TRUE(xtest->posts().empty());
}

// A focused XWayland window gets XTest, which reads its class itself (xterm gets Shift+Insert
// there); native windows get the desktop's keyboard.
TEST_F(WaylandKeyInjectorTest, XWaylandWindowsGetXTest) {
    xwaylandFocused = true;
    for (const char* id : {"org.gnome.gedit", "XTerm", "debian-xterm"}) {
        focusedID = QString::fromLatin1(id);
        EXPECT_TRUE(injector->postPaste()) << id;
    }
    EXPECT_TRUE(injector->postBackspace(2));
    EXPECT_TRUE(keyboard->sent.empty());
    ASSERT_EQ(xtest->posts().size(), 4u);
    EXPECT_EQ(xtest->posts()[0].key, FakeKeyInjector::Key::Paste);
    EXPECT_EQ(xtest->posts()[3].count, 2);

    // XTest that cannot type either: nothing goes out, and the keyboard's problem is the answer.
    xtest->failure = QStringLiteral("no XTEST");
    keyboard->refusal = QStringLiteral("not allowed");
    EXPECT_FALSE(injector->postPaste());
    EXPECT_EQ(injector->problem(), QStringLiteral("not allowed"));
}

// Keys the desktop did not take make the paste fail with a reason, until keys get through again.
TEST_F(WaylandKeyInjectorTest, KeysTheDesktopDidNotTakeAreReported) {
    ASSERT_TRUE(injector->postPaste());
    keyboard->taken = false;
    EXPECT_FALSE(QCoro::waitFor(injector->delivered()));
    EXPECT_FALSE(injector->problem().isEmpty());
    keyboard->taken = true;
    ASSERT_TRUE(injector->postPaste());
    EXPECT_TRUE(QCoro::waitFor(injector->delivered()));
    EXPECT_TRUE(injector->problem().isEmpty());
}

// Where the desktop names no app (GNOME), the accessibility bus's hint decides, and without one the
// fallback family does.
TEST(WaylandKeyInjectorFallbackTest, TheHintThenTheFallbackServeWhereTheAppIsUnknown) {
    std::optional<ClipboardChords::Family> hint;
    WaylandKeyInjector::Parts parts;
    parts.keyboard = std::make_shared<RecordingKeyboard>();
    parts.focusedApplicationID = [] { return QString(); };
    parts.focusedFamilyHint = [&] { return hint; };
    parts.unknownFamily = ClipboardChords::Family::terminal;
    WaylandKeyInjector injector(std::move(parts));
    EXPECT_EQ(injector.focusedFamily(), ClipboardChords::Family::terminal);
    hint = ClipboardChords::Family::regular;
    EXPECT_EQ(injector.focusedFamily(), ClipboardChords::Family::regular);
}

TEST_F(WaylandKeyInjectorTest, WithoutAWayToTypeEveryPostFailsAndSaysWhy) {
    keyboard->refusal = QStringLiteral("Your desktop didn’t allow Voxtrel to type into apps.");
    EXPECT_EQ(injector->problem(), keyboard->refusal);
    EXPECT_FALSE(injector->postPaste());
    EXPECT_FALSE(injector->postReturn());
    EXPECT_TRUE(keyboard->sent.empty());
    EXPECT_TRUE(xtest->posts().empty());
    // Focus on an XWayland window: XTest can still type there.
    xwaylandFocused = true;
    // The keyboard is still refused; the problem goes away only because the focused window is one
    // XTest can reach.
    EXPECT_TRUE(injector->problem().isEmpty());
    EXPECT_TRUE(injector->postPaste());
}

} // namespace
} // namespace kelvo
