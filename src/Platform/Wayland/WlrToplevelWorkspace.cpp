/*
 * Keeps a list of the compositor's toplevel windows and answers from it which application is in
 * front and which are running. Window events fill pending fields that become current at `done`,
 * and the queries read only the current ones. Each `done` that touches activation leads to
 * activeChanged(), which compares the front application with the last one seen and emits
 * applicationActivated when a different one has come forward. The connection is held as a raw
 * pointer that the destructor still uses, so it must outlive the workspace.
 */
#include "Platform/Wayland/WlrToplevelWorkspace.h"

#include "Platform/Desktop/ApplicationIdentity.h"
#include "Platform/Wayland/WaylandConnection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace kelvo {

// The handle's listener gets this record's address as its data, and `owner` leads from there back
// to the workspace. Queries must not read the pending fields, which may hold half of an update.
struct WlrToplevelWorkspace::Toplevel {
    WlrToplevelWorkspace* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // What the compositor has sent since the last `done`, and what was current at it.
    QString pendingAppID;
    bool pendingActivated = false;
    QString appID;
    bool activated = false;
};

namespace {

using Toplevel = WlrToplevelWorkspace::Toplevel;

// Events of no interest still need a function: libwayland aborts the client when an event arrives
// for an empty listener slot.
void onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

void onAppID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appID) {
    static_cast<Toplevel*>(data)->pendingAppID = QString::fromUtf8(appID);
}

// Each state event lists all the states that hold now, so a list without ACTIVATED means the
// window lost activation.
void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool activated = false;
    const auto* begin = static_cast<const quint32*>(states->data);
    // wl_array counts bytes, so a size of 8 means two states; a size of 0 makes begin equal end
    // and the window inactive.
    const auto* end = begin + states->size / sizeof(quint32);
    for (const quint32* state = begin; state != end; ++state)
        activated = activated || *state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    static_cast<Toplevel*>(data)->pendingActivated = activated;
}

} // namespace

// Friends of the workspace through the nested type: the listeners reach its private handlers.
struct WlrToplevelListeners {
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*);
};

namespace {

// The slots are matched by position to the protocol's event order. onOutput stands twice because
// entering and leaving an output have the same signature.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    onTitle,
    onAppID,
    onOutput,
    onOutput,
    onState,
    &WlrToplevelListeners::done,
    &WlrToplevelListeners::closed,
    onParent,
};

} // namespace

WlrToplevelWorkspace::WlrToplevelWorkspace(WaylandConnection* connection, const DesktopEntryIndex& entries,
                                           QObject* parent)
    : Workspace(parent), m_connection(connection), m_entries(entries) {
    // A null connection and a missing protocol both leave m_manager null, so one check handles
    // both.
    if (m_connection)
        m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            m_connection->bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (!m_manager) {
        m_unavailable = QStringLiteral("This compositor doesn’t tell apps which window is in front "
                                       "(no wlr foreign-toplevel support).");
        return;
    }
    // Static because libwayland keeps a pointer to the table instead of copying it. The lambdas
    // capture nothing, so the workspace comes in through `data`.
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener = {
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* self = static_cast<WlrToplevelWorkspace*>(data);
            Toplevel& toplevel = self->m_toplevels.emplace_back();
            toplevel.owner = self;
            toplevel.handle = handle;
            // The listener is attached inside this callback, before the new handle's own events
            // are dispatched; they carry the app id and state.
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, &toplevel);
        },
        [](void* data, zwlr_foreign_toplevel_manager_v1* manager) {
            auto* self = static_cast<WlrToplevelWorkspace*>(data);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            // Null tells the destructor that there is no manager left to stop.
            self->m_manager = nullptr;
            self->m_unavailable =
                QStringLiteral("The compositor stopped telling apps which window is in front.");
        },
    };
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &managerListener, this);
    // The current toplevels arrive at once; read them so the first answers are real.
    m_connection->roundtrip();
    // Gives activeChanged() its starting point, so a later `done` with the same application in
    // front emits nothing.
    m_lastActive = frontmostApplication();
    connect(m_connection, &WaylandConnection::connectionLost, this, [this](const QString& reason) {
        m_unavailable = reason;
        m_toplevels.clear();
    });
}

WlrToplevelWorkspace::~WlrToplevelWorkspace() {
    // No requests can be sent on a broken connection, so the clean-up is skipped.
    if (!m_connection || m_connection->broken())
        return;
    for (Toplevel& toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
    m_connection->flush();
}

void WlrToplevelListeners::done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->appID = toplevel->pendingAppID;
    const bool wasActivated = toplevel->activated;
    toplevel->activated = toplevel->pendingActivated;
    // Losing activation matters too. If the new window's `done` comes while an earlier-listed
    // window is still marked active, the search finds the old one; only the old window's own
    // `done` then reveals the change. An active window that stays active is checked because its
    // app id may differ.
    if (toplevel->activated != wasActivated || toplevel->activated)
        toplevel->owner->activeChanged();
}

void WlrToplevelListeners::closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* toplevel = static_cast<Toplevel*>(data);
    WlrToplevelWorkspace* owner = toplevel->owner;
    // Goes before the record is freed, so no later event can be delivered to a dangling pointer.
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    owner->toplevelClosed(*toplevel);
}

void WlrToplevelWorkspace::toplevelClosed(Toplevel& toplevel) {
    // Matches by address, since several windows can share an app id. `toplevel` is dangling after
    // this.
    m_toplevels.remove_if([&](const Toplevel& t) { return &t == &toplevel; });
}

RunningApplication WlrToplevelWorkspace::applicationOf(const QString& appID) const {
    // The app id plays the part of an X11 window's application id; a desktop entry gives its name.
    return ApplicationIdentity::resolve(WindowIdentity{appID, {}, appID, appID}, m_entries);
}

std::optional<RunningApplication> WlrToplevelWorkspace::frontmostApplication() const {
    const auto active =
        std::find_if(m_toplevels.begin(), m_toplevels.end(), [](const Toplevel& t) { return t.activated; });
    if (active == m_toplevels.end() || active->appID.isEmpty())
        return std::nullopt;
    return applicationOf(active->appID);
}

QList<RunningApplication> WlrToplevelWorkspace::runningApplications() const {
    QList<RunningApplication> applications;
    for (const Toplevel& toplevel : m_toplevels) {
        // Also skips a window whose first `done` has not come yet.
        if (toplevel.appID.isEmpty())
            continue;
        RunningApplication::addOnce(applications, applicationOf(toplevel.appID));
    }
    return applications;
}

void WlrToplevelWorkspace::activeChanged() {
    const std::optional<RunningApplication> now = frontmostApplication();
    // Drops the many `done` events that leave the same application in front, such as those for
    // title changes.
    if (now == m_lastActive)
        return;
    // A window without an app id (or none) in between still counts as a change, so coming back to
    // the same application activates it again.
    m_lastActive = now;
    if (!now)
        return;
    // Emitted after m_lastActive is updated, so a slot that leads back here compares against the
    // new value.
    emit applicationActivated(*now);
}

} // namespace kelvo
