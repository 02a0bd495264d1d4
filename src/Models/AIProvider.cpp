/*
 * Maps each provider to its raw text, labels and default model through switches over the enum.
 * aiProviderFromRaw() inverts rawValue() by searching allAIProviders, so a provider missing from
 * that array could be written but not read back.
 */
#include "Models/AIProvider.h"

namespace kelvo {

// These strings are what aiProviderFromRaw() accepts; changing one makes text written earlier
// unreadable.
QString rawValue(AIProvider provider) {
    switch (provider) {
    case AIProvider::none:
        return QStringLiteral("none");
    case AIProvider::anthropic:
        return QStringLiteral("anthropic");
    case AIProvider::openAI:
        return QStringLiteral("openAI");
    case AIProvider::custom:
        return QStringLiteral("custom");
    }
    // Reached only by a value outside the enum, which yields an empty string.
    return {};
}

std::optional<AIProvider> aiProviderFromRaw(QStringView raw) {
    for (AIProvider p : allAIProviders) {
        // Case matters: "openAI" matches, "openai" falls through to nothing.
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

QString displayLabel(AIProvider provider) {
    switch (provider) {
    case AIProvider::none:
        return QStringLiteral("None (raw transcript)");
    case AIProvider::anthropic:
        return QStringLiteral("Anthropic (Claude)");
    case AIProvider::openAI:
        return QStringLiteral("OpenAI (GPT)");
    case AIProvider::custom:
        return QStringLiteral("Custom (OpenAI-compatible)");
    }
    return {};
}

bool hasTiers(AIProvider provider) {
    return provider == AIProvider::anthropic || provider == AIProvider::openAI;
}

QString summaryName(AIProvider provider) {
    switch (provider) {
    case AIProvider::none:
        return {};
    case AIProvider::anthropic:
        return QStringLiteral("Claude");
    case AIProvider::openAI:
        return QStringLiteral("GPT");
    case AIProvider::custom:
        return QStringLiteral("custom AI");
    }
    return {};
}

QString defaultModel(AIProvider provider) {
    switch (provider) {
    case AIProvider::anthropic:
        return QStringLiteral("claude-opus-4-8");
    case AIProvider::openAI:
        return QStringLiteral("gpt-5.1");
    case AIProvider::none:
    case AIProvider::custom:
        return {};
    }
    return {};
}

std::optional<QString> modelWhenPicked(AIProvider provider) {
    // Nothing and empty text differ here: `none` returns no value, while `custom` gets the empty
    // string from defaultModel(), which a caller must treat as a value to write.
    if (provider == AIProvider::none)
        return std::nullopt;
    return defaultModel(provider);
}

} // namespace kelvo
