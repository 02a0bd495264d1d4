#pragma once

#include "AI/LLMResult.h"

#include <QString>

namespace kelvo {

// Outcome of a speech engine or AI step: the text, or a user-facing error description. An HTTP
// failure also carries its status code (402 from the managed service means "allowance used up").
class TextResult {
public:
    static TextResult success(QString text) {
        TextResult r;
        r.m_text = std::move(text);
        return r;
    }
    static TextResult failure(QString description, int httpStatus = 0) {
        TextResult r;
        r.m_ok = false;
        r.m_error = std::move(description);
        r.m_httpStatus = httpStatus;
        return r;
    }

    // A provider's answer: its text, or the error's user-facing description (with the HTTP status
    // of an error answer).
    static TextResult fromLLM(const LLMResult<QString>& result) {
        if (result.ok())
            return success(result.value());
        const LLMError& error = result.error();
        return failure(error.errorDescription(),
                       error.kind() == LLMError::Kind::badResponse ? error.status() : 0);
    }

    bool ok() const { return m_ok; }
    const QString& text() const { return m_text; }
    const QString& error() const { return m_error; }
    // The HTTP status of a provider's error answer; 0 when the failure was not an HTTP answer.
    int httpStatus() const { return m_httpStatus; }

private:
    bool m_ok = true;
    QString m_text;
    QString m_error;
    int m_httpStatus = 0;
};

} // namespace kelvo
