#pragma once

#include "Permissions/CapabilityStatus.h"
#include "Permissions/MicrophoneDevice.h"
#include "Permissions/MicrophoneStatus.h"

#include <QFuture>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kelvo {

// Asks the system what this app is currently able to do. Answers are read fresh on every call.
class PermissionsProbe {
public:
    virtual ~PermissionsProbe() = default;

    // `authorized` when the sound server offers a microphone (a source that is not a monitor of an
    // output), `denied` when it has none or cannot be reached.
    virtual MicrophoneStatus microphoneStatus() = 0;

    // The same answer without holding up the caller: a probe whose question can take a while (a
    // sound server that is slow to answer) asks on another thread and finishes the future there.
    // By default the question is asked at once and the future is ready.
    virtual QFuture<MicrophoneStatus> microphoneStatusLater() {
        return QtFuture::makeReadyFuture(microphoneStatus());
    }

    // The default microphone's name and input level, asked like microphoneStatusLater(). By default
    // nothing is known (an empty device), which the interface shows as just "found".
    virtual QFuture<MicrophoneDevice> microphoneDeviceLater() {
        return QtFuture::makeReadyFuture(MicrophoneDevice{});
    }

    // Empty when this app can watch global shortcuts and type into other apps (on X11: a display
    // with the XTEST extension where key grabs work); otherwise one sentence saying what is missing
    // and what to do about it.
    virtual QString inputControlProblem() = 0;

    // The state of one capability on this desktop. A probe answers only for what it checked: the
    // default says nothing was checked, so nothing is reported as working.
    virtual CapabilityStatus capabilityStatus(Capability capability) {
        (void)capability;
        return CapabilityStatus::unavailable(QStringLiteral("Voxtrel could not check this on your desktop."));
    }

    // Runs the action of the capability's status (a portal request, the desktop's keybinding, …).
    // Returns what went wrong as a sentence for the user; empty when it worked or there was
    // nothing to run. Actions the user only reads (a line to copy) are the interface's.
    virtual QCoro::Task<QString> fix(Capability capability) {
        (void)capability;
        co_return QString();
    }

    // Where a probe reports that an answer changed without being asked (the desktop bound the
    // shortcut, the user answered a desktop dialog): the owner reads everything again.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

protected:
    void notifyChanged() {
        if (m_changeHandler)
            m_changeHandler();
    }

private:
    std::function<void()> m_changeHandler;
};

} // namespace kelvo
