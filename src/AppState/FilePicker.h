#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// Asks the user for one audio or video file ("Transcribe" button, message "Choose an audio or
// video file to transcribe"). Returns nothing when the user cancels. Implemented by the UI.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual std::optional<QString> chooseMediaFile() = 0;
    // Asks for a speech-model file to import ("Import model file…"); nothing when cancelled or when
    // the picker cannot offer it.
    virtual std::optional<QString> chooseModelFile() { return std::nullopt; }
};

} // namespace kelvo
