// glib names a struct member "signals", which Qt defines as a keyword: include it first.
#undef signals
#include "Platform/X11/AtspiSelectionReader.h"

#include "Platform/X11/AtspiLogFilter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLoggingCategory>

#include <atspi/atspi.h>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcAtspi, "com.brisklander.kelvo.accessibility")
constexpr int kTimeoutMs = 250;
} // namespace

bool AtspiSelectionReader::busReachable() {
    // An address given in the environment is accepted without asking any bus.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    // Without an explicit address, the session bus is expected at the socket "bus" in the runtime
    // directory. Returning here keeps sessionBus() below from being called when neither exists.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus)))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Blocks the caller for at most 250 * 4 = 1000 ms. An error reply, a missing argument or an
    // empty address all count as unreachable.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs * 4);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toString().isEmpty();
}

// Holds one reference on the object that last reported gaining focus, or null before the first
// report. The struct's address is the listener's user data, so it must not move.
struct AtspiSelectionReader::State {
    bool available = false;
    AtspiEventListener* listener = nullptr;
    AtspiAccessible* focused = nullptr;

    // Owns `event` (a copy made for this listener).
    static void onFocus(AtspiEvent* event, void* data) {
        auto* state = static_cast<State*>(data);
        // Losing focus (detail1 is 0) is ignored, so the previous object stays stored until
        // another one reports. That is why selectedText() compares process ids.
        if (event->source && event->detail1 == 1) {
            // The event keeps its own reference to the source until it is freed below, so the
            // object survives this release even when the same one is focused again.
            if (state->focused)
                g_object_unref(state->focused);
            state->focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

AtspiSelectionReader::AtspiSelectionReader() : m_state(std::make_unique<State>()) {
    // libatspi ends the process when it cannot reach the accessibility bus, and without a session
    // bus libdbus would launch a private one nobody talks to. So only go on when the desktop session
    // runs a session bus and that bus hands out the accessibility bus address.
    if (!busReachable()) {
        qCInfo(lcAtspi) << "No accessibility bus; selections are read without it";
        return;
    }
    // 1 means libatspi was already initialised in this process, which is as good as 0.
    const int init = atspi_init();
    if (init != 0 && init != 1) {
        qCInfo(lcAtspi) << "Accessibility bus unavailable; selections are read without it";
        return;
    }
    AtspiLogFilter::install();
    // Calls into an application are given up after 250 ms; the second value, 1000 ms, is the grace
    // period for applications that have just started.
    atspi_set_timeout(kTimeoutMs, kTimeoutMs * 4);
    m_state->listener = atspi_event_listener_new(&State::onFocus, m_state.get(), nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(m_state->listener, "object:state-changed:focused", &error)) {
        qCInfo(lcAtspi) << "Cannot follow focus on the accessibility bus:" << (error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    // Set last, so every early return above leaves selectedText() answering nothing.
    m_state->available = true;
}

AtspiSelectionReader::~AtspiSelectionReader() {
    // The listener goes before the focused object, so that no callback can store a new reference
    // while the state is being torn down.
    if (m_state->listener) {
        atspi_event_listener_deregister(m_state->listener, "object:state-changed:focused", nullptr);
        g_object_unref(m_state->listener);
    }
    if (m_state->focused)
        g_object_unref(m_state->focused);
}

bool AtspiSelectionReader::isAvailable() const {
    return m_state->available;
}

std::optional<QString> AtspiSelectionReader::selectedText(qint64 pid) const {
    AtspiAccessible* focused = m_state->focused;
    if (!m_state->available || !focused)
        return std::nullopt;
    GError* error = nullptr;
    // The stored object may belong to an application that is no longer in front. A pid of 0 or
    // less skips the comparison; a failed lookup counts as a mismatch.
    if (pid > 0) {
        const guint owner = atspi_accessible_get_process_id(focused, &error);
        if (error || owner != pid) {
            g_clear_error(&error);
            return std::nullopt; // focus moved to an application that does not report it
        }
    }
    // Objects that do not implement the text interface, such as a plain button, give null here.
    // Otherwise the reference is released at the end, so no step in between may return early.
    AtspiText* text = atspi_accessible_get_text_iface(focused);
    if (!text)
        return std::nullopt;
    std::optional<QString> result;
    // Just the first selection (index 0) is read. An error in any of the nested calls stays in the
    // shared variable and is handled once, below.
    if (atspi_text_get_n_selections(text, &error) > 0 && !error) {
        if (AtspiRange* range = atspi_text_get_selection(text, 0, &error)) {
            // Offsets count characters and the end is exclusive: 3 to 8 reads five characters,
            // while 5 to 5 is a bare caret and gives no result.
            if (!error && range->end_offset > range->start_offset) {
                if (gchar* selected =
                        atspi_text_get_text(text, range->start_offset, range->end_offset, &error)) {
                    if (!error)
                        result = QString::fromUtf8(selected);
                    g_free(selected);
                }
            }
            g_free(range);
        }
    }
    // Discards whatever was read, so the caller gets either a complete selection or nothing.
    if (error) {
        qCDebug(lcAtspi) << "Reading the selection over the accessibility bus failed:" << error->message;
        g_clear_error(&error);
        result.reset();
    }
    g_object_unref(text);
    return result;
}

} // namespace kelvo
