#include "Platform/Wayland/WaylandKeyEventSource.h"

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

} // namespace kelvo
