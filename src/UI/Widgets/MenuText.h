#pragma once

#include <QString>

namespace kelvo {

// Text for menu entries and buttons, where Qt reads "&" as the mark of a keyboard accelerator.
class MenuText {
public:
    // The user's text (a mode or app name) shown exactly as typed: every "&" is doubled so none
    // becomes an accelerator.
    static QString literal(const QString& text);
};

} // namespace kelvo
