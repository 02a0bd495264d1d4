/*
 * Turns the state of the typing keyboard into the status and fix button shown for permissions.
 * attach() installs closures in the probe's backends: one computes the status afresh at each call,
 * and with a portal, one requests permission and one forwards state changes. The status is never
 * cached here, so a change report only has to make the receiver ask again.
 */
#include "Platform/Wayland/TypingCapability.h"

#include "Platform/Wayland/ChordKeyboard.h"
#include "Platform/Wayland/RemoteDesktopKeyboard.h"

#include <QPointer>

namespace kelvo {

namespace {

// Starts with a space because it is appended to a finished sentence.
const QString& elsewhere() {
    static const QString text = QStringLiteral(
        " Voxtrel still types into X11 apps; in other apps the text stays on the clipboard for "
        "you to paste with Ctrl+V.");
    return text;
}

// Asks the desktop for the permission (its dialog, or a kept token), as the Permissions page's
// button does; returns what went wrong.
QCoro::Task<QString> requestPermission(QPointer<RemoteDesktopKeyboard> portal) {
    // The pointer is held by value in the coroutine, so it stays valid to test even after the
    // portal is destroyed.
    if (!portal)
        co_return QStringLiteral("Voxtrel’s connection to your desktop’s RemoteDesktop portal is gone.");
    const bool started = co_await portal->start();
    if (started)
        co_return QString();
    // Tested again because the portal may have been destroyed while the coroutine was suspended in
    // start(), which can last as long as the user takes to answer.
    if (!portal)
        co_return QStringLiteral("Voxtrel’s connection to your desktop’s RemoteDesktop portal is gone.");
    co_return portal->problem();
}

} // namespace

void TypingCapability::attach(WaylandPermissionsProbe::Backends& backends,
                              std::shared_ptr<ChordKeyboard> keyboard, RemoteDesktopKeyboard* portal) {
    // The closure shares ownership of the keyboard but holds the portal as a plain pointer; that
    // works because the portal, when given, is the same object as the keyboard.
    backends.typing = [keyboard, portal] { return status(keyboard.get(), portal); };
    // Without a portal there is no permission to ask for and no state to follow, so the fix and
    // the watch stay as they were.
    if (!portal)
        return;
    QPointer<RemoteDesktopKeyboard> guarded(portal);
    backends.fixTyping = [guarded] { return requestPermission(guarded); };
    // The watch already installed is kept and called first, so other parts of the probe still
    // report their changes through the same handler.
    auto previous = std::move(backends.watch);
    backends.watch = [guarded, previous](QObject* context, std::function<void()> handler) {
        if (previous)
            previous(context, handler);
        // With `context` as the receiver, Qt drops the connection when it is destroyed, and the
        // handler is not called after that.
        if (guarded)
            QObject::connect(guarded, &RemoteDesktopKeyboard::stateChanged, context,
                             [handler = std::move(handler)] { handler(); });
    };
}

// The cases go from least to most specific: no keyboard at all, a keyboard without a portal, where
// an empty problem means it works, and last the portal, judged by its state.
CapabilityStatus TypingCapability::status(const ChordKeyboard* keyboard,
                                          const RemoteDesktopKeyboard* portal) {
    if (!keyboard)
        return CapabilityStatus::unavailable(QStringLiteral("This compositor offers no virtual keyboard.") +
                                             elsewhere());
    const QString problem = keyboard->problem();
    if (!portal) {
        return problem.isEmpty() ? CapabilityStatus::ready(QStringLiteral(
                                       "Voxtrel types through the compositor’s virtual keyboard."))
                                 : CapabilityStatus::unavailable(problem + elsewhere());
    }
    using State = RemoteDesktopKeyboard::State;
    // Typing goes through the desktop's remote-control service, which says so while it runs.
    const QString indicator =
        portal->version() >= 2
            ? QStringLiteral(" While Voxtrel types, your desktop may show a remote-control notification or "
                             "indicator: that is Voxtrel’s keyboard, not another computer. It goes away a "
                             "little after the last dictation.")
            : QStringLiteral(
                  " Your desktop may show a remote-control notification or indicator while "
                  "Voxtrel runs: that is Voxtrel’s keyboard, not another computer. Voxtrel keeps it "
                  "open so your desktop asks only once per login.");
    switch (portal->state()) {
    // An idle session counts as ready, since the next typing restores it without a question.
    case State::ready:
    case State::idle:
        return CapabilityStatus::ready(QStringLiteral("Your desktop lets Voxtrel type into apps.") +
                                       indicator);
    case State::probing:
        // A moment after start: the portal's answer comes with a change report. Nothing to do yet.
        return CapabilityStatus::waitingFor(
            QStringLiteral("Checking whether your desktop lets Voxtrel type into apps…"));
    case State::starting:
        // The desktop is asking the user (or restoring the kept permission): no second request.
        return CapabilityStatus::waitingFor(problem);
    case State::needsPermission:
        return {CapabilityStatus::State::needsAction,
                problem + QStringLiteral(
                              " Your desktop asks whether to allow remote control or remote interaction: "
                              "that is how it lets Voxtrel type. Voxtrel asks at your first dictation, "
                              "or now with this button."),
                CapabilityStatus::Action::requestPermission,
                {}};
    // After a refusal the button is offered again, but the text is only the portal's own account
    // of what happened.
    case State::refused:
        return {
            CapabilityStatus::State::needsAction, problem, CapabilityStatus::Action::requestPermission, {}};
    // No button here, since asking the user would not help; these states share the closing answer,
    // which adds what still works to the problem.
    case State::unavailable:
    case State::failed:
        break;
    }
    return CapabilityStatus::unavailable(problem + elsewhere());
}

} // namespace kelvo
