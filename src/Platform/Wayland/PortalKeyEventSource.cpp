/*
 * Turns the desktop's shortcut signals into key events for one handler and keeps the desktop's
 * bind in step with the requested shortcuts. setGrabs() stores the shortcuts and calls startBind()
 * when they changed; the callback of that bind later records the outcome in m_problem and emits
 * bindingChanged(). An activated or deactivated id goes through deliver(), which finds the stored
 * trigger for it. When the session closes, onSessionClosed() runs the same startBind() again after
 * a delay.
 */
#include "Platform/Wayland/PortalKeyEventSource.h"

#include "Platform/Wayland/DesktopShortcutText.h"
#include "Platform/Wayland/GlobalShortcutsPortal.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcPortalShortcuts, "com.brisklander.kelvo.platform")

// Runs a bind to its end; the source may be gone by then.
QCoro::Task<void> runBind(QPointer<PortalKeyEventSource> source, GlobalShortcutsPortal& portal,
                          QList<GlobalShortcutsPortal::Shortcut> shortcuts,
                          std::function<void(const GlobalShortcutsPortal::BindResult&)> done) {
    const GlobalShortcutsPortal::BindResult result = co_await portal.bind(std::move(shortcuts));
    // `done` captures the raw pointer of the source, so it may run only while this guard is still
    // set.
    if (source)
        done(result);
}

} // namespace

PortalKeyEventSource::PortalKeyEventSource(GlobalShortcutsPortal& portal, QObject* parent)
    : QObject(parent), m_portal(portal) {
    connect(&m_portal, &GlobalShortcutsPortal::activated, this,
            [this](const QString& id) { deliver(id, true); });
    connect(&m_portal, &GlobalShortcutsPortal::deactivated, this,
            [this](const QString& id) { deliver(id, false); });
    connect(&m_portal, &GlobalShortcutsPortal::sessionClosed, this, &PortalKeyEventSource::onSessionClosed);
}

void PortalKeyEventSource::onSessionClosed() {
    if (!m_requested)
        return;
    // Bound again at once; a desktop that keeps closing the session is asked less and less often, so
    // a fault on its side cannot keep the two busy.
    constexpr qint64 calmMs = 60000;
    const bool recent = m_lastReopen.isValid() && m_lastReopen.elapsed() < calmMs;
    // The first close gives 0 ms. Further closes, each less than 60 s after the one before, give
    // 1000 (the clamp lifts 0 * 2), 2000, 4000 and so on, capped at 60000. The time is measured
    // from the previous close, so the delay itself counts towards it.
    m_reopenDelayMs = recent ? std::clamp<qint64>(m_reopenDelayMs * 2, 1000, calmMs) : 0;
    m_lastReopen.start();
    qCInfo(lcPortalShortcuts).noquote()
        << "Binding the shortcut again in a new session in" << m_reopenDelayMs << "ms";
    // Set before the timer fires, so the status already reads as binding during the delay.
    m_binding = true;
    m_problem.clear();
    emit bindingChanged();
    QTimer::singleShot(m_reopenDelayMs, this, [this] { startBind(); });
}

PortalKeyEventSource::~PortalKeyEventSource() = default;

bool PortalKeyEventSource::install(Handler handler) {
    m_handler = std::move(handler);
    return true;
}

void PortalKeyEventSource::uninstall() {
    m_handler = {};
}

QStringList PortalKeyEventSource::setGrabs(const KeyGrabRequest& request) {
    if (request.dictation || request.cycle) {
        // An unchanged pair is not sent again, even after a refusal; rebind() is the way to ask
        // once more with the same shortcuts.
        const bool changed = !m_requested || request.dictation != m_dictation || request.cycle != m_cycle;
        m_dictation = request.dictation;
        m_cycle = request.cycle;
        m_requested = true;
        if (changed)
            startBind();
    }
    // A bind started above has cleared m_problem, so its outcome normally shows up here at a later
    // call.
    return m_problem.isEmpty() ? QStringList() : QStringList{m_problem};
}

void PortalKeyEventSource::rebind() {
    if (m_requested)
        startBind();
}

void PortalKeyEventSource::startBind() {
    QList<GlobalShortcutsPortal::Shortcut> shortcuts;
    // A shortcut that portalTrigger() has no text for is still listed, with an empty preferred
    // trigger.
    if (m_dictation)
        shortcuts << GlobalShortcutsPortal::Shortcut{
            QString::fromLatin1(dictationId), QStringLiteral("Start or stop dictation"),
            DesktopShortcutText::portalTrigger(*m_dictation).value_or(QString())};
    if (m_cycle)
        shortcuts << GlobalShortcutsPortal::Shortcut{
            QString::fromLatin1(cycleId), QStringLiteral("Switch to the next dictation mode"),
            DesktopShortcutText::portalTrigger(*m_cycle).value_or(QString())};
    m_binding = true;
    m_problem.clear();
    emit bindingChanged();
    runBind(this, m_portal, shortcuts, [this](const GlobalShortcutsPortal::BindResult& result) {
        // This result belongs to a bind that a newer one displaced. Changing m_binding or
        // m_problem here would overwrite the state of the newer bind, which reports through its
        // own callback.
        if (result.error == QLatin1String("replaced by a newer request"))
            return;
        m_binding = false;
        switch (result.outcome) {
        case GlobalShortcutsPortal::Outcome::bound:
            m_problem.clear();
            break;
        case GlobalShortcutsPortal::Outcome::refused:
            m_problem = QStringLiteral("You didn’t let the desktop bind Voxtrel’s shortcut. Choose “Bind the "
                                       "shortcut” under Permissions to be asked again.");
            break;
        case GlobalShortcutsPortal::Outcome::failed:
            m_problem =
                QStringLiteral("The desktop couldn’t bind Voxtrel’s shortcut (%1).").arg(result.error);
            qCWarning(lcPortalShortcuts).noquote() << m_problem;
            break;
        }
        // The shortcut's status (the permissions page, the tray) follows this signal; the monitor
        // reads the problem at its next grab update.
        emit bindingChanged();
    });
}

void PortalKeyEventSource::deliver(const QString& id, bool pressed) {
    if (!m_handler)
        return;
    // The last branch is a temporary, so the conditional yields a copy, and the const reference
    // keeps that copy alive. An unknown id, or one whose shortcut is not set, comes out empty and
    // is dropped below.
    const std::optional<Trigger>& trigger = id == QLatin1String(dictationId) ? m_dictation
                                            : id == QLatin1String(cycleId)   ? m_cycle
                                                                             : std::optional<Trigger>();
    if (!trigger)
        return;
    m_handler(KeyEvent{pressed ? KeyEventType::keyDown : KeyEventType::keyUp, trigger->keyCode(),
                       trigger->modifiers().toFlags(), std::nullopt});
}

} // namespace kelvo
