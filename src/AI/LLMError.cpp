/*
 * Builds the errors that carry data, renders any error as the line the user reads, and masks
 * secrets. One text field serves both kinds with data: the answer's body for badResponse, the
 * platform's description for transport. The body is stored whole and shortened only in
 * errorDescription().
 */
#include "AI/LLMError.h"

#include <QTextBoundaryFinder>

namespace kelvo {

namespace {

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString leadingCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() >= 0)
        ++taken;
    // toNextBoundary() gives -1 past the end, so a text with fewer than `count` clusters comes
    // back whole. Otherwise the cut falls on a boundary and never splits an emoji made of several
    // code units.
    if (taken < count || finder.position() < 0)
        return text;
    return text.left(finder.position());
}

} // namespace

LLMError LLMError::badResponse(int status, const QString& body) {
    LLMError e(Kind::badResponse);
    e.m_status = status;
    e.m_text = body;
    return e;
}

LLMError LLMError::transport(QNetworkReply::NetworkError code, const QString& message) {
    LLMError e(Kind::transport);
    e.m_networkError = code;
    e.m_text = message;
    return e;
}

QString LLMError::errorDescription() const {
    switch (m_kind) {
    case Kind::badResponse:
        // The body goes in last, so a "%1" inside it is not taken for a placeholder.
        return QStringLiteral("Provider returned HTTP %1: %2")
            .arg(m_status)
            .arg(leadingCharacters(m_text, 300));
    case Kind::transport:
        return QStringLiteral("Network error: ") + m_text;
    case Kind::airgapBlocked:
        return QStringLiteral("Airgap mode is on — cloud AI cleanup is disabled.");
    case Kind::noProvider:
        return QStringLiteral("This mode has no AI provider selected.");
    case Kind::missingAPIKey:
        return QStringLiteral("No API key set for this provider. Add one under API Keys.");
    case Kind::missingEndpoint:
        return QStringLiteral("No custom endpoint URL set. Add one under API Keys.");
    case Kind::emptyCompletion:
        return QStringLiteral("Provider returned an empty completion.");
    case Kind::cancelled:
        return QStringLiteral("The request was cancelled.");
    }
    return {};
}

LLMError LLMError::redacting(const QString& secret) const {
    LLMError copy = *this;
    // Replacing an empty string would insert the mask around every character.
    if (!secret.isEmpty())
        copy.m_text.replace(secret, QStringLiteral("••••"));
    return copy;
}

} // namespace kelvo
