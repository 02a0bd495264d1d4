#pragma once

#include "Transcription/SpeechModelManifest.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkAccessManager;

namespace kelvo {

// Fetches one model file into a folder, resumably:
//  - the bytes go to "<file>.part"; a later call continues it with an HTTP Range request (a server
//    that ignores the range starts it over);
//  - redirects are followed by hand (up to 10) so the hub's X-Linked-Etag / X-Linked-Size of the
//    first answer are seen; TLS is verified; no data for 30 s fails the transfer;
//  - the finished file is checked against the size and SHA-256 pinned in the manifest, else the
//    hub's X-Linked-Size and X-Linked-Etag, and only then renamed to its final name, so a file under
//    the final name is always complete and verified. A mismatch deletes the part file; so does an
//    answer that names no hash and size (the transfer is stopped as soon as its body starts);
//  - with the airgap switch on nothing is fetched.
// Failures throw TranscriberError::engineFailure with a message for the user (airgap, offline, HTTP
// status, disk, checksum, unverifiable file).
class ModelDownloader {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>; // total -1 = unknown

    // Path of the finished file, downloading it unless it is already present.
    static QCoro::Task<QString> fetch(QNetworkAccessManager* network, SpeechModelManifest manifest,
                                      QString folder, Progress progress = {});
    // The refusal while the airgap is on.
    static QString airgapMessage();
    // SHA-256 of a file in lower-case hex (empty when unreadable).
    static QByteArray sha256OfFile(const QString& path);
};

} // namespace kelvo
