#include "Transcription/ModelDownloader.h"

#include "Models/NetworkPolicy.h"
#include "Transcription/TranscriberError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace kelvo {

namespace {

constexpr int kMaxRedirects = 10;
constexpr int kStallTimeoutMs = 30000;

QString sizeText(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1);
}

// An ETag as the hub sends it: "…" or W/"…"; the LFS ones are the file's SHA-256 in hex.
QByteArray hashFromEtag(QByteArray etag) {
    etag = etag.trimmed();
    if (etag.startsWith("W/"))
        etag = etag.mid(2);
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"'))
        etag = etag.mid(1, etag.size() - 2);
    etag = etag.toLower();
    if (etag.size() != 64)
        return {};
    for (char c : etag)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return etag;
}

// X-Linked-Size: a plain non-negative decimal; anything else counts as absent.
qint64 sizeFromHeader(const QByteArray& value) {
    bool ok = false;
    const qint64 size = value.trimmed().toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

bool isOffline(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void fail(const QString& message) {
    throw TranscriberError::engineFailure(message);
}

// Replies are released through the event loop: a reply may still be inside its own signal emission
// (an abort from readyRead finishes it synchronously, which resumes the coroutine) when the coroutine
// is done with it.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QString unverifiableMessage(const QUrl& url) {
    return QStringLiteral("The model server didn’t say which file it sent (no checksum and size for %1), so "
                          "the download was refused. Try again later, or import the model file.")
        .arg(url.toDisplayString());
}

} // namespace

QString ModelDownloader::airgapMessage() {
    return QStringLiteral(
        "Airgap is on — the speech model can’t be downloaded; turn it off once, or import the file");
}

QByteArray ModelDownloader::sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return hash.result().toHex();
}

QCoro::Task<QString> ModelDownloader::fetch(QNetworkAccessManager* network, SpeechModelManifest manifest,
                                            QString folder, Progress progress) {
    const QString target = QDir(folder).filePath(manifest.fileName);
    if (QFileInfo::exists(target))
        co_return target; // only verified (downloaded or imported) files ever get this name
    if (NetworkPolicy::airgap())
        fail(airgapMessage());
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("Couldn’t create the models folder %1. Check that the disk is writable.")
                 .arg(folder));
    const QString part = target + QStringLiteral(".part");

    QByteArray expectedHash = manifest.sha256.toLower();
    qint64 expectedSize = manifest.size;
    QUrl url = manifest.url;
    bool complete = false;
    for (int hop = 0; hop <= kMaxRedirects && !complete; ++hop) {
        const qint64 offset = QFileInfo(part).size();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(kStallTimeoutMs);
        request.setRawHeader("User-Agent", "Voxtrel");
        if (offset > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
        std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));

        auto file = std::make_shared<QFile>(part);
        auto writeError = std::make_shared<QString>();
        auto opened = std::make_shared<bool>(false);
        auto total = std::make_shared<qint64>(-1);
        auto unverifiable = std::make_shared<bool>(false);
        QNetworkReply* r = reply.get();
        auto drain = [=, &expectedHash, &expectedSize] {
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200 && status != 206) {
                r->readAll(); // an error page; the status is handled when the reply ends
                return;
            }
            if (!*opened) {
                // The file's hash and size must be known before its bytes are worth keeping.
                if (expectedHash.isEmpty())
                    expectedHash = hashFromEtag(r->rawHeader("X-Linked-Etag"));
                if (expectedSize < 0 && r->hasRawHeader("X-Linked-Size"))
                    expectedSize = sizeFromHeader(r->rawHeader("X-Linked-Size"));
                if (expectedHash.isEmpty() || expectedSize < 0) {
                    *unverifiable = true;
                    r->abort();
                    return;
                }
                // 206 continues the part file; 200 is the whole file (the server ignored the range).
                const bool resume = status == 206 && offset > 0;
                if (!file->open(resume ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
                    *writeError = file->errorString();
                    r->abort();
                    return;
                }
                *opened = true;
                const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                *total = length > 0 ? (resume ? offset + length : length) : -1;
            }
            const QByteArray data = r->readAll();
            if (file->write(data) != data.size()) {
                *writeError = file->errorString();
                r->abort();
                return;
            }
            if (progress)
                progress(file->size(), *total);
        };
        const QMetaObject::Connection draining = QObject::connect(r, &QNetworkReply::readyRead, r, drain);
        co_await r;
        if (r->bytesAvailable() > 0)
            drain();
        QObject::disconnect(draining); // drain refers to this frame, which may end before the reply
        if (*opened)
            file->close();

        // The hub names the file's hash and size on the answer that redirects to the storage.
        if (expectedHash.isEmpty())
            expectedHash = hashFromEtag(r->rawHeader("X-Linked-Etag"));
        if (expectedSize < 0 && r->hasRawHeader("X-Linked-Size"))
            expectedSize = sizeFromHeader(r->rawHeader("X-Linked-Size"));

        if (*unverifiable) {
            QFile::remove(part);
            fail(unverifiableMessage(url));
        }
        if (!writeError->isEmpty())
            fail(QStringLiteral("Couldn’t save the speech model to %1 (%2). Check that the folder is "
                                "writable and the disk has space, then try again.")
                     .arg(part, *writeError));
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            const QUrl next = url.resolved(r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            if (!next.isValid() ||
                (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")))
                fail(QStringLiteral("The model server sent an unusable redirect. Try again later."));
            url = next;
            continue;
        }
        if (status == 416 && offset > 0) {
            complete = true; // the part already holds everything the server has
            break;
        }
        if (r->error() != QNetworkReply::NoError) {
            if (isOffline(r->error()))
                fail(QStringLiteral("Couldn’t download the speech model: this computer seems to be offline. "
                                    "Connect to the internet and try again."));
            if (status >= 400)
                fail(
                    QStringLiteral(
                        "Couldn’t download the speech model: the server answered %1 for %2. Try again later.")
                        .arg(status)
                        .arg(url.toDisplayString()));
            fail(QStringLiteral(
                     "The speech model download was interrupted (%1) after %2. Try again to continue "
                     "where it stopped.")
                     .arg(r->errorString(), sizeText(QFileInfo(part).size())));
        }
        if (status != 200 && status != 206)
            fail(QStringLiteral("Couldn’t download the speech model: unexpected answer %1 from %2.")
                     .arg(status)
                     .arg(url.toDisplayString()));
        // A connection closed before the announced length counts as an interruption (the part is
        // kept for the next attempt).
        if (*total >= 0 && QFileInfo(part).size() < *total)
            fail(QStringLiteral("The speech model download was interrupted after %1. Try again to continue "
                                "where it stopped.")
                     .arg(sizeText(QFileInfo(part).size())));
        if (!*opened) // an empty body: make sure the part exists so the checks below see it
            QFile(part).open(QIODevice::WriteOnly | QIODevice::Append);
        complete = true;
    }
    if (!complete)
        fail(QStringLiteral("The model server redirected too often. Try again later."));

    if (expectedHash.isEmpty() || expectedSize < 0) {
        // Reached when the part was already complete (416): nothing names the file it should be.
        QFile::remove(part);
        fail(unverifiableMessage(url));
    }
    const qint64 got = QFileInfo(part).size();
    if (got > expectedSize) {
        QFile::remove(part);
        fail(QStringLiteral("The downloaded speech model is damaged (%1 instead of %2). It was deleted; try "
                            "again to download it anew.")
                 .arg(sizeText(got), sizeText(expectedSize)));
    }
    if (got < expectedSize) {
        fail(QStringLiteral("The speech model download is incomplete (%1 of %2). Try again to continue.")
                 .arg(sizeText(got), sizeText(expectedSize)));
    }
    {
        // (Temporaries inside a co_await expression are avoided throughout: GCC 12 mishandles them.)
        QFuture<QByteArray> hashing = QtConcurrent::run(&ModelDownloader::sha256OfFile, part);
        const QByteArray actual = co_await hashing;
        if (actual != expectedHash) {
            QFile::remove(part);
            fail(QStringLiteral("The downloaded speech model is damaged (its checksum doesn’t match). "
                                "It was deleted; try again to download it anew."));
        }
    }
    QFile::remove(target);
    if (!QFile::rename(part, target))
        fail(QStringLiteral("Couldn’t move the speech model into %1. Check that the disk is writable.")
                 .arg(folder));
    co_return target;
}

} // namespace kelvo
