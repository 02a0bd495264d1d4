#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace kelvo {

// The typing check's own small window with a text field, as the check sees it: the real one is a
// widget window, tests use a fake. Each focus call shows the window it names, asks the desktop to
// make it the active one, and completes with true once it holds the keyboard focus, or false when
// the desktop did not hand it over within `timeoutMs`.
class TypingTarget {
public:
    virtual ~TypingTarget() = default;

    // Shows the test window (when hidden), activates it and puts the caret into its empty field.
    virtual QCoro::Task<bool> focusField(int timeoutMs) = 0;
    // Activates another of this app's windows (the check window), taking the focus off the field.
    virtual QCoro::Task<bool> focusElsewhere(int timeoutMs) = 0;
    // The field's text as it is now.
    virtual QString fieldText() const = 0;
    virtual void clearField() = 0;
    // Hides the test window again.
    virtual void dismiss() = 0;
};

} // namespace kelvo
