#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kelvo {

// Where an on-device model file comes from and how to recognise a good copy.
//
// A download is kept only when its SHA-256 and size match: the values pinned here, or else the
// hub's X-Linked-Etag (a 64-hex SHA-256) and X-Linked-Size. A server that names neither gets its
// file refused.
struct SpeechModelManifest {
    QString fileName;  // name in the models folder
    QUrl url;          // download address
    QByteArray sha256; // lower-case hex; empty = take the hub's X-Linked-Etag
    qint64 size = -1;  // bytes; -1 = take the hub's X-Linked-Size
    // Where the 8-bit copy of a model file with float weights (an imported f16 file, or an earlier
    // download) is kept. Empty: such files are loaded as they are.
    QString quantizedFileName;
    // A float-weight copy of the model under an earlier name (what older versions downloaded); also
    // where an imported float-weight file is put. Used when fileName is absent.
    QString floatFileName;
    // Whether only the real model's dimensions pass an import check (tests turn it off to import
    // their small models).
    bool realDimensionsOnly = true;

    // Parakeet TDT 0.6B v3 in the ggml container with q8_0 weights (≈0.65 GB), from the ggml-org
    // repository on the Hugging Face hub; loaded as it is. Copies under the names of older versions
    // (the f16 file and its 8-bit cache) are used instead of downloading again.
    static SpeechModelManifest parakeetV3();
    // Whisper large-v3-turbo with q5_0 weights (≈574 MB) from the whisper.cpp repository on the hub.
    static SpeechModelManifest whisperLargeV3TurboQ5();
};

inline SpeechModelManifest SpeechModelManifest::parakeetV3() {
    SpeechModelManifest manifest;
    manifest.fileName = QStringLiteral("ggml-parakeet-tdt-0.6b-v3-q8_0.bin");
    manifest.url = QUrl(QStringLiteral(
        "https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-q8_0.bin"));
    manifest.quantizedFileName = QStringLiteral("parakeet-tdt-0.6b-v3-q8_0.bin");
    manifest.floatFileName = QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin");
    return manifest;
}

inline SpeechModelManifest SpeechModelManifest::whisperLargeV3TurboQ5() {
    SpeechModelManifest manifest;
    manifest.fileName = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");
    manifest.url = QUrl(QStringLiteral(
        "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin"));
    return manifest;
}

} // namespace kelvo
