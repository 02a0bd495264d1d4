/*
 * Adapts the clean-up service to the CleanupEngine interface, so callers can await text clean-up
 * and spoken commands without knowing the service's own result type. The engine owns its service.
 */
#pragma once

#include "AI/AICleanupService.h"
#include "AppState/CleanupEngine.h"

namespace kelvo {

// The AI step over the real clean-up service and its provider clients.
class AICleanupEngine final : public CleanupEngine {
public:
    explicit AICleanupEngine(AICleanupService service) : m_service(std::move(service)) {}

    QCoro::Task<TextResult> process(QString transcript, Mode mode, QStringList spokenLanguages,
                                    std::optional<QString> appBundleID, QStringList knownTerms,
                                    CancellationToken::Ptr cancel) override;
    QCoro::Task<TextResult> runCommand(QString instruction, QString selection, Mode mode,
                                       CancellationToken::Ptr cancel) override;
    // Needs no request and no suspension: the service's static function answers directly, and an
    // empty optional is passed through unchanged.
    std::optional<QUrl> normalizedChatURL(const QString& setting) const override {
        return AICleanupService::normalizedChatURL(setting);
    }

private:
    AICleanupService m_service;
};

} // namespace kelvo
