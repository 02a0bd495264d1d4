#pragma once

#include "Injection/SelectionReader.h"

#include <memory>

namespace kelvo {

class AtspiSelectionReader;
class X11Connection;

// The selected text of the focused application without touching the clipboard: first the
// accessibility bus, then the PRIMARY selection, but only while the application owning the active
// window holds it (a selection made earlier elsewhere is not the user's current selection).
class X11SelectionReader final : public SelectionReader {
public:
    // Either may be null (no display, no accessibility bus).
    X11SelectionReader(X11Connection* connection, AtspiSelectionReader* accessibility);

    QCoro::Task<std::optional<QString>> selectedText() override;

    // The PRIMARY selection when the active window's client owns it.
    std::optional<QString> primaryOfFocusedWindow();

private:
    X11Connection* m_connection;
    AtspiSelectionReader* m_accessibility;
};

} // namespace kelvo
