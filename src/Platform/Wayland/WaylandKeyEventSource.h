#pragma once

#include "Hotkey/KeyEventSource.h"

#include <QPointer>

#include <memory>

namespace kelvo {

class WaylandShortcutSetup;

// The key source of a Wayland session: the portal's bound shortcuts, or the XWayland grab (which
// sees keys only while an X11 window has the focus). It tells the shortcut setup which dictation
// shortcut the app wants, so the status, the GNOME shortcut and the configuration line follow the
// user's choice.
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

private:
    std::unique_ptr<KeyEventSource> m_inner;
    QPointer<WaylandShortcutSetup> m_setup;
};

} // namespace kelvo
