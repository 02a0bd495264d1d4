#pragma once

#include "AI/CancellationToken.h"
#include "AppState/TextResult.h"
#include "Models/Mode.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kelvo {

// The AI step: clean-up or translation of a transcript, and command mode's edit of a selection.
// Cancelling the token abandons the request (its reply is aborted).
class CleanupEngine {
public:
    virtual ~CleanupEngine() = default;
    virtual QCoro::Task<TextResult> process(QString transcript, Mode mode, QStringList spokenLanguages,
                                            std::optional<QString> appBundleID, QStringList knownTerms,
                                            CancellationToken::Ptr cancel) = 0;
    virtual QCoro::Task<TextResult> runCommand(QString instruction, QString selection, Mode mode,
                                               CancellationToken::Ptr cancel) = 0;
    // The chat-completions URL for the user's custom endpoint setting, or nothing when unusable.
    virtual std::optional<QUrl> normalizedChatURL(const QString& setting) const = 0;
};

} // namespace kelvo
