#pragma once

#include <QUrl>

namespace kelvo {

// The cloud providers' addresses, kept in this one place. Tests hand their own (loopback) URLs
// to the clients' constructors instead.
class ProviderEndpoints {
public:
    static QString anthropicHost() { return QStringLiteral("api.anthropic.com"); }
    static QString openAIHost() { return QStringLiteral("api.openai.com"); }

    static QUrl anthropicMessages();     // https://api.anthropic.com/v1/messages
    static QUrl openAIChatCompletions(); // https://api.openai.com/v1/chat/completions
    static QUrl openAITranscriptions();  // https://api.openai.com/v1/audio/transcriptions
};

} // namespace kelvo
