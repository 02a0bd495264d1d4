/*
 * Holds the tables that turn a quality tier into its raw text, its label and, together with a
 * provider, a model id and a short model name. Mode::chosenTier() runs the id table backwards by
 * comparing each tier's id with the mode's model, so ids must differ between the tiers of one
 * provider.
 */
#include "Models/ModelTier.h"

namespace kelvo {

QString rawValue(ModelTier tier) {
    switch (tier) {
    case ModelTier::fast:
        return QStringLiteral("fast");
    case ModelTier::balanced:
        return QStringLiteral("balanced");
    case ModelTier::max:
        return QStringLiteral("max");
    }
    return {};
}

std::optional<ModelTier> modelTierFromRaw(QStringView raw) {
    for (ModelTier t : allModelTiers) {
        // Matches the raw text, not the label: "fast" is found, "Fast" is not.
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

QString displayLabel(ModelTier tier) {
    switch (tier) {
    case ModelTier::fast:
        return QStringLiteral("Fast");
    case ModelTier::balanced:
        return QStringLiteral("Balanced");
    case ModelTier::max:
        return QStringLiteral("Max");
    }
    return {};
}

// Selects by provider first, then by tier: balanced gives "claude-sonnet-4-6" for Anthropic but
// "gpt-4o" for OpenAI.
QString modelID(ModelTier tier, AIProvider provider) {
    if (provider == AIProvider::anthropic) {
        switch (tier) {
        case ModelTier::fast:
            return QStringLiteral("claude-haiku-4-5-20251001");
        case ModelTier::balanced:
            return QStringLiteral("claude-sonnet-4-6");
        case ModelTier::max:
            return QStringLiteral("claude-opus-4-8");
        }
    } else if (provider == AIProvider::openAI) {
        switch (tier) {
        case ModelTier::fast:
            return QStringLiteral("gpt-4o-mini");
        case ModelTier::balanced:
            return QStringLiteral("gpt-4o");
        case ModelTier::max:
            return QStringLiteral("gpt-5.1");
        }
    }
    // Other providers end here. Callers must not treat the empty result as a model match.
    return {};
}

// Mirrors the branches of modelID(), so a changed model id usually needs its name changed here as
// well.
QString shortName(ModelTier tier, AIProvider provider) {
    if (provider == AIProvider::anthropic) {
        switch (tier) {
        case ModelTier::fast:
            return QStringLiteral("Haiku");
        case ModelTier::balanced:
            return QStringLiteral("Sonnet");
        case ModelTier::max:
            return QStringLiteral("Opus");
        }
    } else if (provider == AIProvider::openAI) {
        switch (tier) {
        case ModelTier::fast:
            return QStringLiteral("GPT-4o mini");
        case ModelTier::balanced:
            return QStringLiteral("GPT-4o");
        case ModelTier::max:
            return QStringLiteral("GPT-5.1");
        }
    }
    return {};
}

} // namespace kelvo
