/*
 * Reads window properties with blocking requests and turns the raw replies into Qt types. The
 * readers share getProperty() and check the reply's format before casting its bytes, so a missing
 * property, a failed request or an unexpected format ends as an empty result. Only a reference to
 * the connection is held, so the connection must outlive this object.
 */
#include "Platform/X11/X11WindowProperties.h"

#include "Platform/X11/X11Connection.h"

#include <cstdlib>
#include <memory>

namespace kelvo {

namespace {

// xcb allocates replies with malloc, so they must be released with free() and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

// Sends one request and waits for its reply. longLength counts 32-bit units, so the default reads
// at most 16384 bytes. When the property has a type other than the one asked for, the server
// reports the real type and format but sends no value bytes.
PropertyReply getProperty(X11Connection& connection, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type, uint32_t longLength = 4096) {
    // None is not a valid property to ask for, so an atom that could not be obtained is treated as
    // an absent property.
    if (property == XCB_ATOM_NONE)
        return nullptr;
    xcb_connection_t* c = connection.xcb();
    PropertyReply reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longLength), nullptr));
    connection.scheduleDispatch();
    return reply;
}

} // namespace

std::optional<xcb_window_t> X11WindowProperties::activeWindow() const {
    PropertyReply reply = getProperty(m_connection, m_connection.root(),
                                      m_connection.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    // The length is in bytes. A property of the wrong type can still report format 32 with a
    // length of 0, so the length test is what keeps the read below within the reply.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_NONE)
        return std::nullopt;
    return window;
}

QList<xcb_window_t> X11WindowProperties::clientList() const {
    QList<xcb_window_t> windows;
    PropertyReply reply = getProperty(m_connection, m_connection.root(),
                                      m_connection.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (!reply || reply->format != 32)
        return windows;
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // Bytes to 32-bit ids: a value of 12 bytes holds 3 windows, and an empty one gives 0 and skips
    // the loop.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        windows.append(values[i]);
    return windows;
}

X11WindowProperties::WindowClass X11WindowProperties::windowClass(xcb_window_t window) const {
    PropertyReply reply = getProperty(m_connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!reply || reply->format != 8)
        return {};
    const QByteArray raw(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         xcb_get_property_value_length(reply.get()));
    // WM_CLASS is two null-terminated strings: "xterm\0XTerm\0" splits into "xterm", "XTerm" and
    // an empty tail, which is ignored. A value without a null sets the instance alone.
    const QList<QByteArray> parts = raw.split('\0');
    WindowClass result;
    if (!parts.isEmpty())
        result.instance = QString::fromLocal8Bit(parts.value(0));
    if (parts.size() > 1)
        result.className = QString::fromLocal8Bit(parts.value(1));
    return result;
}

QString X11WindowProperties::stringProperty(xcb_window_t window, const char* name) const {
    PropertyReply reply =
        getProperty(m_connection, window, m_connection.atom(name), XCB_GET_PROPERTY_TYPE_ANY);
    if (!reply || reply->format != 8)
        return {};
    const QByteArray raw(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         xcb_get_property_value_length(reply.get()));
    // Keeps the text before the first null, or all of it when there is none.
    const QByteArray text = raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'));
    // STRING is Latin-1 by the X conventions; other 8-bit types are decoded as UTF-8.
    if (reply->type == XCB_ATOM_STRING)
        return QString::fromLatin1(text);
    return QString::fromUtf8(text);
}

std::optional<quint32> X11WindowProperties::cardinalProperty(xcb_window_t window, const char* name) const {
    PropertyReply reply = getProperty(m_connection, window, m_connection.atom(name), XCB_ATOM_CARDINAL, 1);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

QList<xcb_atom_t> X11WindowProperties::atomList(xcb_window_t window, const char* name) const {
    QList<xcb_atom_t> atoms;
    PropertyReply reply = getProperty(m_connection, window, m_connection.atom(name), XCB_ATOM_ATOM, 64);
    if (!reply || reply->format != 32)
        return atoms;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        atoms.append(values[i]);
    return atoms;
}

bool X11WindowProperties::isTaskbarWindow(xcb_window_t window) const {
    const QList<xcb_atom_t> types = atomList(window, "_NET_WM_WINDOW_TYPE");
    // A window may list several types, and NORMAL anywhere among them is enough.
    if (!types.isEmpty() && !types.contains(m_connection.atom("_NET_WM_WINDOW_TYPE_NORMAL")))
        return false;
    return !atomList(window, "_NET_WM_STATE").contains(m_connection.atom("_NET_WM_STATE_SKIP_TASKBAR"));
}

bool X11WindowProperties::sameClient(xcb_window_t a, xcb_window_t b) const {
    // The server gives each client its own id range, and the bits outside the mask identify it.
    // With mask 0x1fffff, 0x3400007 and 0x3400abc both reduce to 0x3400000, so they match;
    // 0x3600001 reduces to 0x3600000 and does not.
    const uint32_t clientBits = ~m_connection.resourceIdMask();
    return (a & clientBits) == (b & clientBits);
}

bool X11WindowProperties::windowManagerSupports(const char* hint) const {
    return atomList(m_connection.root(), "_NET_SUPPORTED").contains(m_connection.atom(hint));
}

} // namespace kelvo
