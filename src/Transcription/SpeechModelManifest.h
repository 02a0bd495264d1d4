#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kelvo {

// Where an on-device model file comes from and how to recognise a good copy.
struct SpeechModelManifest {
    QString fileName;          // name in the models folder
    QUrl url;                  // download address
    QByteArray sha256;         // lower-case hex; empty = take the server's X-Linked-Etag
    qint64 size = -1;          // bytes; -1 = take the server's X-Linked-Size / Content-Length
    QString quantizedFileName; // 8-bit copy written beside it at first load
    // SentencePiece vocabulary list fetched only when the model file's own vocabulary is incomplete
    // (see ParakeetModel::load); empty = none.
    QUrl vocabularyUrl;
    QString vocabularyFileName;

    // Parakeet TDT 0.6B v3 in the ggml container (f16 weights, ≈1.2 GB), from the ggml-org
    // repository on the Hugging Face hub.
    static SpeechModelManifest parakeetV3();
    // Whisper large-v3-turbo with q5_0 weights (≈574 MB) from the whisper.cpp repository on the hub;
    // checked against the hub's X-Linked-Etag.
    static SpeechModelManifest whisperLargeV3TurboQ5();
};

inline SpeechModelManifest SpeechModelManifest::parakeetV3() {
    return {QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin"),
            QUrl(QStringLiteral("https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main/"
                                "parakeet-tdt-0.6b-v3-f16.bin")),
            QByteArray(),
            -1,
            QStringLiteral("parakeet-tdt-0.6b-v3-q8_0.bin"),
            QUrl(QStringLiteral(
                "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/vocab.txt")),
            QStringLiteral("parakeet-tdt-0.6b-v3-vocab.txt")};
}

inline SpeechModelManifest SpeechModelManifest::whisperLargeV3TurboQ5() {
    SpeechModelManifest manifest;
    manifest.fileName = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");
    manifest.url = QUrl(QStringLiteral(
        "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin"));
    return manifest;
}

} // namespace kelvo
