#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;

class QSocketNotifier;

namespace kelvo {

// This app's own client connection to the Wayland compositor, for the few things the compositor
// offers only to Wayland clients (a virtual keyboard, the list of toplevel windows). The app's
// windows stay on XWayland; this connection has no surfaces. Events are read from the Qt event loop
// of the thread that opened it. The services that bind globals from it must not outlive it.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects to `socket` (the WAYLAND_DISPLAY variable when empty; a name in XDG_RUNTIME_DIR or an
    // absolute path) and reads the compositor's globals. Returns nothing and sets `error` when no
    // compositor can be reached.
    static std::unique_ptr<WaylandConnection> open(const QString& socket = {}, QString* error = nullptr);
    ~WaylandConnection() override;

    wl_display* display() const { return m_display; }
    // The first seat, or null when the compositor offers none.
    wl_seat* seat() const { return m_seat; }

    // Whether the compositor offers a global with this interface name.
    bool hasGlobal(const char* interfaceName) const;
    // Binds the first global of `interface` at the lower of `version` and the compositor's version;
    // null when the compositor does not offer it. The caller owns the returned proxy.
    void* bind(const wl_interface* interface, quint32 version);

    // Sends the requests queued so far.
    void flush();
    // Sends queued requests and waits until the compositor has handled them and every event they
    // caused has been dispatched; false when the connection broke.
    bool roundtrip();

    // Whether the compositor closed the connection or reported a protocol error.
    bool broken() const { return m_broken; }

signals:
    // The connection broke; every Wayland service stops working. `reason` says why.
    void connectionLost(const QString& reason);

private:
    struct Global {
        quint32 name;
        QString interfaceName;
        quint32 version;
    };

    explicit WaylandConnection(wl_display* display);
    void readEvents();
    void checkBroken();

    static void onGlobal(void* data, wl_registry* registry, quint32 name, const char* interface,
                         quint32 version);
    static void onGlobalRemove(void* data, wl_registry* registry, quint32 name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
    QSocketNotifier* m_notifier = nullptr;
    bool m_broken = false;
};

} // namespace kelvo
