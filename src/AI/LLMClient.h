#pragma once

#include "AI/LLMResult.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kelvo {

// One chat request to a language-model provider.
class LLMClient {
public:
    virtual ~LLMClient() = default;

    // Sends `transcript` as the user message and `instruction` as the system prompt (none when
    // empty) to `model`; returns the answer's text trimmed of surrounding white space. The client
    // must stay alive until the task has finished.
    virtual QCoro::Task<LLMResult<QString>> cleanup(QString transcript, QString instruction,
                                                    QString model) = 0;

protected:
    // Turns a provider's HTTP answer into the completion text: transport errors pass through, a
    // body `decode` cannot read is a bad response, blank text is an empty completion. `key` is
    // masked in every error text.
    static LLMResult<QString> completionFrom(const LLMResult<QByteArray>& answer,
                                             std::optional<QString> (*decode)(const QByteArray&),
                                             const QString& key) {
        if (!answer)
            return answer.error().redacting(key);
        const std::optional<QString> text = decode(answer.value());
        if (!text)
            return LLMError::badResponse(200, QString::fromUtf8(answer.value())).redacting(key);
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            return LLMError::emptyCompletion();
        return trimmed;
    }
};

} // namespace kelvo
