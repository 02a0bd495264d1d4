/*
 * Turns probed permission and capability states into the rows of a setup checklist. The capability
 * rows fold a CapabilityStatus into a row state with stateOf, choose their words from that state
 * and let takeAction attach the button; the microphone and tray rows pick their states directly.
 * The state has to be set before takeAction runs, because that step reads it. The summary
 * functions work on finished rows and ask the permissions manager nothing.
 */
#include "Permissions/SetupList.h"

#include "Permissions/PermissionsManager.h"

#include <QCoreApplication>

namespace kelvo {

namespace {

using Kind = SetupItem::Kind;
using State = SetupItem::State;
using Action = CapabilityStatus::Action;

// Looks the text up under the context "SetupList", so translations have to be filed under that
// name. The literal is both the lookup key and the text shown when no translation is found, so
// rewording one detaches it from its translations.
QString tr(const char* text) {
    return QCoreApplication::translate("SetupList", text);
}

// Folds ready and byDesktop into one works state, so a caller that words them differently, as
// shortcutItem does, has to look at status.state again. The waiting flag counts only together with
// needsAction: a ready status with the flag set still gives works.
State stateOf(const CapabilityStatus& status) {
    switch (status.state) {
    case CapabilityStatus::State::ready:
    case CapabilityStatus::State::byDesktop:
        return State::works;
    case CapabilityStatus::State::needsAction:
        return status.waiting ? State::waiting : State::needsAction;
    case CapabilityStatus::State::unavailable:
        return State::unavailable;
    }
    return State::unavailable;
}

// The action and its button text for a row built from a capability's status.
void takeAction(SetupItem& item, const CapabilityStatus& status) {
    // A waiting row takes neither action nor button text from the status.
    if (item.state == State::waiting)
        return;
    item.action = status.action;
    // A label supplied by the status wins over the general wording for its action.
    item.actionText =
        status.actionLabel.isEmpty() ? SetupList::actionText(status.action) : status.actionLabel;
    if (status.action == Action::copyConfigLine) {
        item.configLine = status.configLine;
        // With no line there is nothing to copy, so both the action and the text set above are
        // withdrawn; clearing just one would leave them out of step.
        if (item.configLine.isEmpty()) {
            item.action = Action::none;
            item.actionText.clear();
        }
    }
}

SetupItem microphoneItem(const PermissionsManager& permissions) {
    SetupItem item{.kind = Kind::microphone, .required = true, .title = SetupList::title(Kind::microphone)};
    const MicrophoneDevice& device = permissions.microphoneDevice();
    switch (permissions.microphoneStatus()) {
    // The early return skips the sound settings button assigned at the end, since the sound
    // server's answer is still outstanding.
    case MicrophoneStatus::notDetermined:
        item.state = State::waiting;
        item.statusWord = tr("Checking…");
        item.sentence = tr("Asking the sound server for a microphone…");
        return item;
    case MicrophoneStatus::restricted:
    case MicrophoneStatus::denied:
        item.state = State::needsAction;
        item.statusWord = tr("No microphone");
        item.sentence = tr("The sound server offers no microphone — plug one in, or pick one in your "
                           "desktop’s sound settings.");
        break;
    case MicrophoneStatus::authorized:
        // Muting counts only for a device that was identified. An authorized status without one
        // takes the else branch and is reported as working.
        if (device.found() && device.muted) {
            item.state = State::needsAction;
            item.statusWord = tr("Muted");
            item.sentence =
                tr("“%1” is muted — turn it on in your desktop’s sound settings.").arg(device.name);
        } else {
            item.state = State::works;
            item.statusWord = tr("Found");
            // There are three levels of detail: no device known, a device whose level is unknown
            // (negative), and both known. A device "Headset" at 80 reads as input level 80 %; zero
            // is a real level and is shown.
            if (!device.found())
                item.sentence =
                    tr("The sound server has a microphone, and Voxtrel records from its default.");
            else if (device.volumePercent < 0)
                item.sentence = tr("Voxtrel records from “%1”.").arg(device.name);
            else
                item.sentence = tr("Voxtrel records from “%1”, input level %2 %.")
                                    .arg(device.name)
                                    .arg(device.volumePercent);
        }
        break;
    }
    // Working rows get here too, so the sound settings button is offered even when the microphone
    // is fine.
    item.action = Action::openSoundSettings;
    item.actionText = SetupList::actionText(Action::openSoundSettings);
    return item;
}

SetupItem shortcutItem(const PermissionsManager& permissions, const SetupList::Facts& facts) {
    SetupItem item{.kind = Kind::shortcut, .required = true, .title = SetupList::title(Kind::shortcut)};
    CapabilityStatus status = permissions.capabilityStatus(Capability::shortcut);
    // Problems override only a ready status; byDesktop, needsAction and unavailable keep what the
    // probe said. Replacing the status before stateOf runs makes the state, sentence and button
    // below all follow from the replacement.
    if (status.state == CapabilityStatus::State::ready && !facts.shortcutProblems.isEmpty())
        status = {CapabilityStatus::State::needsAction,
                  facts.shortcutProblems.join(QLatin1Char(' ')),
                  Action::openKeyboardSettings,
                  {}};
    item.state = stateOf(status);
    item.sentence = status.detail;
    switch (item.state) {
    case State::works:
        item.statusWord =
            status.state == CapabilityStatus::State::byDesktop ? tr("Bound by the desktop") : tr("Works");
        // The keys named by the probe win, and the caller's trigger fills in when there are none.
        // Rows in other states leave the keys unset.
        item.keys = status.keys.isEmpty() ? facts.trigger : status.keys;
        break;
    case State::needsAction:
        item.statusWord = tr("Needs setup");
        break;
    case State::waiting:
        item.statusWord = tr("Waiting…");
        break;
    case State::unavailable:
        item.statusWord = tr("Unavailable");
        break;
    }
    takeAction(item, status);
    return item;
}

// The typing capability is queried only when accessibilityTrusted holds; otherwise the whole row
// follows from an unavailable status built from accessibilityProblem.
SetupItem typingItem(const PermissionsManager& permissions) {
    SetupItem item{.kind = Kind::typing, .required = true, .title = SetupList::title(Kind::typing)};
    // Input control comes first: without it nothing reaches any app, whatever the desktop offers.
    const CapabilityStatus status = permissions.accessibilityTrusted()
                                        ? permissions.capabilityStatus(Capability::typing)
                                        : CapabilityStatus::unavailable(permissions.accessibilityProblem());
    item.state = stateOf(status);
    item.sentence = status.detail;
    switch (item.state) {
    case State::works:
        item.statusWord = tr("Works");
        break;
    case State::needsAction:
        item.statusWord =
            status.action == Action::requestPermission ? tr("Needs permission") : tr("Needs setup");
        break;
    case State::waiting:
        item.statusWord = tr("Waiting…");
        break;
    case State::unavailable:
        // Dictation still works: the text stays on the clipboard.
        item.statusWord = tr("Copies only");
        break;
    }
    takeAction(item, status);
    return item;
}

SetupItem focusedAppItem(const PermissionsManager& permissions) {
    SetupItem item{.kind = Kind::focusedApp, .title = SetupList::title(Kind::focusedApp)};
    const CapabilityStatus status = permissions.capabilityStatus(Capability::focusedApp);
    item.state = stateOf(status);
    item.sentence = status.detail;
    switch (item.state) {
    case State::works:
        item.statusWord = tr("Works");
        // A detail from the probe takes precedence, and the stock sentence fills in only for a
        // working row.
        if (item.sentence.isEmpty())
            item.sentence = tr("Per-app modes switch by themselves as you change apps.");
        break;
    case State::needsAction:
        item.statusWord = tr("Needs setup");
        break;
    case State::waiting:
        item.statusWord = tr("Waiting…");
        break;
    case State::unavailable:
        item.statusWord = tr("Not on this desktop");
        break;
    }
    takeAction(item, status);
    return item;
}

SetupItem trayItem(const SetupList::Facts& facts) {
    SetupItem item{.kind = Kind::tray, .title = SetupList::title(Kind::tray)};
    if (facts.trayAvailable) {
        item.state = State::works;
        item.statusWord = tr("Present");
        item.sentence = tr("Voxtrel’s icon is in the tray; its panel shows a recording and can cancel it.");
    } else {
        item.state = State::unavailable;
        item.statusWord = tr("No tray");
        item.sentence = tr("Your desktop shows no tray icons: the pop-up shows each recording, your "
                           "shortcut stops it, and “voxtrel --cancel” discards it.");
    }
    return item;
}

} // namespace

std::vector<SetupItem> SetupList::build(const PermissionsManager& permissions, const Facts& facts) {
    return {microphoneItem(permissions), shortcutItem(permissions, facts), typingItem(permissions),
            focusedAppItem(permissions), trayItem(facts)};
}

QString SetupList::missingSummary(const std::vector<SetupItem>& items) {
    QStringList titles;
    // Two passes over the same rows put required titles first and keep the row order within each
    // pass. If Focused app (optional) precedes Shortcut (required) in the list, the result is
    // still "Shortcut · Focused app".
    for (const bool required : {true, false})
        for (const SetupItem& item : items)
            if (item.required == required && item.missing())
                titles << item.title;
    return titles.join(QStringLiteral(" · "));
}

bool SetupList::requiredDone(const std::vector<SetupItem>& items) {
    // Unavailable counts as done, because no action by the user could change it, while a waiting
    // required row still holds the result at false. An empty list gives true.
    for (const SetupItem& item : items)
        if (item.required && item.state != State::works && item.state != State::unavailable)
            return false;
    return true;
}

QString SetupList::title(SetupItem::Kind kind) {
    switch (kind) {
    case Kind::microphone:
        return tr("Microphone");
    case Kind::shortcut:
        return tr("Shortcut");
    case Kind::typing:
        return tr("Typing into apps");
    case Kind::focusedApp:
        return tr("Focused app");
    case Kind::tray:
        return tr("Tray");
    }
    return {};
}

// The result is empty for Action::none and for a value outside the enumeration, so such a row has
// no button text.
QString SetupList::actionText(CapabilityStatus::Action action) {
    switch (action) {
    case Action::none:
        return {};
    case Action::requestPermission:
        return tr("Allow typing…");
    case Action::bindShortcut:
        return tr("Bind the shortcut…");
    case Action::setUpDesktopShortcut:
        return tr("Set up in GNOME…");
    case Action::copyConfigLine:
        return tr("Copy the line");
    case Action::openKeyboardSettings:
        return tr("Keyboard settings…");
    case Action::openSoundSettings:
        return tr("Sound settings…");
    }
    return {};
}

} // namespace kelvo
