/*
 * Types key chords into other applications through a session of the RemoteDesktop portal. The
 * constructor probes for a portal with a keyboard and, when a token is stored, goes straight on to
 * runStart(), which creates the session, selects the keyboard and starts it. m_state carries the
 * progress: start() and ready() wait for stateChanged(), send() works only in the ready state, and
 * problem() turns the state and its detail into text for the user. The coroutines check a guarded
 * pointer after waiting, because the object may be destroyed meanwhile.
 */
#include "Platform/Wayland/RemoteDesktopKeyboard.h"

#include "Platform/Wayland/PortalRequest.h"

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
    // The exact type is compared as well, so only a real object path takes this branch. A missing
    // entry ends as an empty string, which runStart() replaces with a path it works out itself.
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, TokenStore tokens, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_tokens(std::move(tokens)) {
    probe();
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() {
    if (!m_session.isEmpty()) {
        // Closes the session without waiting for a reply, so destruction does not block on the
        // portal.
        m_bus.call(
            QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
    }
}

void RemoteDesktopKeyboard::setState(State state, const QString& detail) {
    // The detail is replaced even when the state stays the same, in which case no signal follows.
    m_detail = detail;
    if (state == m_state)
        return;
    // Assigned before the signal, so coroutines woken by it read the new state.
    m_state = state;
    emit stateChanged(state);
}

QCoro::Task<void> RemoteDesktopKeyboard::probe() {
    QPointer<RemoteDesktopKeyboard> self(this);
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("AvailableDeviceTypes");
    const QDBusMessage reply =
        co_await m_bus.asyncCall(get, static_cast<int>(std::chrono::milliseconds(callLimit).count()));
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcPortal).noquote() << "No RemoteDesktop portal:" << reply.errorMessage();
        setState(State::unavailable, reply.errorMessage());
        co_return;
    }
    // Properties.Get wraps the value in a variant, hence the two steps to reach the number. It is
    // a set of bits: 3 & 1 is 1 and passes, while 2 & 1 is 0 and means there is no keyboard.
    const uint types = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    if (!(types & kKeyboard)) {
        setState(State::unavailable, QStringLiteral("the portal offers no keyboard"));
        co_return;
    }
    // The store's functions may be unset, so each is tested before it is called.
    const std::optional<QString> token = m_tokens.load ? m_tokens.load() : std::nullopt;
    if (token && !token->isEmpty()) {
        // Allowed in an earlier run: the desktop restores the session without asking.
        co_await runStart();
        co_return;
    }
    setState(State::needsPermission);
}

QCoro::Task<bool> RemoteDesktopKeyboard::start() {
    QPointer<RemoteDesktopKeyboard> self(this);
    QElapsedTimer waited;
    waited.start();
    // Lets a running probe or start finish first instead of opening a second session beside it.
    // This is a loop because one signal may only mark the step from probing to starting, after
    // which the wait must go on.
    while (self && (m_state == State::probing || m_state == State::starting) &&
           waited.elapsed() < std::chrono::milliseconds(answerLimit).count())
        co_await qCoro(this, &RemoteDesktopKeyboard::stateChanged, std::chrono::milliseconds(answerLimit));
    if (!self)
        co_return false;
    if (m_state == State::ready)
        co_return true;
    if (m_state == State::unavailable)
        co_return false;
    // Recorded before asking, so ready() does not raise the question by itself again in this run.
    // The refused and failed states get here too, which lets an explicit start() repeat the
    // attempt.
    m_askedThisRun = true;
    co_return co_await runStart();
}

QCoro::Task<void> RemoteDesktopKeyboard::ready() {
    QPointer<RemoteDesktopKeyboard> self(this);
    QElapsedTimer waited;
    waited.start();
    // Only the probe is waited for here, and with the shorter limit, since it involves no question
    // to the user.
    while (self && m_state == State::probing &&
           waited.elapsed() < std::chrono::milliseconds(callLimit).count())
        co_await qCoro(this, &RemoteDesktopKeyboard::stateChanged, std::chrono::milliseconds(callLimit));
    if (!self)
        co_return;
    // The first time typing is needed in this run the desktop asks the user; after a refusal the
    // question comes again only from the permissions page.
    if (m_state == State::needsPermission && !m_askedThisRun) {
        co_await start();
        co_return;
    }
    // start() first waits for the attempt in progress and returns as soon as that one reaches
    // ready.
    if (m_state == State::starting)
        co_await start();
}

// Makes three portal requests in strict order, because the second and third need the session
// handle from the first. In each, the PortalRequest exists before the call is sent, the method
// reply shows only that the call was taken, and the real outcome comes from response(). Any
// failure goes through `fail`, which leaves no session behind.
QCoro::Task<bool> RemoteDesktopKeyboard::runStart() {
    QPointer<RemoteDesktopKeyboard> self(this);
    setState(State::starting);
    const auto fail = [&](State state, const QString& detail) {
        qCWarning(lcPortal).noquote() << "RemoteDesktop session not started:" << detail;
        // Clearing the handle after Close keeps the destructor from closing the same session
        // again. It returns false so that callers can end the coroutine with `co_return
        // fail(...)`.
        if (!m_session.isEmpty()) {
            m_bus.call(QDBusMessage::createMethodCall(kService, m_session, kSessionInterface,
                                                      QStringLiteral("Close")),
                       QDBus::NoBlock);
            m_session.clear();
        }
        setState(state, detail);
        return false;
    };
    const int callMs = static_cast<int>(std::chrono::milliseconds(callLimit).count());

    // 1. A session.
    auto create = std::make_unique<PortalRequest>(m_bus);
    // Separate from the request's own token: this one names the session and is needed again below
    // if the answer carries no handle.
    const QString sessionToken = QStringLiteral("kelvo%1").arg(QRandomGenerator::global()->generate());
    QDBusMessage call = portalCall(QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), create->token()},
                        {QStringLiteral("session_handle_token"), sessionToken}};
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
    // Falls back to the path that follows from the bus name and the session token.
    if (m_session.isEmpty())
        m_session = PortalRequest::objectPath(m_bus, QStringLiteral("session"), sessionToken);
    // Subscribed only now because the signal is matched by the session's path, which was not known
    // earlier.
    m_bus.connect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed()));

    // 2. The keyboard, kept until the user revokes it; a token from an earlier run restores it.
    auto select = std::make_unique<PortalRequest>(m_bus);
    QVariantMap options{{QStringLiteral("handle_token"), select->token()},
                        {QStringLiteral("types"), QVariant::fromValue(kKeyboard)},
                        {QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked)}};
    // The token is loaded here rather than passed in, so a start() by the user benefits from a
    // stored one just as the probe does.
    if (const std::optional<QString> token = m_tokens.load ? m_tokens.load() : std::nullopt;
        token && !token->isEmpty())
        options.insert(QStringLiteral("restore_token"), *token);
    call = portalCall(QStringLiteral("SelectDevices"));
    // The handle is wrapped as an object path because a plain string would be marshalled as a
    // different D-Bus type.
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
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), started->token()}};
    reply = co_await m_bus.asyncCall(call, callMs);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return fail(State::failed, reply.errorMessage());
    // Uses the longer limit, as a person may have to answer a dialog before this response comes.
    auto answer = co_await started->response(answerLimit);
    if (!self)
        co_return false;
    // Silence counts as a refusal rather than a failure, so problem() directs the user to the
    // Permissions page to ask again.
    if (!answer)
        co_return fail(State::refused, QStringLiteral("no answer from the desktop in time"));
    if (answer->code == 1)
        co_return fail(State::refused, QStringLiteral("the user did not allow it"));
    if (answer->code != 0)
        co_return fail(State::failed, QStringLiteral("the desktop ended the request"));
    // A successful answer may still leave out the keyboard, so the granted device bits are checked
    // as well.
    const uint devices = answer->results.value(QStringLiteral("devices")).toUInt();
    if (!(devices & kKeyboard))
        co_return fail(State::refused, QStringLiteral("the keyboard was not allowed"));
    const QString token = answer->results.value(QStringLiteral("restore_token")).toString();
    // The new token replaces the stored one for the next run; an answer without a token leaves the
    // store as it was.
    if (!token.isEmpty() && m_tokens.save)
        m_tokens.save(token);
    // Comes last because the signal wakes waiting coroutines, which may call send() immediately
    // and need m_session in place.
    setState(State::ready);
    co_return true;
}

void RemoteDesktopKeyboard::onSessionClosed() {
    qCInfo(lcPortal) << "The desktop closed the RemoteDesktop session";
    // Disconnecting needs the path, so it happens before the handle is cleared. The empty handle
    // also tells the destructor that there is nothing left to close.
    m_bus.disconnect(kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed()));
    m_session.clear();
    // In this state ready() does not ask again; a new session takes an explicit start().
    setState(State::refused, QStringLiteral("the desktop ended the session"));
}

void RemoteDesktopKeyboard::notifyKeysym(quint32 keysym, bool pressed) {
    QDBusMessage call = portalCall(QStringLiteral("NotifyKeyboardKeysym"));
    // The casts fix the D-Bus types, a signed integer for the keysym and an unsigned one for the
    // key state. The empty map stands for no options.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << static_cast<int>(keysym)
         << static_cast<uint>(pressed ? 1 : 0);
    // The call is asynchronous, so an error can only be logged: send() has usually returned by
    // then. The watcher is a child of this object and goes with it if no reply comes first.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [keysym](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            qCWarning(lcPortal).noquote() << "The desktop did not take keysym" << Qt::hex << keysym << ":"
                                          << finished->error().message();
        finished->deleteLater();
    });
}

// Returns true once the calls are sent, which does not mean that the desktop accepted them.
// Control with a key and a repeat of 2 makes six calls: Control down, key down, up, down, up,
// Control up. With a repeat of 0 only the modifiers are pressed and released.
bool RemoteDesktopKeyboard::send(const KeyChord& chord, int repeat) {
    if (m_state != State::ready) {
        qCWarning(lcPortal).noquote() << problem();
        return false;
    }
    // The calls go out in order on one connection, so the desktop sees them in this order.
    if (chord.control)
        notifyKeysym(kControlL, true);
    if (chord.shift)
        notifyKeysym(kShiftL, true);
    for (int i = 0; i < repeat; ++i) {
        notifyKeysym(chord.keysym, true);
        notifyKeysym(chord.keysym, false);
    }
    // Modifiers are released in the reverse order of pressing, after the last repeat, so they are
    // held for the whole series.
    if (chord.shift)
        notifyKeysym(kShiftL, false);
    if (chord.control)
        notifyKeysym(kControlL, false);
    return true;
}

// An empty text means there is nothing to tell the user, which includes the time while the probe
// is still running.
QString RemoteDesktopKeyboard::problem() const {
    switch (m_state) {
    case State::ready:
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
    // The detail given to setState() fills the brackets, for example "the user did not allow it".
    case State::refused:
        return QStringLiteral("Your desktop didn’t allow Voxtrel to type into apps (%1) — ask again on "
                              "Voxtrel’s Permissions page.")
            .arg(m_detail);
    case State::failed:
        return QStringLiteral("Your desktop’s RemoteDesktop portal failed (%1).").arg(m_detail);
    }
    // Reached only for a value outside the enumerators handled above; the function must still
    // return something.
    return {};
}

} // namespace kelvo
