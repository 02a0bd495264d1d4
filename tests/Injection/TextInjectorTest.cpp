/*
 * Drives the injector through fakes on one virtual clock, so the moment of each keystroke and
 * clipboard change can be checked to the millisecond without real waiting. A test starts an
 * operation, moves the clock and compares the recorded posts and the clipboard with what is
 * expected. An insertion puts its text on the clipboard at once, pastes after 50 ms, presses
 * Return 350 ms later if asked, and gives the old clipboard back 400 ms after the last key.
 * Capturing a selection asks the accessibility reader first and falls back to a copy chord, whose
 * result is read from the clipboard 220 ms later.
 */
#include "Injection/TextInjector.h"

#include "Injection/fakes/FakeKeyInjector.h"
#include "Injection/fakes/FakePasteboard.h"
#include "Injection/fakes/FakeSelectionReader.h"
#include "Injection/fakes/FakeSleeper.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Key = kelvo::FakeKeyInjector::Key;
using Post = kelvo::FakeKeyInjector::Post;

namespace kelvo {
namespace {

// Makes the completion of a task visible to a plain test body: *out stays empty until the awaited
// task has finished. QCoro tasks start running when called, so a task that does not have to wait
// has filled *out by the time this returns. The pointer must stay valid until then.
QCoro::Task<void> collect(QCoro::Task<QString> task, std::optional<QString>* out) {
    *out = co_await task;
}

// GoogleTest appends this to the test's name, so the case names must be unique within a suite and
// hold only letters, digits and underscores.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// Member order matters: the key fake takes the clock's address and the injector is built from all
// four fakes, so the injector comes last and is destroyed first.
class TextInjectorTest : public ::testing::Test {
protected:
    FakeSleeper clock;
    FakePasteboard pasteboard;
    FakeKeyInjector keys{&clock};
    FakeSelectionReader selection;
    // Held by pointer so that a test can destroy the injector while an insertion is still under
    // way.
    std::unique_ptr<TextInjector> injector =
        std::make_unique<TextInjector>(pasteboard, keys, selection, clock);

    // Text on the clipboard at each of the given virtual times.
    std::vector<std::optional<QString>> clipboardAt(std::initializer_list<std::chrono::milliseconds> times) {
        // The times are absolute and must not decrease, since the clock is moved by the difference
        // to its current time. For 449 ms and 450 ms from zero it advances 449 ms, then 1 ms.
        std::vector<std::optional<QString>> seen;
        for (auto t : times) {
            clock.advance(t - clock.now());
            seen.push_back(pasteboard.text());
        }
        return seen;
    }
};

TEST_F(TextInjectorTest, EmptyTextTouchesNothing) {
    pasteboard.setText("abc");
    // Counted after the setup, so only writes by the injector can change the number.
    const int writes = pasteboard.writeCount();
    injector->insertViaPaste("", true, true);
    clock.runUntilIdle();
    EXPECT_TRUE(keys.posts().empty());
    EXPECT_EQ(pasteboard.writeCount(), writes);
    EXPECT_EQ(injector->pasteGeneration(), 0);
}

struct TimelineCase {
    const char* name;
    bool restore;
    bool pressReturn;
    std::vector<Post> posts;
    // Empty when the dictation is expected to stay on the clipboard.
    std::optional<std::chrono::milliseconds> restoredAt;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const TimelineCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface rather than TestWithParam, because the fixture already derives from
// testing::Test and a second Test base would be ambiguous.
class PasteTimeline : public TextInjectorTest, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(PasteTimeline, PostsAndRestoresOnTime) {
    const TimelineCase& c = GetParam();
    pasteboard.setText("abc");

    injector->insertViaPaste("dictated", c.restore, c.pressReturn);
    EXPECT_EQ(pasteboard.text(), QString("dictated")) << "the text is on the clipboard at once";
    EXPECT_TRUE(keys.posts().empty()) << "nothing is posted before the first delay";

    if (c.restoredAt) {
        // Looking 1 ms before and exactly at the due time catches a restore that comes too early
        // as well as one that comes too late.
        const auto seen = clipboardAt({*c.restoredAt - 1ms, *c.restoredAt});
        EXPECT_EQ(seen[0], QString("dictated"));
        EXPECT_EQ(seen[1], QString("abc"));
    }
    clock.runUntilIdle();
    EXPECT_EQ(keys.posts(), c.posts);
    if (!c.restoredAt) {
        EXPECT_EQ(pasteboard.text(), QString("dictated"));
    }
    EXPECT_EQ(injector->pasteGeneration(), 1);
}

// The restore is timed from the last key: 50 + 400 = 450 ms with the paste alone, 400 + 400 = 800
// ms when Return follows at 400 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteTimeline,
    ::testing::Values(
        TimelineCase{"RestoreWithoutReturn", true, false, {{Key::Paste, 1, 50ms}}, 450ms},
        TimelineCase{
            "RestoreWithReturn", true, true, {{Key::Paste, 1, 50ms}, {Key::Return, 1, 400ms}}, 800ms},
        TimelineCase{"RestoreOffKeepsDictation",
                     false,
                     true,
                     {{Key::Paste, 1, 50ms}, {Key::Return, 1, 400ms}},
                     std::nullopt}),
    caseName<TimelineCase>);

// Whatever the user had copied comes back whole, not only text: an image with its file list.
TEST_F(TextInjectorTest, AnImageOnTheClipboardIsPutBack) {
    const PasteboardSnapshot userImage{
        {{"image/png", QByteArray("\x89PNG", 4)}, {"text/uri-list", "file:///home/u/shot.png"}}};
    pasteboard.restore(userImage);
    injector->insertViaPaste("dictated", true, false);
    // The last millisecond before the restore that is due at 450 ms.
    const auto seen = clipboardAt({449ms});
    EXPECT_EQ(seen[0], QString("dictated"));
    clock.runUntilIdle();
    EXPECT_EQ(pasteboard.snapshot(), userImage);
}

// An empty clipboard before: nothing to put back, the dictation stays for pasting again.
TEST_F(TextInjectorTest, AnEmptyClipboardKeepsTheDictation) {
    pasteboard.clear();
    injector->insertViaPaste("dictated", true, false);
    clock.runUntilIdle();
    EXPECT_EQ(pasteboard.text(), QString("dictated"));
}

TEST_F(TextInjectorTest, SecondInsertionWithinRestoreDelayRestoresTheUsersClipboard) {
    pasteboard.setText("user");
    injector->insertViaPaste("first", true, false);
    clock.advance(100ms);
    injector->insertViaPaste("second", true, false);
    // The second insertion starts at 100 ms, pastes at 150 ms and restores at 550 ms. At 460 ms
    // the first restore would already have fired had the second insertion not replaced it, and the
    // second paste's text would be gone.
    clock.advance(360ms); // 460 ms: the first restore was due at 450 ms
    EXPECT_EQ(pasteboard.text(), QString("second"));
    clock.runUntilIdle();
    // The second insertion took over what the first saved: the user's clipboard, not "first".
    EXPECT_EQ(pasteboard.text(), QString("user"));
    EXPECT_EQ(injector->pasteGeneration(), 2);
    EXPECT_EQ(keys.posts(), (std::vector<Post>{{Key::Paste, 1, 50ms}, {Key::Paste, 1, 150ms}}));

    // Later insertions save afresh.
    pasteboard.setText("copied later");
    injector->insertViaPaste("third", true, false);
    clock.runUntilIdle();
    EXPECT_EQ(pasteboard.text(), QString("copied later"));
}

// The dictation only passes through the clipboard: clipboard managers are told to keep it out of
// their history, and whatever another app puts there after the paste is never overwritten by the
// restore.
TEST_F(TextInjectorTest, ThePasteIsMarkedTransientAndANewerClipboardIsLeftAlone) {
    pasteboard.setText("user");
    injector->insertViaPaste("dictated", true, false);
    const PasteboardSnapshot pasted = pasteboard.snapshot();
    EXPECT_TRUE(pasted.entries.contains(PasteboardSnapshot::Entry{"x-kde-passwordManagerHint", "secret"}));
    EXPECT_EQ(pasteboard.text(), QString("dictated"));

    struct Case {
        const char* what;
        std::optional<QString> otherApp; // what the other app leaves (nothing: it emptied the clipboard)
        std::chrono::milliseconds at;    // after the first insertion
        bool secondInsertion;            // another dictation 100 ms after the first
        std::optional<QString> expected;
    } cases[] = {
        {"another app copies before the restore", QString("copied"), 200ms, false, QString("copied")},
        {"a password manager clears the clipboard", std::nullopt, 200ms, false, std::nullopt},
        {"another app copies between two dictations", QString("copied"), 80ms, true, QString("copied")},
    };
    for (const Case& c : cases) {
        // Lets the restore of the previous insertion finish, so that each case starts with nothing
        // saved. Otherwise the next insertion would take over the older saved clipboard.
        clock.runUntilIdle();
        pasteboard.setText("user");
        injector->insertViaPaste("first", true, false);
        clock.advance(c.at);
        // At 200 ms this falls between the paste at 50 ms and the restore at 450 ms. At 80 ms it
        // falls between the first paste and the second insertion, which must then save "copied"
        // and not carry "user" over.
        pasteboard.setByOtherApp(c.otherApp);
        if (c.secondInsertion) {
            clock.advance(100ms - c.at);
            injector->insertViaPaste("second", true, false);
        }
        clock.runUntilIdle();
        EXPECT_EQ(pasteboard.text(), c.expected) << c.what;
    }
}

// A clipboard the pasteboard could not keep whole is put back as far as it was kept, and the paste
// says so.
TEST_F(TextInjectorTest, AClipboardTooLargeToKeepIsReported) {
    int reports = 0;
    QObject::connect(injector.get(), &TextInjector::clipboardNotKept, [&] { ++reports; });
    pasteboard.setText("user");
    injector->insertViaPaste("dictated", true, false);
    clock.runUntilIdle();
    // The control run: a clipboard that was kept whole raises no report.
    EXPECT_EQ(reports, 0);
    PasteboardSnapshot partial{{{"text/plain", "caption"}}};
    partial.incomplete = true;
    pasteboard.restore(partial);
    injector->insertViaPaste("dictated", true, false);
    clock.runUntilIdle();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(pasteboard.text(), QString("caption"));
}

// A paste that cannot be delivered (no way to type into the focused window, or keys the desktop
// did not take) must not lose the dictation: the text stays on the clipboard even with restore on,
// no Return follows, and the caller hears why.
TEST_F(TextInjectorTest, UndeliveredPasteLeavesTheTextOnTheClipboardAndSaysWhy) {
    // The two ways to fail differ in the record: a refused keystroke leaves no post, while one
    // that was sent but not taken leaves exactly the paste.
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "posted, not taken" : "not posted");
        // These locals hide the fixture's members, so each pass starts with an empty list of posts
        // and only its own kind of failure. The clock and pasteboard remain shared.
        FakeKeyInjector keys{&clock};
        (posted ? keys.undelivered : keys.failure) = "no way to type here";
        auto injector = std::make_unique<TextInjector>(pasteboard, keys, selection, clock);
        QStringList failures;
        QObject::connect(injector.get(), &TextInjector::pasteFailed,
                         [&](const QString& why) { failures << why; });
        pasteboard.setText("user");
        injector->insertViaPaste("dictated", true, true);
        clock.runUntilIdle();
        EXPECT_EQ(keys.posts().size(), posted ? 1u : 0u) << "the paste only, no Return";
        EXPECT_EQ(pasteboard.text(), QString("dictated"));
        EXPECT_EQ(failures, QStringList{"no way to type here"});

        // Deleting reports through a signal of its own, with the same reason text as the paste.
        QStringList deleteFailures;
        QObject::connect(injector.get(), &TextInjector::deleteFailed,
                         [&](const QString& why) { deleteFailures << why; });
        injector->deleteBackward(3);
        clock.runUntilIdle();
        EXPECT_EQ(deleteFailures, QStringList{"no way to type here"});
    }
}

TEST_F(TextInjectorTest, HeldModifiersDelayThePasteAndEverythingAfterIt) {
    keys.modifierHold = 300ms;
    pasteboard.setText("user");
    injector->insertViaPaste("dictated", true, true);
    clock.runUntilIdle();
    // The 300 ms hold moves the paste from 50 to 350 ms. Return keeps its 350 ms distance and
    // lands at 700 ms, so the later delays count from the actual post and not from the call.
    EXPECT_EQ(keys.posts(), (std::vector<Post>{{Key::Paste, 1, 350ms}, {Key::Return, 1, 700ms}}));
    EXPECT_EQ(pasteboard.text(), QString("user"));
    EXPECT_EQ(clock.now(), 1100ms) << "the restore still follows the last keystroke by 400 ms";
}

TEST_F(TextInjectorTest, DestroyedInjectorPostsNothingMore) {
    injector->insertViaPaste("dictated", true, true);
    // Destroyed during the first 50 ms delay, with the paste still pending. Running the clock
    // afterwards would expose a continuation that outlived its injector.
    injector.reset();
    clock.runUntilIdle();
    EXPECT_TRUE(keys.posts().empty());
}

TEST_F(TextInjectorTest, AccessibleSelectionIsUsedWithoutCopying) {
    selection.answer = QString("picked");
    pasteboard.setText("user");
    const int writes = pasteboard.writeCount();
    std::optional<QString> result;
    auto run = collect(injector->captureSelection(), &result);
    // The clock has not moved, so the answer came without any waiting.
    EXPECT_EQ(result, QString("picked"));
    EXPECT_TRUE(keys.posts().empty());
    EXPECT_EQ(pasteboard.writeCount(), writes);
    EXPECT_EQ(clock.requested().size(), 0u);
}

// One capture and its expected text. An empty accessible answer counts as no answer and leads to
// the copy chord, just like a missing one.
struct CaptureCase {
    const char* name;
    std::optional<QString> accessible; // what the accessibility reader says
    std::optional<QString> appCopies;  // what the focused app puts on the clipboard for the copy chord
    bool cancelled;
    QString expected;
};

void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyFallback : public TextInjectorTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CopyFallback, ReadsTheCopyAndGivesTheClipboardBack) {
    const CaptureCase& c = GetParam();
    selection.answer = c.accessible;
    const PasteboardSnapshot userImage{
        {{"image/png", QByteArray("png-bytes")}, {"text/uri-list", "file:///a"}}};
    pasteboard.restore(userImage);
    // Plays the focused application: it answers the copy chord at the moment it is posted, or
    // leaves the clipboard alone when nothing is selected.
    keys.onPost = [&](Key key) {
        if (key == Key::Copy && c.appCopies)
            pasteboard.setText(*c.appCopies);
    };

    std::optional<QString> result;
    // The cancelled case answers true from the start, yet the chord is still posted and the full
    // wait still passes. Cancelling only empties the result, and the user's clipboard comes back
    // all the same.
    auto run = collect(injector->captureSelection([&] { return c.cancelled; }), &result);
    clock.advance(219ms);
    EXPECT_FALSE(result.has_value()) << "the copy gets its full 220 ms";
    clock.advance(1ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(keys.posts(), (std::vector<Post>{{Key::Copy, 1, 0ms}}));
    // Compares whole snapshots, since the image and file list would not show up in a comparison of
    // text.
    EXPECT_EQ(pasteboard.snapshot(), userImage) << "every format the user had is back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFallback,
    ::testing::Values(CaptureCase{"CopiedSelection", std::nullopt, QString("copied"), false, "copied"},
                      CaptureCase{"EmptyAccessibleAnswer", QString(""), QString("copied"), false, "copied"},
                      CaptureCase{"NothingSelected", std::nullopt, std::nullopt, false, ""},
                      CaptureCase{"Cancelled", std::nullopt, QString("copied"), true, ""}),
    caseName<CaptureCase>);

TEST_F(TextInjectorTest, CopyFallbackWithEmptyClipboardLeavesItEmpty) {
    keys.onPost = [&](Key key) {
        if (key == Key::Copy)
            pasteboard.setText("copied");
    };
    std::optional<QString> result;
    auto run = collect(injector->captureSelection(), &result);
    clock.runUntilIdle();
    EXPECT_EQ(result, QString("copied"));
    // Here giving the clipboard back means emptying it, unlike an insertion, which leaves its text
    // when there was nothing before.
    EXPECT_TRUE(pasteboard.snapshot().isEmpty());
}

TEST_F(TextInjectorTest, NoCopyChordMeansNothingSelectedAndNoKeystroke) {
    keys.hasCopyChord = false; // xterm: a copy chord would reach the program as ^C
    pasteboard.setText("user");
    const int writes = pasteboard.writeCount();
    std::optional<QString> result;
    auto run = collect(injector->captureSelection(), &result);
    clock.runUntilIdle();
    // An empty string, not an empty optional: the capture finished and found nothing.
    EXPECT_EQ(result, QString(""));
    EXPECT_TRUE(keys.posts().empty());
    EXPECT_EQ(pasteboard.writeCount(), writes);
    EXPECT_EQ(pasteboard.text(), QString("user"));
}

TEST_F(TextInjectorTest, DeleteBackwardPostsExactlyCount) {
    injector->deleteBackward(0);
    injector->deleteBackward(-3);
    EXPECT_TRUE(keys.posts().empty());
    injector->deleteBackward(12);
    // The twelve presses go out as one post with a count, at once because no modifier is held.
    EXPECT_EQ(keys.posts(), (std::vector<Post>{{Key::Backspace, 12, 0ms}}));
    // One wait covers the whole run of presses, and the calls with 0 and -3 did not wait at all.
    EXPECT_EQ(keys.modifierWaits(), 1);
}

} // namespace
} // namespace kelvo
