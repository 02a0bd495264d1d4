/*
 * Types key chords into other apps through a RemoteDesktop portal session, steered by m_state.
 * probe() finds out whether the portal has a keyboard; start() and runStart() open or restore a
 * session. send() queues the events of a chord and starts pump(), which sends them one by one and
 * waits for each answer; delivered() waits for the queue to drain and reports whether anything
 * failed. An idle session is closed if it can be restored without a question. The object may be
 * destroyed during a wait, so pump() and the start-up steps check a QPointer before they touch
 * members again.
 */
#include "Platform/Wayland/RemoteDesktopKeyboard.h"

#include "Platform/Wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcPortal, "com.brisklander.kelvo.portal")

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Device types and persistence modes as the portal numbers them.
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;
// Keysyms of the modifiers a chord may hold.
constexpr quint32 kControlL = 0xffe3;
constexpr quint32 kShiftL = 0xffe1;

QDBusMessage portalCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// The session handle arrives as a string (the portal's documented type) or, from some portals, as
// an object path.
QString sessionHandleOf(const QVariantMap& results) {
    const QVariant value = results.value(QStringLiteral("session_handle"));
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, TokenStore tokens,
                                             std::function<LatinKeycodes()> keycodes, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_tokens(std::move(tokens)), m_keycodes(std::move(keycodes)) {
    // pump() starts this timer when the queue has drained, and send() stops it, so it measures the
    // time since the last typing.
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleLimit);
    connect(&m_idle, &QTimer::timeout, this, [this] { closeIfRestorable(); });
    // A QCoro task starts at once and keeps running when the returned Task is dropped, so the
    // probe goes on after the constructor has returned.
    probe();
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() {
    closeSession();
}

void RemoteDesktopKeyboard::closeSession() {
    if (m_session.isEmpty())
        return;
    // Unsubscribed before Close is sent, so a Closed signal that follows is not taken for the
    // desktop ending the session.
    m_bus.disconnect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed()));
    // Sent without waiting for an answer, because this also runs in the destructor.
    m_bus.call(
        QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")),
        QDBus::NoBlock);
    m_session.clear();
    // The held keys belonged to this session; releaseHeld() must not send their key-ups into a
    // later one.
    m_held.clear();
}

bool RemoteDesktopKeyboard::restorable() const {
    // The store is asked on each call, so a token that runStart() saved or cleared counts from
    // then on. An empty token is treated as none.
    const std::optional<QString> token = m_tokens.load ? m_tokens.load() : std::nullopt;
    return m_version >= 2 && token && !token->isEmpty();
}

bool RemoteDesktopKeyboard::closeIfRestorable() {
    // An empty queue is not enough: pump() takes an event off the queue before it waits for the
    // answer, so m_pumping tells whether the last key is still on its way.
    if (m_state != State::ready || m_pumping || !m_queue.isEmpty() || !restorable())
        return false;
    qCDebug(lcPortal) << "Closing the idle RemoteDesktop session; it is restored at the next dictation";
    closeSession();
    setState(State::idle);
    return true;
}

void RemoteDesktopKeyboard::setState(State state, const QString& detail) {
    // Stored before the signal, so a listener that calls problem() gets the new detail. Setting
    // the same state again updates the detail but emits nothing.
    m_detail = detail;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

QCoro::Task<void> RemoteDesktopKeyboard::probe() {
    QPointer<RemoteDesktopKeyboard> self(this);
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    get << kInterface;
    const QDBusMessage reply =
        co_await m_bus.asyncCall(get, static_cast<int>(std::chrono::milliseconds(callLimit).count()));
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcPortal).noquote() << "No RemoteDesktop portal:" << reply.errorMessage();
        setState(State::unavailable, reply.errorMessage());
        co_return;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    // A missing property reads as 0: without device types the portal counts as having no keyboard,
    // and without a version no token is used.
    const uint types = properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
    m_version = properties.value(QStringLiteral("version")).toUInt();
    // The types are a bit mask, so 3 passes this test and 2 does not.
    if (!(types & kKeyboard)) {
        setState(State::unavailable, QStringLiteral("the portal offers no keyboard"));
        co_return;
    }
    qCDebug(lcPortal) << "RemoteDesktop portal version" << m_version;
    // No session yet: opening one may show the desktop's question, which belongs to the moment the
    // user first dictates. A kept token restores that session without asking.
    setState(restorable() ? State::idle : State::needsPermission);
}

QCoro::Task<bool> RemoteDesktopKeyboard::start() {
    QPointer<RemoteDesktopKeyboard> self(this);
    QElapsedTimer waited;
    waited.start();
    // Waits for a probe or another start under way instead of opening a second session beside it.
    // It is a loop because stateChanged also fires for the step from probing to starting, which is
    // not an outcome yet.
    while (self && (m_state == State::probing || m_state == State::starting) &&
           waited.elapsed() < std::chrono::milliseconds(answerLimit).count())
        co_await qCoro(this, &RemoteDesktopKeyboard::stateChanged, std::chrono::milliseconds(answerLimit));
    if (!self)
        co_return false;
    if (m_state == State::ready)
        co_return true;
    if (m_state == State::unavailable)
        co_return false;
    // From idle a kept token is used, which normally brings up no question, so the one automatic
    // question that ready() may cause is not used up.
    if (m_state != State::idle)
        m_askedThisRun = true;
    co_return co_await runStart();
}

QCoro::Task<void> RemoteDesktopKeyboard::ready() {
    QPointer<RemoteDesktopKeyboard> self(this);
    QElapsedTimer waited;
    waited.start();
    while (self && m_state == State::probing &&
           waited.elapsed() < std::chrono::milliseconds(callLimit).count())
        co_await qCoro(this, &RemoteDesktopKeyboard::stateChanged, std::chrono::milliseconds(callLimit));
    if (!self)
        co_return;
    // The first time typing is needed in this run the desktop asks the user; after a refusal the
    // question comes again only from the permissions page.
    if ((m_state == State::needsPermission && !m_askedThisRun) || m_state == State::idle) {
        co_await start();
        co_return;
    }
    if (m_state == State::starting)
        co_await start();
}

QCoro::Task<bool> RemoteDesktopKeyboard::runStart() {
    QPointer<RemoteDesktopKeyboard> self(this);
    // Set before the first wait, so that a start() called in the meantime sees a start under way.
    setState(State::starting);
    const std::optional<QString> kept =
        m_version >= 2 && m_tokens.load ? m_tokens.load() : std::optional<QString>();
    const bool restoring = kept && !kept->isEmpty();
    // Works on members, so it is called after the check of `self`. The session is closed before
    // the state changes, so a listener that starts again on the signal does not meet the old one.
    // If no session exists yet, closeSession() returns at once.
    const auto fail = [&](State state, const QString& detail) {
        qCWarning(lcPortal).noquote() << "RemoteDesktop session not started:" << detail;
        closeSession();
        // A token the desktop would not restore is not offered again: the next start asks, once.
        if (restoring && m_tokens.clear)
            m_tokens.clear();
        setState(state, detail);
        return false;
    };
    const int callMs = static_cast<int>(std::chrono::milliseconds(callLimit).count());

    // 1. A session.
    auto create = std::make_unique<PortalRequest>(m_bus);
    // The session's object path follows from this token; the random part makes a clash with an
    // earlier session's path unlikely.
    const QString sessionToken = QStringLiteral("voxtrel%1").arg(QRandomGenerator::global()->generate());
    QDBusMessage call = portalCall(QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), create->token()},
                        {QStringLiteral("session_handle_token"), sessionToken}};
    // Each of the three steps has two answers: the reply to the method call, which brings D-Bus
    // errors, and then the Response signal, which brings the outcome.
    QDBusMessage reply = co_await m_bus.asyncCall(call, callMs);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return fail(State::failed, reply.errorMessage());
    auto created = co_await create->response(callLimit);
    if (!self)
        co_return false;
    if (!created || created->code != 0)
        co_return fail(State::failed, QStringLiteral("the desktop did not create a session"));
    m_session = sessionHandleOf(created->results);
    // For an answer without a handle the path is worked out from the connection and the session
    // token.
    if (m_session.isEmpty())
        m_session = PortalRequest::objectPath(m_bus, QStringLiteral("session"), sessionToken);
    // The path differs from session to session, so the subscription is made for each one and
    // undone in closeSession() or onSessionClosed().
    m_bus.connect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed()));

    // 2. The keyboard, kept until the user revokes it where the portal can persist sessions
    // (version 2); a token from an earlier session restores it.
    auto select = std::make_unique<PortalRequest>(m_bus);
    QVariantMap options{{QStringLiteral("handle_token"), select->token()},
                        {QStringLiteral("types"), QVariant::fromValue(kKeyboard)}};
    if (m_version >= 2)
        options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked));
    if (restoring)
        options.insert(QStringLiteral("restore_token"), *kept);
    call = portalCall(QStringLiteral("SelectDevices"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << options;
    reply = co_await m_bus.asyncCall(call, callMs);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return fail(State::failed, reply.errorMessage());
    auto selected = co_await select->response(callLimit);
    if (!self)
        co_return false;
    if (!selected || selected->code != 0)
        co_return fail(State::failed, QStringLiteral("the desktop did not accept the keyboard request"));

    // 3. Start: this is where the desktop asks the user, unless it restores an allowed session.
    auto started = std::make_unique<PortalRequest>(m_bus);
    call = portalCall(QStringLiteral("Start"));
    // The empty string is the parent window argument: the desktop's question is not attached to a
    // window of the app.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), started->token()}};
    reply = co_await m_bus.asyncCall(call, callMs);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return fail(State::failed, reply.errorMessage());
    // This response can depend on the user reading and answering a question, so it has its own
    // limit instead of callLimit.
    auto answer = co_await started->response(answerLimit);
    if (!self)
        co_return false;
    // Silence and a cancel end as refused, whose problem() text sends the user to the Permissions
    // page; other codes end as failed, whose text names the portal.
    if (!answer)
        co_return fail(State::refused, QStringLiteral("no answer from the desktop in time"));
    if (answer->code == 1)
        co_return fail(State::refused, QStringLiteral("the user did not allow it"));
    if (answer->code != 0)
        co_return fail(State::failed, QStringLiteral("the desktop ended the request"));
    // Success alone does not mean the keyboard was granted, so the granted bits are checked. A
    // missing entry reads as 0 and ends as refused.
    const uint devices = answer->results.value(QStringLiteral("devices")).toUInt();
    if (!(devices & kKeyboard))
        co_return fail(State::refused, QStringLiteral("the keyboard was not allowed"));
    // A token is good for one restore: the new one replaces it, and none means none is kept.
    if (m_version >= 2) {
        const QString token = answer->results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty() && m_tokens.save)
            m_tokens.save(token);
        else if (token.isEmpty() && restoring && m_tokens.clear)
            m_tokens.clear();
    }
    setState(State::ready);
    co_return true;
}

void RemoteDesktopKeyboard::onSessionClosed() {
    // The disconnect needs the path, so it comes before m_session is cleared.
    m_bus.disconnect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed()));
    // The queue is left alone. A running pump() finds m_session empty at its next event and either
    // restores the session (idle) or drops the queue (refused).
    m_session.clear();
    m_held.clear();
    m_idle.stop();
    // Where the desktop can restore the session without asking, the next dictation opens it again;
    // otherwise a new one would ask the user, who may just have ended it on purpose.
    if (restorable()) {
        qCInfo(lcPortal) << "The desktop closed the RemoteDesktop session; it is restored at the next use";
        setState(State::idle);
        return;
    }
    qCInfo(lcPortal) << "The desktop closed the RemoteDesktop session";
    setState(State::refused, QStringLiteral("the desktop ended the session"));
}

RemoteDesktopKeyboard::KeyEvent RemoteDesktopKeyboard::eventFor(int chord, quint32 keysym,
                                                                bool pressed) const {
    // The key that types the keysym in the layout's Latin group; a keysym the layout lacks goes
    // as a keysym, which the desktop maps where it can.
    static const LatinKeycodes us;
    // The key code is settled when the chord is queued, so a layout change while it waits cannot
    // give a key-down and its key-up different codes.
    const LatinKeycodes keycodes = m_keycodes ? m_keycodes() : us;
    if (const std::optional<int> code = keycodes.evdevCode(keysym))
        return {chord, *code, false, pressed};
    return {chord, static_cast<int>(keysym), true, pressed};
}

bool RemoteDesktopKeyboard::send(const KeyChord& chord, int repeat) {
    // Idle is accepted because pump() restores the session before it sends the first event. A true
    // result means the chord was queued; whether it arrived is for delivered() to tell.
    if (m_state != State::ready && m_state != State::idle) {
        qCWarning(lcPortal).noquote() << problem();
        return false;
    }
    // The number ties the events of one chord together, so pump() can drop the rest of it after a
    // failure.
    const int id = ++m_chords;
    // The modifiers go down once, around all repeats, and come up in reverse order. Ctrl+V with a
    // repeat of 2 on a US layout gives 29↓ 47↓ 47↑ 47↓ 47↑ 29↑.
    QList<KeyEvent> events;
    if (chord.control)
        events << eventFor(id, kControlL, true);
    if (chord.shift)
        events << eventFor(id, kShiftL, true);
    for (int i = 0; i < repeat; ++i)
        events << eventFor(id, chord.keysym, true) << eventFor(id, chord.keysym, false);
    if (chord.shift)
        events << eventFor(id, kShiftL, false);
    if (chord.control)
        events << eventFor(id, kControlL, false);
    QStringList shown;
    // Keysyms are logged in hexadecimal after "sym", key codes in decimal: "sym ffe3↓" against
    // "29↓".
    for (const KeyEvent& event : std::as_const(events))
        shown << QStringLiteral("%1%2%3").arg(event.keysym ? QStringLiteral("sym ") : QString(),
                                              QString::number(event.code, event.keysym ? 16 : 10),
                                              event.pressed ? QStringLiteral("↓") : QStringLiteral("↑"));
    qCDebug(lcPortal).noquote() << "RemoteDesktop keys:" << shown.join(QLatin1Char(' '));
    m_queue << events;
    // Stopped so that the session is not closed for idleness with keys waiting; pump() starts it
    // again at its end.
    m_idle.stop();
    // A running pump() looks at the queue again after each event and picks the new ones up. A
    // second one beside it would mix the keys of two chords.
    if (!m_pumping)
        pump();
    return true;
}

QCoro::Task<bool> RemoteDesktopKeyboard::notify(const KeyEvent& event) {
    QDBusMessage call = portalCall(event.keysym ? QStringLiteral("NotifyKeyboardKeysym")
                                                : QStringLiteral("NotifyKeyboardKeycode"));
    // The portal expects the code as a signed integer and the state as an unsigned one, with 1 for
    // pressed and 0 for released, hence the cast.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << event.code
         << static_cast<uint>(event.pressed ? 1 : 0);
    const QDBusMessage reply =
        co_await m_bus.asyncCall(call, static_cast<int>(std::chrono::milliseconds(keyLimit).count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return true;
    m_keyError = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    qCWarning(lcPortal).noquote() << "The desktop did not take key" << event.code
                                  << (event.pressed ? "down" : "up") << ":" << m_keyError;
    co_return false;
}

QCoro::Task<void> RemoteDesktopKeyboard::pump() {
    QPointer<RemoteDesktopKeyboard> self(this);
    m_pumping = true;
    while (self && !m_queue.isEmpty()) {
        if (m_session.isEmpty()) {
            // Closed while idle (or by the desktop where it can restore it): restored without
            // asking. A session the user ended is not asked for again here.
            bool started = false;
            if (m_state == State::idle)
                started = co_await start();
            if (!self)
                co_return;
            if (!started) {
                m_keyError = problem();
                m_failedSinceDelivered = true;
                m_queue.clear();
                // Leaves the loop instead of the coroutine, so that m_pumping is reset and
                // drained() is emitted below; delivered() waits for both.
                break;
            }
        }
        const KeyEvent event = m_queue.takeFirst();
        const bool taken = co_await notify(event);
        if (!self)
            co_return;
        if (taken) {
            // m_held lists what is down on the desktop in the order it was pressed, so that
            // releaseHeld() can undo it.
            if (event.pressed)
                m_held << event;
            else
                m_held.removeIf([&](const KeyEvent& held) { return held.sameKey(event); });
            continue;
        }
        // The rest of this chord is dropped, and whatever it pressed goes up again: a press whose
        // answer did not come may still have arrived.
        m_failedSinceDelivered = true;
        // If the 47↓ of Ctrl+V (29↓ 47↓ 47↑ 29↑) fails, 47↑ and 29↑ leave the queue, m_held
        // becomes 29, 47, and releaseHeld() sends 47↑ and then 29↑. Chords queued behind it have
        // another number and stay.
        m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                     [&](const KeyEvent& queued) { return queued.chord == event.chord; }),
                      m_queue.end());
        // After a failed key-up nothing needs adding: the key is still in m_held from its
        // key-down.
        if (event.pressed)
            m_held << event;
        co_await releaseHeld();
        if (!self)
            co_return;
    }
    m_pumping = false;
    // A session that cannot be restored stays open, because opening a new one would make the
    // desktop ask the user again.
    if (m_state == State::ready && restorable())
        m_idle.start();
    // Emitted after m_pumping is reset, because delivered() tests that flag when the signal wakes
    // it.
    emit drained();
}

QCoro::Task<void> RemoteDesktopKeyboard::releaseHeld() {
    QPointer<RemoteDesktopKeyboard> self(this);
    // Without a session there is nowhere to send a key-up, so the loop ends when the session goes
    // away.
    while (self && !m_held.isEmpty() && !m_session.isEmpty()) {
        // Taken from the end, so the key pressed last comes up first and the modifiers after it.
        // The entry leaves the list before the wait, so a key that fails gets two tries and does
        // not keep the loop going.
        KeyEvent release = m_held.takeLast();
        release.pressed = false;
        m_held.removeIf([&](const KeyEvent& held) { return held.sameKey(release); });
        bool taken = co_await notify(release);
        if (self && !taken)
            taken = co_await notify(release);
        if (self && !taken)
            qCWarning(lcPortal) << "Key" << release.code << "may still be down on the desktop";
    }
}

QCoro::Task<bool> RemoteDesktopKeyboard::delivered() {
    QPointer<RemoteDesktopKeyboard> self(this);
    // Checked in a loop, because the wait can also end by its time limit, and a new chord may have
    // started pump() again by the time this resumes.
    while (self && m_pumping)
        co_await qCoro(this, &RemoteDesktopKeyboard::drained, std::chrono::milliseconds(answerLimit));
    if (!self)
        co_return false;
    // The flag covers everything sent since the previous call, not one chord, and reading it
    // resets it, so a failure is reported once.
    const bool ok = !m_failedSinceDelivered;
    m_failedSinceDelivered = false;
    co_return ok;
}

QString RemoteDesktopKeyboard::problem() const {
    // Idle counts as no problem because the session can be restored at the next use. There is no
    // default case, so a compiler that checks switches can point out a State added later.
    switch (m_state) {
    case State::ready:
    case State::idle:
    case State::probing:
        return {};
    case State::unavailable:
        return QStringLiteral("Your desktop offers no RemoteDesktop portal with a keyboard, so Voxtrel can’t "
                              "type into Wayland apps.");
    case State::needsPermission:
        return QStringLiteral("Typing into apps needs a one-time permission from your desktop — allow it on "
                              "Voxtrel’s Permissions page.");
    case State::starting:
        return QStringLiteral("Waiting for your desktop to allow Voxtrel to type into apps.");
    case State::refused:
        return QStringLiteral("Your desktop didn’t allow Voxtrel to type into apps (%1) — ask again on "
                              "Voxtrel’s Permissions page.")
            .arg(m_detail);
    case State::failed:
        return QStringLiteral("Your desktop’s RemoteDesktop portal failed (%1).").arg(m_detail);
    }
    return {};
}

} // namespace kelvo
