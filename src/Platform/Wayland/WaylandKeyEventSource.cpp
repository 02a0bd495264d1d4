#include "Platform/Wayland/WaylandKeyEventSource.h"

#include "Platform/Wayland/PortalKeyEventSource.h"
#include "Platform/Wayland/WaylandShortcutSetup.h"

namespace kelvo {

WaylandKeyEventSource::WaylandKeyEventSource(std::unique_ptr<KeyEventSource> inner,
                                             WaylandShortcutSetup* setup)
    : m_inner(std::move(inner)), m_setup(setup) {}

WaylandKeyEventSource::~WaylandKeyEventSource() = default;

bool WaylandKeyEventSource::install(Handler handler) {
    return m_inner->install(std::move(handler));
}

void WaylandKeyEventSource::uninstall() {
    m_inner->uninstall();
}

void WaylandKeyEventSource::reenable() {
    m_inner->reenable();
}

QStringList WaylandKeyEventSource::setGrabs(const KeyGrabRequest& request) {
    // An empty request means the user is recording a shortcut: the wanted one has not changed.
    if (m_setup && !request.isEmpty())
        m_setup->setWantedTrigger(request.dictation);
    return m_inner->setGrabs(request);
}

bool WaylandKeyEventSource::supportsFunctionKey() const {
    return m_inner->supportsFunctionKey();
}

bool WaylandKeyEventSource::reportsKeyRelease() const {
    // Only the desktop's portal reports releases wherever the focus is. The XWayland grab sees keys
    // only while an X11 window has the focus; elsewhere the desktop's own keybinding runs
    // `voxtrel --toggle`, which has no release, so holding the shortcut cannot be offered there.
    return dynamic_cast<const PortalKeyEventSource*>(m_inner.get()) && m_inner->reportsKeyRelease();
}

} // namespace kelvo
