#include "Platform/Wayland/WaylandKeyEventSource.h"

#include "Platform/Wayland/GlobalShortcutsPortal.h"
#include "Platform/Wayland/PortalKeyEventSource.h"
#include "Platform/Wayland/WaylandShortcutSetup.h"

namespace kelvo {

WaylandKeyEventSource::WaylandKeyEventSource(std::unique_ptr<KeyEventSource> inner,
                                             WaylandShortcutSetup* setup)
    : m_setup(setup) {
    use(std::move(inner));
    if (m_setup && !dynamic_cast<PortalKeyEventSource*>(m_inner.get()))
        m_adoption = QObject::connect(m_setup, &WaylandShortcutSetup::portalAdopted, m_setup,
                                      [this](GlobalShortcutsPortal* portal) { switchToPortal(*portal); });
}

WaylandKeyEventSource::~WaylandKeyEventSource() {
    QObject::disconnect(m_adoption);
}

void WaylandKeyEventSource::use(std::unique_ptr<KeyEventSource> inner) {
    m_inner = std::move(inner);
    // Problems the inner source finds by itself (a keymap change) reach the monitor through this one.
    m_inner->setProblemsHandler([this](const QStringList& problems) { reportProblems(problems); });
}

void WaylandKeyEventSource::switchToPortal(GlobalShortcutsPortal& portal) {
    QObject::disconnect(m_adoption);
    auto source = std::make_unique<PortalKeyEventSource>(portal);
    if (m_setup)
        m_setup->setPortalSource(source.get());
    if (m_installed)
        m_inner->uninstall();
    use(std::move(source));
    if (!m_handler)
        return; // not installed yet: the monitor's install() reaches the portal directly
    m_installed = m_inner->install(m_handler);
    // The monitor learns the new grab problems, and with them that releases now arrive.
    reportProblems(m_grabs ? m_inner->setGrabs(*m_grabs) : QStringList());
}

bool WaylandKeyEventSource::install(Handler handler) {
    m_handler = handler;
    m_installed = m_inner->install(std::move(handler));
    return m_installed;
}

void WaylandKeyEventSource::uninstall() {
    m_installed = false;
    m_handler = nullptr;
    m_inner->uninstall();
}

void WaylandKeyEventSource::reenable() {
    m_inner->reenable();
}

QStringList WaylandKeyEventSource::setGrabs(const KeyGrabRequest& request) {
    // An empty request means the user is recording a shortcut: the wanted one has not changed.
    if (m_setup && !request.isEmpty()) {
        m_setup->setWantedTrigger(request.dictation);
        m_setup->setWantedCycleTrigger(request.cycle);
    }
    m_grabs = request;
    return m_inner->setGrabs(request);
}

ShortcutVerdict WaylandKeyEventSource::verdictFor(const Trigger& trigger) {
    return m_setup ? m_setup->verdictFor(trigger) : ShortcutVerdict::unchecked();
}

bool WaylandKeyEventSource::desktopChoosesKeys() const {
    return dynamic_cast<PortalKeyEventSource*>(m_inner.get()) != nullptr;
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
