#pragma once

#include "Hotkey/KeyEventSource.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace kelvo {

class GlobalShortcutsPortal;
class WaylandShortcutSetup;

// The key source of a Wayland session: the portal's bound shortcuts, or the XWayland grab (which
// sees keys only while an X11 window has the focus). It tells the shortcut setup which dictation
// shortcut the app wants, so the status, the GNOME shortcut and the configuration line follow the
// user's choice. When the setup adopts the portal later (the desktop answered after the app had
// started), the source moves from the grab to the portal, taking the handler and the grabs along.
class WaylandKeyEventSource final : public KeyEventSource {
public:
    // `setup` is the platform's and outlives the source; `inner` does the work.
    WaylandKeyEventSource(std::unique_ptr<KeyEventSource> inner, WaylandShortcutSetup* setup);
    ~WaylandKeyEventSource() override;

    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override;
    QStringList setGrabs(const KeyGrabRequest& request) override;
    bool supportsFunctionKey() const override;
    bool reportsKeyRelease() const override;
    // The desktop's keybindings decide (GNOME's, KDE's shortcut file); the XWayland grab would only
    // say whether an X11 app holds it.
    ShortcutVerdict verdictFor(const Trigger& trigger) override;
    // Once the portal binds the shortcut, the desktop's dialog decides the keys.
    bool desktopChoosesKeys() const override;

private:
    void use(std::unique_ptr<KeyEventSource> inner);
    void switchToPortal(GlobalShortcutsPortal& portal);

    std::unique_ptr<KeyEventSource> m_inner;
    QPointer<WaylandShortcutSetup> m_setup;
    QMetaObject::Connection m_adoption;
    Handler m_handler;
    bool m_installed = false;
    std::optional<KeyGrabRequest> m_grabs;
};

} // namespace kelvo
