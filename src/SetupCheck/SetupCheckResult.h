#pragma once

#include "SetupCheck/SetupCheckFix.h"
#include "SetupCheck/SetupCheckStatus.h"

#include <QString>

namespace kelvo {

// One line of "Check my setup": what was checked, how it went, why, and what fixes it.
// `detail` never holds keys, tokens, transcripts or clipboard contents: it goes into the report.
struct SetupCheckResult {
    enum class Kind { microphone, shortcut, typing, clipboard, speechEngine, aiProvider };

    Kind kind = Kind::microphone;
    // Which engine or provider a speechEngine or aiProvider line is about, by its stored name
    // ("parakeetV3", "anthropic", …); empty for the others.
    QString subject;
    QString name; // "Microphone", "Speech engine · Parakeet V3", "AI provider · Anthropic", …
    SetupCheckStatus status = SetupCheckStatus::waiting;
    QString detail;
    SetupCheckFix fix;

    bool operator==(const SetupCheckResult&) const = default;
};

} // namespace kelvo
