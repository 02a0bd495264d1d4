#pragma once

#include "AI/LLMResult.h"

#include <QString>
#include <qcoro/qcorotask.h>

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
};

} // namespace kelvo
