#include "X11TestSupport.h"

#include "support/EventLoopWait.h"
#include "support/WindowManagerWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvo::test {

namespace {

// A GUI application on the real display when there is one (clipboard, windows), offscreen otherwise
// so the cases can still report that they were skipped.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", haveDisplay() ? "xcb" : "offscreen");
        // Without a session bus, D-Bus clients would launch one tied to the test display and leave
        // it running; point them at nothing instead.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvo-test-bus");
        static int argc = 1;
        static char name[] = "kelvo-x11-system-test";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input) {
    return QString::fromUtf8(runToolRaw(program, arguments, input));
}

QByteArray runToolRaw(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    // Keep the event loop turning: the tool may ask this process for clipboard contents.
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " timed out";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
    return waitFor(condition, milliseconds);
}

KeyRecordingWindow::KeyRecordingWindow() {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char wmClass[] = "kelvo-test\0KelvoTestWindow";
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof(wmClass), wmClass);
    xcb_flush(m_connection);
}

KeyRecordingWindow::~KeyRecordingWindow() {
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

void KeyRecordingWindow::focus() {
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
    if (!test::waitUntilManaged(QString::number(m_window)))
        ADD_FAILURE() << "the window manager did not take the test window on";
    runTool("xdotool", {"windowactivate", "--sync", QString::number(m_window)});
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    pump(100);
}

std::vector<xcb_keycode_t> KeyRecordingWindow::pressedKeys() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            m_pressed.push_back(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
        std::free(event);
    }
    return m_pressed;
}

} // namespace kelvo::test
