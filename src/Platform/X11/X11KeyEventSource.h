#pragma once

#include "Hotkey/KeyEventSource.h"
#include "Platform/Desktop/DesktopKeyBinding.h"
#include "Platform/X11/KeyGrab.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class X11Connection;
class X11KeyGrabber;

// The system-wide key source of the trigger monitor on X11: passive grabs of exactly the keys the
// monitor asks for (see X11KeyGrabber), delivered as key-down and key-up events with stored key
// codes and flag words. A grabbed key never reaches the focused application. Releases are reported
// once the server has granted detectable auto-repeat. Besides grabs held by other clients, a
// shortcut the running desktop's own key settings assign is reported as a problem too.
class X11KeyEventSource final : public QObject, public KeyEventSource {
    Q_OBJECT
public:
    // `connection` may be null (no X11 display): install() then fails.
    explicit X11KeyEventSource(X11Connection* connection, QObject* parent = nullptr);
    ~X11KeyEventSource() override;

    bool install(Handler handler) override;
    QStringList setGrabs(const KeyGrabRequest& request) override;
    bool supportsFunctionKey() const override { return false; }
    bool reportsKeyRelease() const override;
    // The desktop's settings first (they name who holds it), then a grab taken and given back.
    ShortcutVerdict verdictFor(const Trigger& trigger) override;
    // Esc is grabbed while a dictation is busy, unless the desktop refused even Esc alone.
    bool escapeReachesApp() const override { return m_connection && !m_escapeRefused; }

    // Where the desktop's own shortcuts come from; by default DesktopKeyBindings::read() for the
    // desktop named in XDG_CURRENT_DESKTOP. Read again at every grab request.
    using DesktopBindings = std::function<QList<DesktopKeyBinding>()>;
    void setDesktopBindings(DesktopBindings bindings) { m_desktopBindings = std::move(bindings); }

    // Sentences for the keys that could not be taken, as last reported.
    const QStringList& problems() const { return m_problems; }

private:
    void ensureGrabber();
    // The desktop binding that assigns the trigger's keys in the current layout, if any.
    std::optional<DesktopKeyBinding> desktopBindingFor(const Trigger& trigger,
                                                       const QList<DesktopKeyBinding>& bindings) const;
    QStringList describe(const QList<KeyGrab>& refused) const;
    // describe(refused) and the shortcuts that were taken but that the desktop's settings assign.
    QStringList problemsFor(const QList<KeyGrab>& refused) const;
    QStringList desktopConflicts(const QList<KeyGrab>& refused) const;

    X11Connection* m_connection;
    std::unique_ptr<X11KeyGrabber> m_grabber;
    Handler m_handler;
    KeyGrabRequest m_request;
    QStringList m_problems;
    DesktopBindings m_desktopBindings;
    bool m_escapeRefused = false;
};

} // namespace kelvo
