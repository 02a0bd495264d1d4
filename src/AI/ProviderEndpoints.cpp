/*
 * Puts the providers' https addresses together from the host names in the header and a fixed path
 * each.
 */
#include "AI/ProviderEndpoints.h"

namespace kelvo {

namespace {
// The path must begin with a slash, because QUrl treats a URL with a host and a relative path as
// invalid.
QUrl httpsUrl(const QString& host, const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}
} // namespace

QUrl ProviderEndpoints::anthropicMessages() {
    return httpsUrl(anthropicHost(), QStringLiteral("/v1/messages"));
}

QUrl ProviderEndpoints::openAIChatCompletions() {
    return httpsUrl(openAIHost(), QStringLiteral("/v1/chat/completions"));
}

QUrl ProviderEndpoints::openAITranscriptions() {
    return httpsUrl(openAIHost(), QStringLiteral("/v1/audio/transcriptions"));
}

} // namespace kelvo
