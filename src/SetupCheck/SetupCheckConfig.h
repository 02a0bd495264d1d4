#pragma once

#include "AI/ProviderEndpoints.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kelvo {

class TypingTarget;

// What "Check my setup" needs beyond the application state: the network for the reachability
// requests, the typing check's window, where the providers list their models (tests point these
// at a loopback server) and the durations of the checks.
struct SetupCheckConfig {
    QNetworkAccessManager* network = nullptr;
    // Null: the typing check reports that it cannot run here.
    TypingTarget* typingTarget = nullptr;
    // The key of the custom OpenAI-compatible endpoint (the other keys come from the state's
    // CloudAccess); nothing when none is stored.
    std::function<std::optional<QString>()> customKey;

    // The cheapest authenticated request each provider offers: listing its models costs no tokens.
    QUrl anthropicModels =
        QUrl(QStringLiteral("https://") + ProviderEndpoints::anthropicHost() + QStringLiteral("/v1/models"));
    QUrl openAIModels =
        QUrl(QStringLiteral("https://") + ProviderEndpoints::openAIHost() + QStringLiteral("/v1/models"));

    std::chrono::milliseconds recordFor{2000};
    // How long the desktop gets to hand the focus to a window, and a pasted phrase to arrive.
    std::chrono::milliseconds focusTimeout{3000};
    std::chrono::milliseconds arrivalTimeout{3000};
    std::chrono::milliseconds requestTimeout{10000};
    // How long an on-device model already on disk may take to load before the check gives up.
    std::chrono::milliseconds loadTimeout{180000};
};

} // namespace kelvo
