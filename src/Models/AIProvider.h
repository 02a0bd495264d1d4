#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kelvo {

// Who runs the AI step of a mode; `none` keeps the raw transcript. Cases in picker order.
enum class AIProvider { none, anthropic, openAI, custom };

inline constexpr std::array<AIProvider, 4> allAIProviders = {AIProvider::none, AIProvider::anthropic,
                                                             AIProvider::openAI, AIProvider::custom};

QString rawValue(AIProvider provider);
std::optional<AIProvider> aiProviderFromRaw(QStringView raw);

QString displayLabel(AIProvider provider);
// True for the providers whose models are offered as quality tiers (Anthropic, OpenAI).
bool hasTiers(AIProvider provider);
// The provider's name inside a mode summary: "Claude", "GPT", "custom AI"; empty for `none`.
QString summaryName(AIProvider provider);
// The model used when a mode's model field is empty: "claude-opus-4-8", "gpt-5.1"; empty otherwise.
QString defaultModel(AIProvider provider);
// The model the mode editor writes when the user picks this provider; nothing for `none`
// (the model is left as it is), empty text for `custom` (the user types it).
std::optional<QString> modelWhenPicked(AIProvider provider);

} // namespace kelvo
