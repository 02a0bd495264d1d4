#pragma once

#include "Models/AIProvider.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kelvo {

// A quality tier standing for a concrete model of a tiered provider. Tiers are never stored:
// choosing one writes its model id into the mode, and a tier counts as chosen when its model id
// equals the mode's model exactly.
enum class ModelTier { fast, balanced, max };

inline constexpr std::array<ModelTier, 3> allModelTiers = {ModelTier::fast, ModelTier::balanced,
                                                           ModelTier::max};

QString rawValue(ModelTier tier);
std::optional<ModelTier> modelTierFromRaw(QStringView raw);
QString displayLabel(ModelTier tier);
// Model id of the tier for a provider; empty for providers without tiers.
QString modelID(ModelTier tier, AIProvider provider);
// Short model name of the tier for a provider ("Haiku", "GPT-4o mini", …); empty without tiers.
QString shortName(ModelTier tier, AIProvider provider);

} // namespace kelvo
