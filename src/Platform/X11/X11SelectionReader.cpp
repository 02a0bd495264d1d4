/*
 * Finds the text selected in the active window. selectedText() asks the accessibility reader first
 * and falls back to the PRIMARY selection when that gives nothing or an empty string. The active
 * window is looked up afresh on each path, so no state carries over between calls.
 */
#include "Platform/X11/X11SelectionReader.h"

#include "Platform/X11/AtspiSelectionReader.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11WindowProperties.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>

namespace kelvo {

X11SelectionReader::X11SelectionReader(X11Connection* connection, AtspiSelectionReader* accessibility)
    : m_connection(connection), m_accessibility(accessibility) {}

QCoro::Task<std::optional<QString>> X11SelectionReader::selectedText() {
    if (m_accessibility) {
        // Stays 0 without a connection, an active window or a _NET_WM_PID property; the
        // accessibility reader is still asked, with 0.
        qint64 pid = 0;
        if (m_connection) {
            X11WindowProperties properties(*m_connection);
            if (const auto active = properties.activeWindow())
                pid = properties.cardinalProperty(*active, "_NET_WM_PID").value_or(0);
        }
        if (std::optional<QString> text = m_accessibility->selectedText(pid); text && !text->isEmpty())
            co_return text;
    }
    co_return primaryOfFocusedWindow();
}

std::optional<QString> X11SelectionReader::primaryOfFocusedWindow() {
    if (!m_connection)
        return std::nullopt;
    X11WindowProperties properties(*m_connection);
    const std::optional<xcb_window_t> active = properties.activeWindow();
    if (!active)
        return std::nullopt;
    xcb_connection_t* c = m_connection->xcb();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    // Waiting for a reply can move events from the socket into xcb's own queue, where the socket
    // no longer announces them.
    m_connection->scheduleDispatch();
    // Compares clients, not windows, because toolkits often own selections through a hidden helper
    // window.
    if (owner == XCB_NONE || !properties.sameClient(owner, *active))
        return std::nullopt;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return std::nullopt;
    const QString text = app->clipboard()->text(QClipboard::Selection);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace kelvo
