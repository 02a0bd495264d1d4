/*
 * Runs text insertion against a real X display: text goes onto the clipboard, key presses are sent
 * to the focused window, and the user's earlier clipboard must come back. The fixture joins a
 * pasteboard and a key injector into a TextInjector, with a fake in place of the selection reader.
 * The other side is played by xclip, xdotool, xterm, a Qt line edit and windows that record their
 * key presses. Effects arrive asynchronously, so the cases poll with waitUntil. Clipboard, focus
 * and held keys belong to the whole display, so another program using it meanwhile can disturb a
 * case.
 */
#include "Injection/QtSleeper.h"
#include "Injection/TextInjector.h"
#include "Injection/fakes/FakeSelectionReader.h"
#include "Platform/Desktop/QtPasteboard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11KeyInjector.h"
#include "Platform/X11/X11WindowProperties.h"
#include "X11DisplayTest.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::pump;
using test::runTool;
using test::waitUntil;

// Lets an ordinary test body start a coroutine and poll for its result: the optional stays empty
// until the task has finished. The coroutine writes through the pointer later, so the target must
// outlive the task.
QCoro::Task<void> collect(QCoro::Task<QString> task, std::optional<QString>* out) {
    *out = co_await task;
}

// The same for a task without a value. The flag turns true only after the task has run to its end,
// so false shows that it is still waiting.
QCoro::Task<void> markDone(QCoro::Task<void> task, bool* done) {
    co_await task;
    *done = true;
}

class X11InjectionSystemTest : public test::X11DisplayTest {
protected:
    void SetUp() override {
        X11DisplayTest::SetUp();
        // A skip or a failed assertion in the base only leaves the base's own SetUp. Without this
        // check the code below would go on with a null connection.
        if (!displayReady())
            return;
        pasteboard = std::make_unique<QtPasteboard>();
        keys = std::make_unique<X11KeyInjector>(connection.get(), &sleeper);
        injector = std::make_unique<TextInjector>(*pasteboard, *keys, selection, sleeper);
    }

    // Asks from a separate process, so the text has to be served across the X server and cannot be
    // answered from this process's own state.
    std::optional<QString> clipboardSeenByOthers() {
        return runTool("xclip", {"-selection", "clipboard", "-o"});
    }

    // Compares the class half of WM_CLASS, not the instance: a plain xterm is "XTerm" here. No
    // active window counts as not yet, and the result is false once the time is up.
    bool waitForActiveClass(const QString& className, int milliseconds = 5000) {
        X11WindowProperties properties(*connection);
        return waitUntil(
            [&] {
                const auto active = properties.activeWindow();
                return active && properties.windowClass(*active).className == className;
            },
            milliseconds);
    }

    // Members are destroyed in reverse order, so the injector goes before the objects it was
    // given. The connection sits in the base class and outlives the key injector, which got a raw
    // pointer to it.
    QtSleeper sleeper;
    FakeSelectionReader selection;
    std::unique_ptr<QtPasteboard> pasteboard;
    std::unique_ptr<X11KeyInjector> keys;
    std::unique_ptr<TextInjector> injector;
};

TEST_F(X11InjectionSystemTest, ClipboardRoundTripWithOtherClients) {
    // Read before xclip runs, so that the change cannot slip in ahead of the comparison.
    const qint64 before = pasteboard->changeCount();
    runTool("xclip", {"-selection", "clipboard", "-i"}, "from xclip");
    ASSERT_TRUE(waitUntil([&] { return pasteboard->changeCount() != before; }))
        << "another client taking the clipboard bumps the counter";
    EXPECT_EQ(pasteboard->text(), QString("from xclip"));

    pasteboard->setText("from voxtrel");
    EXPECT_EQ(clipboardSeenByOthers(), QString("from voxtrel"));

    // Non-text contents survive a snapshot and restore, byte for byte.
    const QByteArray png("\x89PNG\r\n\x1a\nnot-really-an-image", 27);
    runTool("xclip", {"-selection", "clipboard", "-t", "image/png", "-i"}, png);
    // The image offers no text, so text() turning empty shows that it has taken over. A snapshot
    // taken earlier would save "from voxtrel" instead.
    ASSERT_TRUE(waitUntil([&] { return !pasteboard->text().has_value(); }));
    const PasteboardSnapshot saved = pasteboard->snapshot();
    // Replacing the image first proves that the final read is served by restore and not by the
    // xclip that offered it originally.
    pasteboard->setText("temporary");
    pasteboard->restore(saved);
    EXPECT_EQ(test::runToolRaw("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"}), png);
}

TEST_F(X11InjectionSystemTest, ThePasteTextCarriesTheSecretHintUntilAnotherClientTakesTheClipboard) {
    pasteboard->setTransientText("dictated");
    EXPECT_TRUE(pasteboard->ownsContents());
    EXPECT_EQ(clipboardSeenByOthers(), QString("dictated"));
    // TARGETS is the selection's own list of offered formats. xclip prints one per line, so
    // splitting compares whole names.
    const QString targets = runTool("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.split('\n').contains("x-kde-passwordManagerHint")) << targets.toStdString();
    EXPECT_EQ(runTool("xclip", {"-selection", "clipboard", "-t", "x-kde-passwordManagerHint", "-o"}),
              QString("secret"));
    runTool("xclip", {"-selection", "clipboard", "-i"}, "from xclip");
    EXPECT_TRUE(waitUntil([&] { return !pasteboard->ownsContents(); })) << "another owner took it";
}

TEST_F(X11InjectionSystemTest, AClipboardPastTheLimitIsNotKept) {
    // One byte over is the smallest size that must be refused.
    const QByteArray huge(PasteboardSnapshot::maxBytes + 1, 'x');
    runTool("xclip", {"-selection", "clipboard", "-t", "image/png", "-i"}, huge);
    // Handing 64 MB to xclip and the X server's note of the new owner take seconds on a loaded
    // machine; the wait ends as soon as the clipboard has changed hands.
    ASSERT_TRUE(waitUntil([&] { return !pasteboard->ownsContents() && !pasteboard->text(); }, 30000));
    const PasteboardSnapshot saved = pasteboard->snapshot();
    EXPECT_TRUE(saved.incomplete);
    EXPECT_LE(saved.byteCount(), PasteboardSnapshot::maxBytes);
    // Other formats may still have been saved, so the check is that the image is absent, not that
    // the snapshot is empty.
    for (const auto& entry : saved.entries)
        EXPECT_NE(entry.mimeType, QString("image/png"));
}

TEST_F(X11InjectionSystemTest, PastesIntoXtermAndRestoresTheClipboard) {
    QTemporaryDir dir;
    const QString out = dir.filePath("received.txt");
    QProcess xterm;
    // The shell takes one line and writes it without a newline; the empty IFS and -r keep spaces
    // and backslashes as they were typed.
    xterm.start("xterm",
                {"-e", "sh", "-c", QString("IFS= read -r line; printf %s \"$line\" > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(waitForActiveClass("XTerm")) << "xterm did not become the active window";
    // An active window does not yet mean that the shell inside is reading, so it gets a moment to
    // start.
    pump(300);
    EXPECT_EQ(keys->focusedFamily(), ClipboardChords::Family::primaryPasteTerminal);

    pasteboard->setText("the user's text");
    // The shell's read ends only at a newline, which the text does not contain, so the injector
    // has to send the line end as well.
    injector->insertViaPaste("dictated into xterm", true, true);
    // The shell creates the file before printf fills it, so existence alone would be too early.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out) && QFile(out).size() > 0; }, 5000));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "dictated into xterm");

    ASSERT_TRUE(waitUntil([&] { return pasteboard->text() == QString("the user's text"); }, 3000));
    EXPECT_EQ(clipboardSeenByOthers(), QString("the user's text"));
    xterm.waitForFinished(3000);
}

// A terminal started under a class of its own is still recognised by the program behind its
// window (_NET_WM_PID).
TEST_F(X11InjectionSystemTest, ARenamedXtermIsRecognisedByItsProcess) {
    QProcess xterm;
    // Both window names are changed, which leaves the process as the clue. The sleep keeps the
    // window open during the checks.
    xterm.start("xterm", {"-class", "Notes", "-name", "notes", "-e", "sleep", "30"});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(waitForActiveClass("Notes")) << "xterm did not become the active window";
    // The X server says so before the app's own view of the active window has followed.
    EXPECT_TRUE(waitUntil(
        [&] { return keys->focusedFamily() == ClipboardChords::Family::primaryPasteTerminal; }, 3000))
        << "the renamed xterm was not recognised as a terminal";
    xterm.kill();
    xterm.waitForFinished(3000);
}

TEST_F(X11InjectionSystemTest, PastesAndCopiesInARegularWindow) {
    QLineEdit field;
    field.setWindowTitle("kelvo paste target");
    field.resize(400, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus() && QApplication::activeWindow() == &field; }));
    EXPECT_EQ(keys->focusedFamily(), ClipboardChords::Family::regular);

    pasteboard->setText("before");
    injector->insertViaPaste("hello there", true, false);
    ASSERT_TRUE(waitUntil([&] { return field.text() == "hello there"; }));
    // The clipboard comes back some time after the paste. Waiting here makes the capture below
    // start from "before" and not from the dictated text.
    ASSERT_TRUE(waitUntil([&] { return pasteboard->text() == QString("before"); }));

    // Reading the selection: no accessibility answer, so the copy chord is used and the clipboard
    // is given back afterwards.
    field.setSelection(6, 5);
    std::optional<QString> captured;
    auto run = collect(injector->captureSelection(), &captured);
    ASSERT_TRUE(waitUntil([&] { return captured.has_value(); }));
    // "hello " fills positions 0 to 5, so five characters from position 6 are "there".
    EXPECT_EQ(*captured, "there");
    EXPECT_EQ(pasteboard->text(), QString("before"));

    // With "there" still selected, the first deletion would remove the whole word. From the end
    // without a selection, six deletions take "there" and the space, leaving "hello".
    field.deselect();
    field.end(false);
    injector->deleteBackward(6);
    ASSERT_TRUE(waitUntil([&] { return field.text() == "hello"; }));
}

TEST_F(X11InjectionSystemTest, TerminalsGetTheShiftedChords) {
    test::KeyRecordingWindow terminal;
    const QByteArray id("org.gnome.Terminal");
    // Atoms are shared by all clients of an X server, so those looked up on the fixture's
    // connection are valid on this window's. Format 8 makes the length a count of bytes.
    xcb_change_property(terminal.connection(), XCB_PROP_MODE_REPLACE, terminal.id(),
                        connection->atom("_GTK_APPLICATION_ID"), connection->atom("UTF8_STRING"), 8,
                        uint32_t(id.size()), id.constData());
    terminal.focus();
    // Key presses go to whichever window has the focus, so nothing is sent until this one is seen
    // as the focused terminal.
    ASSERT_TRUE(waitUntil([&] { return keys->focusedFamily() == ClipboardChords::Family::terminal; }));
    keys->postPaste();
    EXPECT_TRUE(keys->postCopy());
    // Control_L, Shift_L, V, then Control_L, Shift_L, C on the standard keymap.
    const std::vector<xcb_keycode_t> expected{37, 50, 55, 37, 50, 54};
    ASSERT_TRUE(waitUntil([&] { return terminal.pressedKeys().size() >= expected.size(); }));
    EXPECT_EQ(terminal.pressedKeys(), expected);
}

TEST_F(X11InjectionSystemTest, XtermGetsNoCopyChordAndKeepsItsPrimarySelection) {
    test::KeyRecordingWindow xterm;
    // WM_CLASS is two strings, instance then class, each ended by a null byte: 5 + 1 + 5 + 1 = 12.
    // The length is spelled out because the array would otherwise stop at the first null.
    const QByteArray windowClass("xterm\0XTerm\0", 12);
    xcb_change_property(xterm.connection(), XCB_PROP_MODE_REPLACE, xterm.id(), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(windowClass.size()), windowClass.constData());
    xterm.focus();
    ASSERT_TRUE(
        waitUntil([&] { return keys->focusedFamily() == ClipboardChords::Family::primaryPasteTerminal; }));

    // No copy chord: anything would reach the program inside as ^C.
    EXPECT_FALSE(keys->postCopy());

    // The user has a selection somewhere; a dictation pastes with Shift+Insert through PRIMARY …
    runTool("xclip", {"-selection", "primary", "-i"}, "the user's selection");
    // Gives xclip time to take PRIMARY, so that there is a user's selection to put back.
    pump(200);
    pasteboard->setText("dictated words");
    keys->postPaste();
    // Shift+Insert makes xterm read PRIMARY and not the clipboard, so postPaste must have put the
    // clipboard's text there by the time it returns.
    EXPECT_EQ(runTool("xclip", {"-selection", "primary", "-o"}), QString("dictated words"));
    // Shift_L, Insert on the standard keymap.
    ASSERT_TRUE(waitUntil([&] { return xterm.pressedKeys().size() >= 2; }));
    EXPECT_EQ(xterm.pressedKeys(), (std::vector<xcb_keycode_t>{50, 118}));
    // … and the selection comes back afterwards, like the clipboard.
    EXPECT_TRUE(waitUntil(
        [&] {
            return runTool("xclip", {"-selection", "primary", "-o"}) == QString("the user's selection");
        },
        3000));
}

TEST_F(X11InjectionSystemTest, WaitsForHeldModifiersToBeReleased) {
    // The key stays down on the X server after xdotool exits, until the matching keyup.
    runTool("xdotool", {"keydown", "alt"});
    bool done = false;
    auto run = markDone(keys->waitForModifierRelease(), &done);
    pump(300);
    // An expectation, not an assertion: a failure here must not end the case before the keyup, or
    // Alt would stay held for whatever runs next on the display.
    EXPECT_FALSE(done) << "Alt is still held";
    runTool("xdotool", {"keyup", "alt"});
    EXPECT_TRUE(waitUntil([&] { return done; }, 1000));
}

} // namespace
} // namespace kelvo
