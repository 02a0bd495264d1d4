/*
 * Works out how the global shortcut can reach this app on the current desktop, and carries out the
 * step that is still needed. The setters store the wanted triggers, the portal and its key source;
 * status() derives its answer afresh from these and from GNOME's settings, preferring the portal,
 * then GNOME's custom shortcuts, then text or configuration lines for the user to apply. fix()
 * asks status() which action is due and runs it if it is one of the two it can do itself. The
 * changed signal tells listeners that an earlier status may be out of date.
 */
#include "Platform/Wayland/WaylandShortcutSetup.h"

#include "Hotkey/DefaultShortcutChooser.h"
#include "Platform/Desktop/DesktopKeyBindings.h"
#include "Platform/Wayland/DesktopShortcutText.h"
#include "Platform/Wayland/GlobalShortcutsPortal.h"
#include "Platform/Wayland/GnomeCustomShortcuts.h"
#include "Platform/Wayland/PortalKeyEventSource.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelvo {

namespace {

QString desktopName(const SessionKind& session) {
    return session.desktopName.isEmpty() ? QStringLiteral("your desktop") : session.desktopName;
}

// Quotes a path for a desktop's command line when it needs it.
QString quoted(const QString& path) {
    // A plain path stays as it is, while /opt/my app/run becomes '/opt/my app/run'.
    if (!path.contains(QLatin1Char(' ')) && !path.contains(QLatin1Char('\'')) &&
        !path.contains(QLatin1Char('"')))
        return path;
    QString escaped = path;
    // Nothing can be escaped inside single quotes, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

// m_portal starts null even when a portal is passed in; otherwise adoptPortal() would take it for
// already adopted and return before connecting its signal.
WaylandShortcutSetup::WaylandShortcutSetup(SessionKind session, GlobalShortcutsPortal* portal,
                                           std::unique_ptr<GnomeCustomShortcuts> gnome, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_portal(nullptr), m_gnome(std::move(gnome)) {
    if (portal)
        adoptPortal(portal);
}

void WaylandShortcutSetup::adoptPortal(GlobalShortcutsPortal* portal) {
    // The first portal stays for good; a null or a second one is ignored, so triggersChanged is
    // connected only once.
    if (!portal || m_portal)
        return;
    m_portal = portal;
    connect(m_portal, &GlobalShortcutsPortal::triggersChanged, this, &WaylandShortcutSetup::changed);
    // The portal is stored before either signal goes out, so a slot that calls status() already
    // sees it. With direct connections, listeners to portalAdopted finish before those to changed,
    // which lets a key source move to the portal before the status is read again.
    emit portalAdopted(portal);
    emit changed();
}

// The platform sets this before it asks the desktop and clears it after adopting the portal, so
// the status does not pass through the no-portal advice in between.
void WaylandShortcutSetup::setLookingForPortal(bool looking) {
    if (looking == m_lookingForPortal)
        return;
    m_lookingForPortal = looking;
    emit changed();
}

WaylandShortcutSetup::~WaylandShortcutSetup() = default;

QString WaylandShortcutSetup::toggleCommand() {
    return command(QStringLiteral("--toggle"));
}

// Builds the command line a desktop should run. The short name is used only when the one found on
// PATH resolves to this very executable; canonical paths are compared, so a symlink on PATH counts
// as the same program. Otherwise the full path is written, so that the desktop does not start a
// different copy. The GNOME entry is looked up by this text, so the text must come out the same
// when installing and when searching.
QString WaylandShortcutSetup::command(const QString& option) {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("voxtrel"));
    if (!self.isEmpty() && !onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self)
        return QStringLiteral("voxtrel ") + option;
    // canonicalFilePath() is empty when the path does not resolve to an existing file; the bare
    // name is then the best that can be offered.
    return quoted(self.isEmpty() ? QStringLiteral("voxtrel") : self) + QLatin1Char(' ') + option;
}

void WaylandShortcutSetup::setWantedCycleTrigger(const std::optional<Trigger>& trigger) {
    if (trigger == m_cycleTrigger)
        return;
    m_cycleTrigger = trigger;
    emit changed();
}

// Lists what the desktop should bind, and is empty until a trigger is wanted. Starting or stopping
// is the first entry whenever there is one, and fix() relies on that position.
QList<WaylandShortcutSetup::Binding> WaylandShortcutSetup::bindings() const {
    QList<Binding> list;
    if (!m_trigger)
        return list;
    list << Binding{QStringLiteral("Voxtrel: start or stop dictation"), toggleCommand(), *m_trigger};
    // The cancel keys are derived from the main trigger. If the user chose those same keys for the
    // next mode, that choice wins and cancel is left out, so the list then holds two entries:
    // start or stop, and next mode.
    if (const auto cancel = DefaultShortcutChooser::cancelFor(*m_trigger); cancel && cancel != m_cycleTrigger)
        list << Binding{QStringLiteral("Voxtrel: cancel dictation"), command(QStringLiteral("--cancel")),
                        *cancel};
    // The fn key is not offered to the desktop as a binding, and keys equal to the main trigger
    // would give one press two commands.
    if (m_cycleTrigger && !m_cycleTrigger->isFnKey() && m_cycleTrigger != m_trigger)
        list << Binding{QStringLiteral("Voxtrel: next mode"), command(QStringLiteral("--cycle-mode")),
                        *m_cycleTrigger};
    return list;
}

void WaylandShortcutSetup::setWantedTrigger(const std::optional<Trigger>& trigger) {
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    emit changed();
}

// Without a source, status() skips the portal's answers even when a portal was adopted, since
// binding progress and problems are read from the source. No changed is emitted here; the next one
// comes when the source's binding changes.
void WaylandShortcutSetup::setPortalSource(PortalKeyEventSource* source) {
    m_portalSource = source;
    if (source)
        connect(source, &PortalKeyEventSource::bindingChanged, this, &WaylandShortcutSetup::changed);
}

// Tells whether the desktop already uses these keys. GNOME is asked through its own settings when
// they are available, other sessions through the key bindings that can be read; unchecked means
// that nothing could be found out, not that the keys are free.
ShortcutVerdict WaylandShortcutSetup::verdictFor(const Trigger& trigger) const {
    if (trigger.isFnKey())
        return ShortcutVerdict::unchecked();
    if (m_session.desktop == SessionKind::Desktop::gnome && m_gnome && m_gnome->isAvailable()) {
        const auto accelerator = DesktopShortcutText::gtkAccelerator(trigger);
        if (!accelerator)
            return ShortcutVerdict::taken(
                QStringLiteral("nothing GNOME can bind (the key has no name there)"));
        // This app's own entry is left out of the search, or the shortcut it already has would be
        // reported as taken by itself.
        const auto own = m_gnome->find(toggleCommand());
        if (const auto user = m_gnome->userOf(*accelerator, own ? own->path : QString()))
            return ShortcutVerdict::taken(*user);
        return ShortcutVerdict::works();
    }
    const QList<DesktopKeyBinding> bindings =
        DesktopKeyBindings::read(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // An empty list does not show that the keys are free, so no promise is made.
    if (bindings.isEmpty())
        return ShortcutVerdict::unchecked();
    return DesktopKeyBindings::verdictFor(bindings, trigger);
}

// The order of the branches is the order of preference: a portal with a key source, then a portal
// answer still awaited, then what the particular desktop offers. The action in the result is what
// fix() acts on, so text and action must be changed together.
CapabilityStatus WaylandShortcutSetup::status() const {
    using State = CapabilityStatus::State;
    using Action = CapabilityStatus::Action;
    const QString shown = m_trigger ? m_trigger->displayText() : QStringLiteral("your shortcut");

    // GNOME with a portal that refused the shortcut (or failed) falls back to its own custom
    // shortcuts, which need no portal.
    const bool gnomeFallback = m_session.desktop == SessionKind::Desktop::gnome && m_gnome &&
                               m_gnome->isAvailable() && m_portalSource && !m_portalSource->isBinding() &&
                               !m_portalSource->problem().isEmpty();
    // When the fallback applies, the whole portal block is skipped, so the portal's error gives
    // way to GNOME's own shortcuts below.
    if (m_portal && m_portalSource && !gnomeFallback) {
        // Asked before the problem, so that an error left from an earlier try cannot hide a dialog
        // that is waiting for the user.
        if (m_portalSource->isBinding())
            return CapabilityStatus::waitingFor(
                QStringLiteral("Waiting for %1 to bind the shortcut — answer its dialog.")
                    .arg(desktopName(m_session)));
        if (!m_portalSource->problem().isEmpty())
            return {State::needsAction, m_portalSource->problem(), Action::bindShortcut, {}};
        if (m_portal->isBound()) {
            // The desktop has the last word on the keys, so its own text is shown rather than the
            // wanted trigger. A missing id gives an empty string, the same as a shortcut that was
            // accepted without keys.
            const QString assigned =
                m_portal->triggers().value(QString::fromLatin1(PortalKeyEventSource::dictationId));
            if (assigned.isEmpty() && m_session.desktopName == QLatin1String("Hyprland") && m_trigger) {
                // Hyprland's portal registers the shortcuts but leaves the keys to the configuration.
                QStringList lines;
                if (const auto line = DesktopShortcutText::hyprlandGlobalLine(
                        *m_trigger, QString::fromLatin1(PortalKeyEventSource::dictationId)))
                    lines << *line;
                if (m_cycleTrigger && m_cycleTrigger != m_trigger) {
                    if (const auto line = DesktopShortcutText::hyprlandGlobalLine(
                            *m_cycleTrigger, QString::fromLatin1(PortalKeyEventSource::cycleId)))
                        lines << *line;
                }
                // If neither trigger can be written as a line, control falls through to the
                // general advice for a shortcut without keys.
                if (!lines.isEmpty())
                    return {State::needsAction,
                            QStringLiteral(
                                "Hyprland took the shortcuts; it binds their keys in its configuration. "
                                "Add these lines to %1 and reload it (“hyprctl globalshortcuts” "
                                "lists the names):")
                                .arg(DesktopShortcutText::compositorConfigFile(m_session)),
                            Action::copyConfigLine, lines.join(QLatin1Char('\n'))};
            }
            if (assigned.isEmpty())
                return {
                    State::needsAction,
                    QStringLiteral("%1 took the shortcut but gave it no keys. Assign keys to “Start or stop "
                                   "dictation” in its shortcut settings.")
                        .arg(desktopName(m_session)),
                    Action::openKeyboardSettings,
                    {}};
            return {State::byDesktop,
                    QStringLiteral("Bound by %1 to %2.").arg(desktopName(m_session), assigned),
                    Action::none,
                    {}};
        }
        // The portal is there but is neither binding, failed nor bound; the action makes fix()
        // start a bind.
        return {State::needsAction,
                QStringLiteral("The desktop hasn’t bound the shortcut yet."),
                Action::bindShortcut,
                {}};
    }

    // Placed ahead of the desktop-specific advice, so the user is not sent to set up by hand what
    // the portal may soon take over.
    if (m_lookingForPortal)
        return CapabilityStatus::waitingFor(
            QStringLiteral("Asking %1 whether it binds shortcuts for apps…").arg(desktopName(m_session)));

    const QString command = toggleCommand();
    if (m_session.desktop == SessionKind::Desktop::gnome) {
        if (m_gnome && m_gnome->isAvailable()) {
            const auto entry = m_gnome->find(command);
            const auto wanted = m_trigger ? DesktopShortcutText::gtkAccelerator(*m_trigger) : std::nullopt;
            // The entry was found by its command, so its keys may have been edited or the wanted
            // trigger may have changed since. Both sides are normalized first, so that two
            // spellings of the same keys do not count as a difference.
            if (entry && wanted &&
                GnomeCustomShortcuts::normalized(entry->binding) == GnomeCustomShortcuts::normalized(*wanted))
                return {State::byDesktop,
                        QStringLiteral("GNOME runs Voxtrel when you press %1.").arg(shown),
                        Action::none,
                        {}};
            if (entry)
                return {State::needsAction,
                        QStringLiteral("GNOME’s shortcut for Voxtrel isn’t %1 any more. Set it up again to "
                                       "update it.")
                            .arg(shown),
                        Action::setUpDesktopShortcut,
                        {}};
            QStringList added;
            // The offer names the extra bindings too, since fix() adds more than the main one.
            // With no trigger chosen the list is empty, and the text falls back to the placeholder
            // wording and the toggle command.
            for (const Binding& binding : bindings())
                added
                    << QStringLiteral("%1 running “%2”").arg(binding.trigger.displayText(), binding.command);
            return {State::needsAction,
                    QStringLiteral(
                        "GNOME keeps keys pressed in other apps from Voxtrel. Voxtrel can add these to "
                        "GNOME’s keyboard shortcuts: %1.")
                        .arg(added.isEmpty() ? QStringLiteral("%1 running “%2”").arg(shown, command)
                                             : added.join(QStringLiteral("; "))),
                    Action::setUpDesktopShortcut,
                    {}};
        }
        // GNOME's settings cannot be written from here, so the user gets the steps and the command
        // to enter.
        return {State::needsAction,
                QStringLiteral("In GNOME’s Settings → Keyboard → Custom Shortcuts, add %1 running “%2”.")
                    .arg(shown, command),
                Action::openKeyboardSettings,
                {}};
    }
    if (m_session.desktop == SessionKind::Desktop::wlroots) {
        // Start or stop, cancel (Esc cannot be bound for the length of a dictation here) and the
        // next mode, each a line of its own.
        QStringList lines;
        // A binding that cannot be expressed for this compositor drops only its own line. With
        // start or stop and cancel both expressible and no next mode, two lines are joined for
        // copying and the text says “these lines”.
        for (const Binding& binding : bindings()) {
            if (const auto line =
                    DesktopShortcutText::compositorConfigLine(m_session, binding.trigger, binding.command))
                lines << *line;
        }
        if (!lines.isEmpty())
            return {State::needsAction,
                    QStringLiteral("%1 runs shortcuts from its configuration. Add %2 to %3 and reload it:")
                        .arg(desktopName(m_session),
                             lines.size() == 1 ? QStringLiteral("this line") : QStringLiteral("these lines"),
                             DesktopShortcutText::compositorConfigFile(m_session)),
                    Action::copyConfigLine, lines.join(QLatin1Char('\n'))};
        // No trigger is chosen or none could be written as a line, so there is nothing to copy and
        // no action is offered.
        return {State::needsAction,
                QStringLiteral("Bind %1 in %2’s configuration to run “%3”.")
                    .arg(shown, desktopName(m_session), command),
                Action::none,
                {}};
    }
    // Desktops that are neither GNOME nor wlroots, KDE among them, end here when no portal serves
    // the shortcut.
    return {State::needsAction,
            QStringLiteral(
                "On %1 the shortcut reaches Voxtrel only while an X11 app has the focus. Add %2 in your "
                "desktop’s keyboard settings, running “%3”.")
                .arg(desktopName(m_session), shown, command),
            Action::openKeyboardSettings,
            {}};
}

// Takes the action from a fresh status() instead of one shown earlier, because the portal or
// GNOME's settings may have changed since. Returns the problems as text, one to a line, or an
// empty string.
QCoro::Task<QString> WaylandShortcutSetup::fix() {
    const CapabilityStatus now = status();
    if (now.action == CapabilityStatus::Action::bindShortcut && m_portalSource) {
        // The result is not awaited: the empty return only means the request was made, and the
        // outcome shows in status() once the source reports bindingChanged.
        m_portalSource->rebind();
        co_return QString();
    }
    if (now.action == CapabilityStatus::Action::setUpDesktopShortcut && m_gnome) {
        const auto accelerator = m_trigger ? DesktopShortcutText::gtkAccelerator(*m_trigger) : std::nullopt;
        // Checked before anything is written, so a trigger GNOME cannot express leaves its
        // settings untouched.
        if (!accelerator)
            co_return QStringLiteral(
                "This shortcut can’t be set up in GNOME. Record another one in Settings.");
        const GnomeCustomShortcuts::Result result = m_gnome->install(
            QStringLiteral("Voxtrel: start or stop dictation"), toggleCommand(), *accelerator);
        QStringList problems;
        if (!result.message.isEmpty())
            problems << result.message;
        // Cancel and the next mode the same way; one that GNOME already uses is left out and said.
        if (problems.isEmpty()) {
            // The first binding was installed above, so only the rest are added here. The list
            // cannot be empty, as the accelerator came from a trigger that is set. The extras are
            // tried only after the main shortcut went in without a message.
            for (const Binding& binding : bindings().mid(1)) {
                const auto keys = DesktopShortcutText::gtkAccelerator(binding.trigger);
                if (!keys)
                    continue;
                const auto extra = m_gnome->install(binding.name, binding.command, *keys);
                // Keys already in use cost only that one binding, and the loop goes on. The part
                // of the name after the first colon is shown, so “Voxtrel: cancel dictation” is
                // reported as “cancel dictation”.
                if (extra.outcome == GnomeCustomShortcuts::Outcome::taken)
                    problems << QStringLiteral("%1 (%2) wasn’t added: %3")
                                    .arg(binding.trigger.displayText(),
                                         binding.name.section(QStringLiteral(": "), 1), extra.message);
                else if (!extra.message.isEmpty())
                    problems << extra.message;
            }
        }
        // Sent even when there were problems, because some of the entries may have been written
        // and the status has to be read again.
        emit changed();
        co_return problems.join(QLatin1Char('\n'));
    }
    // The remaining actions, such as copying configuration lines or opening the keyboard settings,
    // are not carried out here, so there is no error to report.
    co_return QString();
}

} // namespace kelvo
