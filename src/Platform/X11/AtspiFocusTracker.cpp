// glib names a struct member "signals", which Qt defines as a keyword: include it first.
#undef signals
#include "Platform/X11/AtspiFocusTracker.h"

#include "Platform/X11/AtspiLogFilter.h"
#include "Platform/X11/AtspiSelectionReader.h"

#include <QLoggingCategory>

#include <atspi/atspi.h>

#include <cstring>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcAtspiFocus, "com.brisklander.kelvo.accessibility")

const char* const kEvents[] = {"object:state-changed:focused", "object:state-changed:active",
                               "window:activate", "window:deactivate"};

// The application an event's source belongs to, by its name on the accessibility bus.
QString applicationOf(AtspiAccessible* source) {
    // Both pointers come back owned by this function: the name is released with g_free, the
    // application with g_object_unref. If either lookup yields nothing, the returned name is
    // empty.
    GError* error = nullptr;
    AtspiAccessible* application = atspi_accessible_get_application(source, &error);
    QString name;
    if (application) {
        if (gchar* text = atspi_accessible_get_name(application, &error)) {
            name = QString::fromUtf8(text);
            g_free(text);
        }
        g_object_unref(application);
    }
    g_clear_error(&error);
    return name;
}
} // namespace

// The listener gets the raw address of this struct as its user data, so it has to stay at one
// address for as long as events can arrive. The unique_ptr in the tracker provides that.
struct AtspiFocusTracker::State {
    bool available = false;
    AtspiEventListener* listener = nullptr;
    FocusedAccessible focus;

    static void onEvent(AtspiEvent* event, void* data) {
        auto* state = static_cast<State*>(data);
        if (event->source && event->type) {
            const QString application = applicationOf(event->source);
            if (std::strcmp(event->type, "object:state-changed:focused") == 0) {
                // The bus sends this event for gaining focus (detail1 is 1) and for losing it (0).
                // Losses are skipped: the next gain overwrites the stored focus, and window
                // deactivation is what makes it unknown.
                if (event->detail1 == 1) {
                    GError* error = nullptr;
                    const AtspiRole role = atspi_accessible_get_role(event->source, &error);
                    g_clear_error(&error);
                    state->focus.focused(application, role == ATSPI_ROLE_TERMINAL);
                    qCDebug(lcAtspiFocus).noquote()
                        << "Focus in" << application << (role == ATSPI_ROLE_TERMINAL ? "(a terminal)" : "");
                }
            } else if (std::strcmp(event->type, "window:activate") == 0 ||
                       (std::strcmp(event->type, "object:state-changed:active") == 0 &&
                        event->detail1 == 1)) {
                // A window change can be announced by both event names, and both lead to the same
                // call. Repeating that call with the same application changes nothing further.
                state->focus.windowActivated(application);
            } else if (std::strcmp(event->type, "window:deactivate") == 0 ||
                       (std::strcmp(event->type, "object:state-changed:active") == 0 &&
                        event->detail1 == 0)) {
                state->focus.windowDeactivated(application);
            }
        }
        // The callback owns its copy of the event, so this has to run for ignored events too, and
        // after the last use of event->source.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

AtspiFocusTracker::AtspiFocusTracker() : m_state(std::make_unique<State>()) {
    if (!AtspiSelectionReader::busReachable()) {
        qCInfo(lcAtspiFocus) << "No accessibility bus; the focused app's kind is not known";
        return;
    }
    // 0 means libatspi was started by this call, 1 that it was already running, as when an
    // AtspiSelectionReader exists in the same process. Other values are failures.
    const int init = atspi_init();
    if (init != 0 && init != 1)
        return;
    AtspiLogFilter::install();
    m_state->listener = atspi_event_listener_new(&State::onEvent, m_state.get(), nullptr);
    for (const char* type : kEvents) {
        GError* error = nullptr;
        // One refused event type leaves the tracker unavailable, since missing a deactivation
        // would keep a stale focus alive. The listener itself stays and is released by the
        // destructor.
        if (!atspi_event_listener_register(m_state->listener, type, &error)) {
            qCInfo(lcAtspiFocus) << "Cannot follow" << type
                                 << "on the accessibility bus:" << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
    }
    m_state->available = true;
}

AtspiFocusTracker::~AtspiFocusTracker() {
    // It is null when the constructor returned before creating it. Deregistering comes first
    // because the callback writes into m_state, which is destroyed right after this body.
    if (m_state->listener) {
        for (const char* type : kEvents)
            atspi_event_listener_deregister(m_state->listener, type, nullptr);
        g_object_unref(m_state->listener);
    }
}

bool AtspiFocusTracker::isAvailable() const {
    return m_state->available;
}

std::optional<ClipboardChords::Family> AtspiFocusTracker::family() const {
    return m_state->focus.family();
}

} // namespace kelvo
