/*
 * Translates each speech engine into the text stored in JSON, the texts and ratings shown to the
 * user, and whether it offers a live preview. Reading a stored value runs `rawValue` in reverse,
 * so each spelling exists in one place. The functions are stateless.
 */
#include "Models/TranscriptionModel.h"

namespace kelvo {

QString rawValue(TranscriptionModel model) {
    switch (model) {
    case TranscriptionModel::parakeetV3:
        return QStringLiteral("parakeetV3");
    case TranscriptionModel::whisperLargeV3Turbo:
        return QStringLiteral("whisperLargeV3Turbo");
    case TranscriptionModel::gpt4oTranscribe:
        return QStringLiteral("gpt4oTranscribe");
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new engine lacks a case.
    return {};
}

// Tries each entry of `allTranscriptionModels`, so an engine left out of that array could be
// written but not read back. The comparison is case-sensitive: "ParakeetV3" gives nullopt.
std::optional<TranscriptionModel> transcriptionModelFromRaw(QStringView raw) {
    for (TranscriptionModel m : allTranscriptionModels) {
        if (rawValue(m) == raw)
            return m;
    }
    return std::nullopt;
}

QString displayLabel(TranscriptionModel model) {
    switch (model) {
    case TranscriptionModel::parakeetV3:
        return QStringLiteral("Parakeet V3");
    case TranscriptionModel::whisperLargeV3Turbo:
        return QStringLiteral("Whisper large-v3-turbo");
    case TranscriptionModel::gpt4oTranscribe:
        return QStringLiteral("GPT-4o Transcribe");
    }
    return {};
}

QString descriptionLine(TranscriptionModel model) {
    switch (model) {
    case TranscriptionModel::parakeetV3:
        return QStringLiteral("On-device · free · 25 languages · live preview");
    case TranscriptionModel::whisperLargeV3Turbo:
        return QStringLiteral("On-device · free · 100+ languages");
    case TranscriptionModel::gpt4oTranscribe:
        return QStringLiteral("Cloud · most accurate · uses your OpenAI key");
    }
    return {};
}

int accuracyRating(TranscriptionModel model) {
    return model == TranscriptionModel::gpt4oTranscribe ? 5 : 4;
}

int speedRating(TranscriptionModel model) {
    switch (model) {
    case TranscriptionModel::parakeetV3:
        return 5;
    case TranscriptionModel::whisperLargeV3Turbo:
        return 3;
    case TranscriptionModel::gpt4oTranscribe:
        return 2;
    }
    return 0;
}

bool supportsLivePreview(TranscriptionModel model) {
    return model == TranscriptionModel::parakeetV3;
}

} // namespace kelvo
