#pragma once

#include "Models/HUDPosition.h"
#include "Models/HUDStyle.h"
#include "UI/Popup/HUDPhase.h"

#include <QString>

#include <optional>

namespace kelvo {

// Everything the recording pop-up shows, copied from the application state and the settings.
struct HUDViewState {
    HUDPhase phase = HUDPhase::idle;
    QString errorMessage;             // for HUDPhase::error
    std::optional<QString> modeFlash; // short notice such as a mode name
    float audioLevel = 0.0f;          // nominally 0…1
    QString partialText;              // live preview text while recording
    bool livePreviewActive = false;
    bool recordingEndsSoon = false; // the recording stops by itself within 30 s
    HUDStyle style = HUDStyle::compact;
    HUDPosition position = HUDPosition::top;

    bool operator==(const HUDViewState&) const = default;
};

} // namespace kelvo
