#pragma once

#include "Platform/X11/ClipboardChords.h"

#include <QString>

#include <optional>

namespace kelvo {

// What the accessibility bus says about the widget that has the keyboard focus, followed from its
// events: which application it belongs to and whether it is a terminal. An application that
// reports nothing (foot, a Qt app without its accessibility bridge) takes the focus silently, so a
// focus is known only while the window it was reported in stays active: once that application's
// window is deactivated, nothing is known until the next report.
class FocusedAccessible {
public:
    // A widget of `application` took the focus.
    void focused(const QString& application, bool terminal);
    // A window of `application` became active, or stopped being active.
    void windowActivated(const QString& application);
    void windowDeactivated(const QString& application);

    // The clipboard chords of the focused widget; nothing when it is not known.
    std::optional<ClipboardChords::Family> family() const;

private:
    QString m_application;
    bool m_terminal = false;
    bool m_known = false;
};

} // namespace kelvo
