/*
 * Keeps the seat's clipboard through a Wayland data control device: the compositor's events update
 * the state, and the public methods read it or replace it. A roundtrip on the shared connection
 * runs the listeners, which record the latest selection and drop a source of ours that was
 * replaced, so the reading methods sync first and look at the members afterwards. Contents this
 * process holds itself are answered from memory, the rest is read from the owner over a pipe under
 * one deadline. Setting text or restoring a snapshot installs a source, and each paste from it is
 * then served by a writer object that runs in the Qt event loop.
 */
#include "Platform/Wayland/WlrDataControlPasteboard.h"

#include "Platform/Wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcDataControl, "com.brisklander.kelvo.wayland")

// The text formats, best first: what Wayland clients and XWayland's bridge name plain text.
const QStringList& textTypes() {
    // The order counts twice: text() takes the first of these that is on offer, and setText()
    // announces them in this order.
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("text/plain"), QStringLiteral("TEXT"),
                                   QStringLiteral("STRING")};
    return types;
}

QString decodeText(const QString& mimeType, const QByteArray& bytes) {
    // STRING is Latin-1 by the X11 convention; the others are UTF-8 in practice.
    if (mimeType == QLatin1String("STRING"))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

// Writes as much of `data` as the pipe takes now. A reader that went away makes write() fail with
// EPIPE; the SIGPIPE that comes with it is kept from ending the process (blocked on this thread and
// taken back), without changing the process's signal handling.
ssize_t writeSome(int fd, const char* data, size_t size) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    // Saved at once, because the signal calls below may overwrite errno and the caller decides by
    // it.
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE) {
        // The zero wait only collects a SIGPIPE that is already pending. It has to happen before
        // the mask is restored, since unblocking would deliver the signal.
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // Puts back the earlier mask instead of unblocking SIGPIPE, so a thread that already had it
    // blocked keeps it so.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

// Hands one format to a paste target through the pipe it gave, from the event loop: a pipe holds
// only so much, and the target reads at its own pace. Gives up after the write timeout.
class PipeWriter final : public QObject {
public:
    // Takes over `fd`, which must already be non-blocking: writeMore() relies on EAGAIN to return
    // to the event loop.
    PipeWriter(int fd, QByteArray data, QObject* parent)
        : QObject(parent), m_fd(fd), m_data(std::move(data)), m_notifier(fd, QSocketNotifier::Write, this) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { writeMore(); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            qCWarning(lcDataControl) << "An app pasting from Voxtrel took" << m_done << "of" << m_data.size()
                                     << "bytes and then stopped reading; gave up";
            finish();
        });
        // Started once for the whole transfer; progress does not extend it.
        m_timer.start(WlrDataControlPasteboard::writeTimeout);
    }
    // The reader sees the end of the data only when this closes the write end, so the deferred
    // deletion is also what completes a paste.
    ~PipeWriter() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Writes what the pipe takes now; false when the writer is done (all written, or failed).
    bool writeMore() {
        // With 100,000 bytes and a pipe that takes 65,536, the first pass leaves m_done at 65,536
        // and the next write gives EAGAIN. The notifier calls again once there is room, and the
        // loop goes on with the remaining 34,464.
        while (m_done < m_data.size()) {
            const ssize_t n = writeSome(m_fd, m_data.constData() + m_done, size_t(m_data.size() - m_done));
            if (n > 0) {
                m_done += n;
                continue;
            }
            // The pipe is full: the notifier and the timer stay active, and one of them continues
            // from here.
            if (n < 0 && errno == EAGAIN)
                return true;
            // EPIPE means that the reader closed its end early, which a paste target may do, so it
            // ends the transfer without a warning.
            if (errno != EPIPE)
                qCWarning(lcDataControl).noquote()
                    << "Could not hand the clipboard to the app pasting it:" << std::strerror(errno);
            break;
        }
        finish();
        return false;
    }

private:
    // Runs inside signals of the notifier or the timer, both members of this object, so deletion
    // has to wait for the event loop. Until then the notifier must be off, or a writable pipe
    // would call writeMore() again.
    void finish() {
        m_notifier.setEnabled(false);
        m_timer.stop();
        deleteLater();
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_done = 0;
    QSocketNotifier m_notifier;
    QTimer m_timer;
};

} // namespace

// Owns its proxy: removing an offer from m_offers also destroys it on the compositor's side,
// unless the proxy was set to null before.
struct WlrDataControlPasteboard::Offer {
    zwlr_data_control_offer_v1* proxy = nullptr;
    // Filled by offerType(), one event for each format, in the order of arrival.
    QStringList mimeTypes;
    ~Offer() {
        if (proxy)
            zwlr_data_control_offer_v1_destroy(proxy);
    }
};

struct WlrDataControlPasteboard::Source {
    // Not owned. The owner holds this source in m_source, so it outlives it.
    WlrDataControlPasteboard* owner = nullptr;
    zwlr_data_control_source_v1* proxy = nullptr;
    // Serves both the paste requests of other clients and this pasteboard's own reads.
    PasteboardSnapshot contents;
    ~Source() {
        if (proxy)
            zwlr_data_control_source_v1_destroy(proxy);
    }
};

// The protocol's listeners, friends of the pasteboard.
struct WlrDataControlListeners {
    static void offerType(void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
        static_cast<WlrDataControlPasteboard::Offer*>(data)->mimeTypes.append(QString::fromUtf8(mimeType));
    }
    // The formats of an offer follow as separate events, so its listener has to be attached here,
    // before they are dispatched. The listener keeps the plain address of the Offer, which stays
    // valid because only the unique_ptr moves into the list.
    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        static const zwlr_data_control_offer_v1_listener offerListener = {
            &WlrDataControlListeners::offerType};
        auto offer = std::make_unique<WlrDataControlPasteboard::Offer>();
        offer->proxy = proxy;
        zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer.get());
        static_cast<WlrDataControlPasteboard*>(data)->offerIntroduced(std::move(offer));
    }
    // Maps the proxy back to the Offer recorded by dataOffer(). A null proxy is the compositor's
    // way to say that the clipboard is empty, and `found` then stays null.
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        auto* self = static_cast<WlrDataControlPasteboard*>(data);
        WlrDataControlPasteboard::Offer* found = nullptr;
        for (const auto& offer : self->m_offers) {
            if (proxy && offer->proxy == proxy)
                found = offer.get();
        }
        self->selectionChanged(found);
    }
    static void finished(void* data, zwlr_data_control_device_v1*) {
        static_cast<WlrDataControlPasteboard*>(data)->deviceFinished();
    }
    // The descriptor belongs to the receiver of this event; sendRequested() closes it or passes it
    // to a writer.
    static void send(void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd) {
        auto* source = static_cast<WlrDataControlPasteboard::Source*>(data);
        source->owner->sendRequested(source, QString::fromUtf8(mimeType), fd);
    }
    // The call may destroy `source`, so nothing may use it afterwards.
    static void cancelled(void* data, zwlr_data_control_source_v1*) {
        auto* source = static_cast<WlrDataControlPasteboard::Source*>(data);
        source->owner->sourceCancelled(source);
    }
};

// `connection` is kept as a plain pointer and used up to the destructor, so a non-null one must
// outlive this object.
WlrDataControlPasteboard::WlrDataControlPasteboard(WaylandConnection* connection, OwnX11Clipboard ownX11,
                                                   QObject* parent)
    : QObject(parent), m_connection(connection), m_ownX11(std::move(ownX11)) {
    // The early returns leave m_device null: setSelection() then refuses and logs this problem,
    // and reads find no selection.
    if (!m_connection || !m_connection->seat()) {
        m_problem = QStringLiteral("No keyboard seat on the Wayland compositor to hold a clipboard.");
        return;
    }
    // Version 1 has just the three device events that the listener below handles; version 2 adds
    // one for the primary selection.
    m_manager = static_cast<zwlr_data_control_manager_v1*>(
        m_connection->bind(&zwlr_data_control_manager_v1_interface, 1));
    if (!m_manager) {
        m_problem =
            QStringLiteral("The compositor offers no clipboard control (zwlr_data_control_manager_v1).");
        return;
    }
    static const zwlr_data_control_device_v1_listener deviceListener = {&WlrDataControlListeners::dataOffer,
                                                                        &WlrDataControlListeners::selection,
                                                                        &WlrDataControlListeners::finished};
    // The listener is attached before the roundtrip, so the first selection is already known when
    // the constructor returns.
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    // The compositor answers with the current selection.
    if (!m_connection->roundtrip())
        m_problem =
            QStringLiteral("The Wayland compositor closed the connection when asked for the clipboard.");
}

WlrDataControlPasteboard::~WlrDataControlPasteboard() {
    const bool alive = m_connection && !m_connection->broken();
    // Points into m_offers, which is emptied below.
    m_selection = nullptr;
    if (!alive) {
        // The proxies die with the connection's display; only forget them.
        for (auto& offer : m_offers)
            offer->proxy = nullptr;
        if (m_source)
            m_source->proxy = nullptr;
        // Null pointers make the destroy calls below skip themselves.
        m_device = nullptr;
        m_manager = nullptr;
    }
    // Offers and our source go before the device and the manager they came from.
    m_offers.clear();
    m_source.reset();
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    // The destroy requests are only buffered until they are flushed.
    if (alive)
        m_connection->flush();
}

void WlrDataControlPasteboard::offerIntroduced(std::unique_ptr<Offer> offer) {
    m_offers.push_back(std::move(offer));
}

void WlrDataControlPasteboard::selectionChanged(Offer* offer) {
    // The new selection replaces every earlier offer.
    m_selection = offer;
    // For an emptied clipboard `offer` is null, which no entry equals, so the whole list goes.
    m_offers.remove_if([offer](const std::unique_ptr<Offer>& each) { return each.get() != offer; });
    // setSelection() counts too, so setting text once can raise the count by two when the
    // compositor reports the new selection back. Compare counts for difference, not for how many
    // changes there were.
    ++m_changeCount;
}

// After this, reads from other clients find nothing and setSelection() refuses, giving m_problem
// as the reason. The manager stays until the destructor.
void WlrDataControlPasteboard::deviceFinished() {
    m_problem = QStringLiteral("The compositor withdrew Voxtrel's access to the clipboard.");
    qCWarning(lcDataControl).noquote() << m_problem;
    m_selection = nullptr;
    m_offers.clear();
    zwlr_data_control_device_v1_destroy(m_device);
    // Keeps the destructor from destroying the device a second time.
    m_device = nullptr;
}

void WlrDataControlPasteboard::sourceCancelled(Source* source) {
    // Another client (or a newer selection of ours) replaced it.
    if (m_source.get() == source)
        m_source.reset();
}

void WlrDataControlPasteboard::sendRequested(Source* source, const QString& mimeType, int fd) {
    // Stays empty when the format is not among the entries; the target then gets an immediate end
    // of file.
    QByteArray data;
    for (const auto& entry : source->contents.entries) {
        if (entry.mimeType == mimeType) {
            data = entry.data;
            break;
        }
    }
    // A blocking write to a full pipe would stop the Qt thread until the target reads.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        qCWarning(lcDataControl).noquote()
            << "Could not hand the clipboard to the app pasting it:" << std::strerror(errno);
        ::close(fd);
        return;
    }
    // Deletes itself when done.
    auto* writer = new PipeWriter(fd, std::move(data), this);
    // Starts without waiting for the notifier, so a text that fits into the pipe is written within
    // this call.
    writer->writeMore();
}

// Although const, this can change m_selection, m_source and the change count through the
// listeners. Pointers taken from them before the call may be stale after it.
void WlrDataControlPasteboard::sync() const {
    if (m_connection && !m_connection->broken())
        m_connection->roundtrip();
}

// While the selection is ours, the list comes from our source rather than from the offer the
// compositor sends back for it.
QStringList WlrDataControlPasteboard::offeredTypes() const {
    sync();
    if (m_source) {
        QStringList types;
        for (const auto& entry : m_source->contents.entries)
            types << entry.mimeType;
        return types;
    }
    return m_selection ? m_selection->mimeTypes : QStringList();
}

// Does not sync, so the callers do that first. Nothing returned means that the contents have to be
// read over a pipe.
std::optional<PasteboardSnapshot> WlrDataControlPasteboard::localContents() const {
    if (m_source)
        return m_source->contents;
    // Without a selection the seat's clipboard is empty, whatever the X11 side holds.
    if (m_ownX11 && m_selection)
        return m_ownX11();
    return std::nullopt;
}

// Blocks the calling thread for up to readTimeout. Expects a preceding sync(), and returns an
// empty snapshot when there is no selection.
PasteboardSnapshot WlrDataControlPasteboard::readCurrent(const QStringList& mimeTypes) const {
    PasteboardSnapshot result;
    if (!m_selection || !m_connection || m_connection->broken())
        return result;
    QElapsedTimer clock;
    clock.start();
    for (const QString& mimeType : mimeTypes) {
        // The 1,500 ms are shared: if the first format takes 1,200, the second has 300 left, and
        // once those are used up the later ones are skipped and logged one by one.
        const qint64 left = readTimeout.count() - clock.elapsed();
        if (left <= 0) {
            qCWarning(lcDataControl).noquote()
                << "The app that owns the clipboard did not hand over" << mimeType << "in time; skipped";
            result.incomplete = true;
            continue;
        }
        int fds[2];
        // Close-on-exec keeps a child process from inheriting the write end, which would hold back
        // the end of file.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            qCWarning(lcDataControl).noquote() << "Could not read the clipboard:" << std::strerror(errno);
            break;
        }
        // The request carries a duplicate of the write end; ours must be closed so that the end of
        // the data shows as end of file.
        zwlr_data_control_offer_v1_receive(m_selection->proxy, mimeType.toUtf8().constData(), fds[1]);
        ::close(fds[1]);
        // The owner cannot start writing before the request has left our buffer.
        m_connection->flush();

        QByteArray data;
        bool complete = false;
        bool failed = false;
        bool tooLarge = false;
        // The limit covers all formats together, so each one kept leaves less room for the next.
        // Data that fills the room exactly is still accepted.
        const qint64 room = PasteboardSnapshot::maxBytes - result.byteCount();
        while (!complete && !failed && !tooLarge) {
            // Computed anew on each pass, so neither an interrupted poll nor an owner that
            // trickles bytes can stretch the deadline.
            const qint64 remaining = readTimeout.count() - clock.elapsed();
            if (remaining <= 0)
                break;
            pollfd poller{fds[0], POLLIN, 0};
            const int ready = ::poll(&poller, 1, int(remaining));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char buffer[65536];
            // Only a read of zero bytes, the end of file, makes the format complete. Data cut off
            // by the deadline or an error is dropped, never returned as if it were whole.
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                data.append(buffer, n);
                tooLarge = data.size() > room;
            } else if (n == 0)
                complete = true;
            else if (errno != EAGAIN && errno != EINTR)
                failed = true;
        }
        ::close(fds[0]);
        if (tooLarge) {
            // Left out: together the formats would pass the limit of what is kept.
            result.incomplete = true;
            qCWarning(lcDataControl).noquote()
                << "The clipboard's" << mimeType << "is too large to keep; left out";
        } else if (complete) {
            // An owner that closes the pipe without writing gives a complete but empty entry.
            result.entries.append({mimeType, data});
        } else {
            // What did not arrive cannot be put back either.
            result.incomplete = true;
            qCWarning(lcDataControl).noquote()
                << QStringLiteral("The app that owns the clipboard did not hand over %1 %2; skipped")
                       .arg(mimeType,
                            failed ? QStringLiteral("(the transfer broke)") : QStringLiteral("in time"));
        }
    }
    return result;
}

std::optional<QString> WlrDataControlPasteboard::text() const {
    sync();
    const std::optional<PasteboardSnapshot> local = localContents();
    const QStringList offered =
        local ? QStringList() : (m_selection ? m_selection->mimeTypes : QStringList());
    // Our ranking decides, not the owner's: if it offers text/plain before UTF8_STRING,
    // UTF8_STRING is read.
    for (const QString& type : textTypes()) {
        if (local) {
            for (const auto& entry : local->entries) {
                if (entry.mimeType == type)
                    return decodeText(type, entry.data);
            }
            continue;
        }
        if (!offered.contains(type))
            continue;
        // Only the best offered format is tried. When it fails there is no text, since another
        // attempt would start a new wait of up to readTimeout.
        const PasteboardSnapshot read = readCurrent({type});
        if (read.isEmpty())
            return std::nullopt;
        return decodeText(type, read.entries.first().data);
    }
    return std::nullopt;
}

// Reads every offered format, not just text, so that restore() can put them back. With a slow
// owner the result may be partial and is then marked incomplete.
PasteboardSnapshot WlrDataControlPasteboard::snapshot() const {
    sync();
    if (std::optional<PasteboardSnapshot> local = localContents())
        return *local;
    return m_selection ? readCurrent(m_selection->mimeTypes) : PasteboardSnapshot();
}

// Contents of any kind end up here: set text, transient text, a restored snapshot or nothing. The
// caller's data is copied, because other clients ask for it long after this returns.
void WlrDataControlPasteboard::setSelection(const PasteboardSnapshot& contents) {
    if (!m_device || !m_connection || m_connection->broken()) {
        qCWarning(lcDataControl).noquote()
            << "Could not set the clipboard:"
            << (m_problem.isEmpty() ? QStringLiteral("no connection to the compositor") : m_problem);
        return;
    }
    ++m_changeCount;
    if (contents.isEmpty()) {
        // A null source is the protocol's request for an empty clipboard.
        zwlr_data_control_device_v1_set_selection(m_device, nullptr);
        m_source.reset();
        m_connection->roundtrip();
        return;
    }
    static const zwlr_data_control_source_v1_listener sourceListener = {&WlrDataControlListeners::send,
                                                                        &WlrDataControlListeners::cancelled};
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->contents = contents;
    source->proxy = zwlr_data_control_manager_v1_create_data_source(m_manager);
    // The listener keeps the address of the Source, which does not change when the unique_ptr
    // moves to m_source.
    zwlr_data_control_source_v1_add_listener(source->proxy, &sourceListener, source.get());
    for (const auto& entry : contents.entries)
        zwlr_data_control_source_v1_offer(source->proxy, entry.mimeType.toUtf8().constData());
    // The formats must all be announced before this, as the protocol allows no more offers on a
    // source in use. Our previous source is destroyed only after this request, so the clipboard is
    // not empty in between.
    zwlr_data_control_device_v1_set_selection(m_device, source->proxy);
    // The previous source of ours gets its cancelled event; it goes now.
    m_source = std::move(source);
    // Once the compositor has handled it, the selection is ours for every client that pastes.
    m_connection->roundtrip();
}

void WlrDataControlPasteboard::setText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    PasteboardSnapshot contents;
    // The bytes have to match what decodeText() and other clients expect: "é" is two bytes in
    // UTF-8 but one in STRING. Characters outside Latin-1 are lost for a target that takes STRING.
    for (const QString& type : textTypes())
        contents.entries.append({type, type == QLatin1String("STRING") ? text.toLatin1() : utf8});
    setSelection(contents);
}

void WlrDataControlPasteboard::setTransientText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    PasteboardSnapshot contents;
    for (const QString& type : textTypes())
        contents.entries.append({type, type == QLatin1String("STRING") ? text.toLatin1() : utf8});
    // The hint is one more format beside the same text, served like the others, and a snapshot
    // taken while we own the selection contains it as well.
    contents.entries.append({QString::fromLatin1(secretHintType), QByteArray(secretHintValue)});
    setSelection(contents);
}

void WlrDataControlPasteboard::clear() {
    setSelection({});
}

// Makes this pasteboard the owner of the restored formats, so they can be pasted only as long as
// it lives. An empty snapshot clears the clipboard, and formats missing from an incomplete one do
// not come back.
void WlrDataControlPasteboard::restore(const PasteboardSnapshot& snapshot) {
    setSelection(snapshot);
}

} // namespace kelvo
