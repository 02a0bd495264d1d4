#pragma once

#include "Transcription/SpeechModelManifest.h"

#include <QString>

#include <functional>

namespace kelvo {

// Brings a model file the user chose into the models folder, for machines that cannot download it
// (airgap, proxy, no network). The file is copied to a temporary name in the folder and checked there:
// against the manifest's pinned SHA-256 and size where it has them, else by `check`, which loads the
// copy as the expected model (throwing ModelError or TranscriberError when it is not) and returns the
// name the file gets in the folder. Only a checked copy gets its final name, replacing what was there.
class ModelImport {
public:
    using Check = std::function<QString(const QString& copiedPath)>;

    // Blocking (copying and loading take seconds): call it on a worker thread. Returns the empty text
    // on success, else a message for the user naming the file and what is wrong; the temporary copy is
    // removed either way.
    static QString run(const QString& source, const QString& folder, const SpeechModelManifest& manifest,
                       const Check& check);
};

} // namespace kelvo
