/*
 * Pairs one portal call with the answer that arrives later as a signal. The caller creates the
 * object, passes token() with its call and then awaits response(). onResponse() stores the answer
 * before it emits responded(), so the result is the same whether it arrives before or during the
 * wait.
 */
#include "Platform/Wayland/PortalRequest.h"

#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>

namespace kelvo {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

QString PortalRequest::objectPath(const QDBusConnection& bus, const QString& kind, const QString& token) {
    // The portal names its objects after the caller's unique bus name: ":1.42" becomes "1_42".
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Kind "request", sender "1_42" and token "kelvo7" end the path in "/request/1_42/kelvo7".
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(kind, sender, token);
}

// The random token keeps simultaneous requests on one connection at separate paths.
PortalRequest::PortalRequest(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_token(QStringLiteral("kelvo%1").arg(QRandomGenerator::global()->generate())) {
    m_path = objectPath(m_bus, QStringLiteral("request"), m_token);
    m_bus.connect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

PortalRequest::~PortalRequest() {
    m_bus.disconnect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint code, const QVariantMap& results) {
    // The first answer stands; a later one neither replaces it nor signals again.
    if (m_response)
        return;
    m_response = Response{code, results};
    emit responded();
}

QCoro::Task<std::optional<PortalRequest::Response>>
PortalRequest::response(std::chrono::milliseconds timeout) {
    // Waiting after the signal has already fired would last the full timeout, so a stored answer
    // is returned directly.
    if (!m_response) {
        QPointer<PortalRequest> self(this);
        co_await qCoro(this, &PortalRequest::responded, timeout);
        if (!self)
            co_return std::nullopt;
    }
    co_return std::optional<Response>(m_response); // a copy: QCoro moves from an lvalue given to co_return
}

} // namespace kelvo
