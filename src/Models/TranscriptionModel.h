#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kelvo {

// The speech engine a mode uses. Cases are listed in picker order.
enum class TranscriptionModel { parakeetV3, whisperLargeV3Turbo, gpt4oTranscribe };

inline constexpr std::array<TranscriptionModel, 3> allTranscriptionModels = {
    TranscriptionModel::parakeetV3, TranscriptionModel::whisperLargeV3Turbo,
    TranscriptionModel::gpt4oTranscribe};

// Raw value as stored in JSON ("parakeetV3", …).
QString rawValue(TranscriptionModel model);
std::optional<TranscriptionModel> transcriptionModelFromRaw(QStringView raw);

QString displayLabel(TranscriptionModel model);
// The line shown under the engine's name on the settings page.
QString descriptionLine(TranscriptionModel model);
// Ratings out of 5, drawn as bars beside the engine.
int accuracyRating(TranscriptionModel model);
int speedRating(TranscriptionModel model);
// Only the Parakeet engine streams a live preview and supports the language lock.
bool supportsLivePreview(TranscriptionModel model);

} // namespace kelvo
