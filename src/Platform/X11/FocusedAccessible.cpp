#include "Platform/X11/FocusedAccessible.h"

namespace kelvo {

void FocusedAccessible::focused(const QString& application, bool terminal) {
    m_application = application;
    m_terminal = terminal;
    m_known = true;
}

void FocusedAccessible::windowActivated(const QString& application) {
    // Back to the window the focus was reported in: the same widget has it again. Another
    // application's window: its widget reports its focus next, unless it reports nothing.
    if (application != m_application)
        m_known = false;
}

void FocusedAccessible::windowDeactivated(const QString& application) {
    if (application == m_application)
        m_known = false;
}

std::optional<ClipboardChords::Family> FocusedAccessible::family() const {
    if (!m_known)
        return std::nullopt;
    return m_terminal ? ClipboardChords::Family::terminal : ClipboardChords::Family::regular;
}

} // namespace kelvo
