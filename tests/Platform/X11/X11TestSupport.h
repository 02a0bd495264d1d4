#pragma once

#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <functional>
#include <vector>

namespace kelvo::test {

// True when a display is there to test against; system tests skip otherwise.
bool haveDisplay();

// Runs a command-line tool (xdotool, xclip…) and returns its standard output; fails the test when it
// cannot start or exits with an error.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {});
// The same, returning the raw bytes of the output.
QByteArray runToolRaw(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// Lets the Qt event loop run for a while.
void pump(int milliseconds);

// Runs the event loop until `condition` holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 3000);

// A plain top-level window of a separate X client that records the keys it receives, standing in for
// "the focused application".
class KeyRecordingWindow {
public:
    KeyRecordingWindow();
    ~KeyRecordingWindow();
    KeyRecordingWindow(const KeyRecordingWindow&) = delete;
    KeyRecordingWindow& operator=(const KeyRecordingWindow&) = delete;

    xcb_window_t id() const { return m_window; }
    xcb_connection_t* connection() const { return m_connection; }
    // Maps the window and gives it the input focus (and makes it the active window for the WM).
    void focus();
    // Key codes of the key presses received so far.
    std::vector<xcb_keycode_t> pressedKeys();

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    std::vector<xcb_keycode_t> m_pressed;
};

} // namespace kelvo::test
