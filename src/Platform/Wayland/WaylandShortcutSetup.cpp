#include "Platform/Wayland/WaylandShortcutSetup.h"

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
    if (!path.contains(QLatin1Char(' ')) && !path.contains(QLatin1Char('\'')) &&
        !path.contains(QLatin1Char('"')))
        return path;
    QString escaped = path;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

WaylandShortcutSetup::WaylandShortcutSetup(SessionKind session, GlobalShortcutsPortal* portal,
                                           std::unique_ptr<GnomeCustomShortcuts> gnome, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_portal(nullptr), m_gnome(std::move(gnome)) {
    if (portal)
        adoptPortal(portal);
}

void WaylandShortcutSetup::adoptPortal(GlobalShortcutsPortal* portal) {
    if (!portal || m_portal)
        return;
    m_portal = portal;
    connect(m_portal, &GlobalShortcutsPortal::triggersChanged, this, &WaylandShortcutSetup::changed);
    emit portalAdopted(portal);
    emit changed();
}

void WaylandShortcutSetup::setLookingForPortal(bool looking) {
    if (looking == m_lookingForPortal)
        return;
    m_lookingForPortal = looking;
    emit changed();
}

WaylandShortcutSetup::~WaylandShortcutSetup() = default;

QString WaylandShortcutSetup::toggleCommand() {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("voxtrel"));
    if (!self.isEmpty() && !onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self)
        return QStringLiteral("voxtrel --toggle");
    return quoted(self.isEmpty() ? QStringLiteral("voxtrel") : self) + QStringLiteral(" --toggle");
}

void WaylandShortcutSetup::setWantedTrigger(const std::optional<Trigger>& trigger) {
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    emit changed();
}

void WaylandShortcutSetup::setPortalSource(PortalKeyEventSource* source) {
    m_portalSource = source;
    if (source)
        connect(source, &PortalKeyEventSource::bindingChanged, this, &WaylandShortcutSetup::changed);
}

CapabilityStatus WaylandShortcutSetup::status() const {
    using State = CapabilityStatus::State;
    using Action = CapabilityStatus::Action;
    const QString shown = m_trigger ? m_trigger->displayText() : QStringLiteral("your shortcut");

    if (m_portal && m_portalSource) {
        if (m_portalSource->isBinding())
            return CapabilityStatus::waitingFor(
                QStringLiteral("Waiting for %1 to bind the shortcut — answer its dialog.")
                    .arg(desktopName(m_session)));
        if (!m_portalSource->problem().isEmpty())
            return {State::needsAction, m_portalSource->problem(), Action::bindShortcut, {}};
        if (m_portal->isBound()) {
            const QString assigned =
                m_portal->triggers().value(QString::fromLatin1(PortalKeyEventSource::dictationId));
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
        return {State::needsAction,
                QStringLiteral("The desktop hasn’t bound the shortcut yet."),
                Action::bindShortcut,
                {}};
    }

    if (m_lookingForPortal)
        return CapabilityStatus::waitingFor(
            QStringLiteral("Asking %1 whether it binds shortcuts for apps…").arg(desktopName(m_session)));

    const QString command = toggleCommand();
    if (m_session.desktop == SessionKind::Desktop::gnome) {
        if (m_gnome && m_gnome->isAvailable()) {
            const auto entry = m_gnome->find(command);
            const auto wanted = m_trigger ? DesktopShortcutText::gtkAccelerator(*m_trigger) : std::nullopt;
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
            return {
                State::needsAction,
                QStringLiteral("GNOME keeps keys pressed in other apps from Voxtrel. Voxtrel can add %1 to "
                               "GNOME’s keyboard shortcuts, running “%2”.")
                    .arg(shown, command),
                Action::setUpDesktopShortcut,
                {}};
        }
        return {State::needsAction,
                QStringLiteral("In GNOME’s Settings → Keyboard → Custom Shortcuts, add %1 running “%2”.")
                    .arg(shown, command),
                Action::openKeyboardSettings,
                {}};
    }
    if (m_session.desktop == SessionKind::Desktop::wlroots) {
        const auto line = m_trigger
                              ? DesktopShortcutText::compositorConfigLine(m_session, *m_trigger, command)
                              : std::nullopt;
        if (line)
            return {
                State::needsAction,
                QStringLiteral("%1 runs shortcuts from its configuration. Add this line to %2 and reload it:")
                    .arg(desktopName(m_session), DesktopShortcutText::compositorConfigFile(m_session)),
                Action::copyConfigLine, *line};
        return {State::needsAction,
                QStringLiteral("Bind %1 in %2’s configuration to run “%3”.")
                    .arg(shown, desktopName(m_session), command),
                Action::none,
                {}};
    }
    return {State::needsAction,
            QStringLiteral(
                "On %1 the shortcut reaches Voxtrel only while an X11 app has the focus. Add %2 in your "
                "desktop’s keyboard settings, running “%3”.")
                .arg(desktopName(m_session), shown, command),
            Action::openKeyboardSettings,
            {}};
}

QCoro::Task<QString> WaylandShortcutSetup::fix() {
    const CapabilityStatus now = status();
    if (now.action == CapabilityStatus::Action::bindShortcut && m_portalSource) {
        m_portalSource->rebind();
        co_return QString();
    }
    if (now.action == CapabilityStatus::Action::setUpDesktopShortcut && m_gnome) {
        const auto accelerator = m_trigger ? DesktopShortcutText::gtkAccelerator(*m_trigger) : std::nullopt;
        if (!accelerator)
            co_return QStringLiteral(
                "This shortcut can’t be set up in GNOME. Record another one in Settings.");
        const GnomeCustomShortcuts::Result result = m_gnome->install(
            QStringLiteral("Voxtrel: start or stop dictation"), toggleCommand(), *accelerator);
        emit changed();
        co_return result.message;
    }
    co_return QString();
}

} // namespace kelvo
