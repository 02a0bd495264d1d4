#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace kelvo {

// One request to an XDG desktop portal: the portal answers a call with a request object and later
// emits `Response` on it. This object subscribes to that signal before the call is made (the path
// follows from the handle token the caller passes), so an early answer is not missed.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // The portal's answer: 0 = success, 1 = the user cancelled, 2 = ended another way.
    struct Response {
        uint code = 2;
        QVariantMap results;
    };

    PortalRequest(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalRequest() override;

    // The `handle_token` option to pass with the call.
    QString token() const { return m_token; }

    // The portal's response, waiting for it at most `timeout`; nothing when it did not come.
    QCoro::Task<std::optional<Response>> response(std::chrono::milliseconds timeout);

    // The object path of requests (and sessions) this connection makes with `token`.
    static QString objectPath(const QDBusConnection& bus, const QString& kind, const QString& token);

signals:
    void responded();

private slots:
    void onResponse(uint code, const QVariantMap& results);

private:
    QDBusConnection m_bus;
    QString m_token;
    QString m_path;
    std::optional<Response> m_response;
};

} // namespace kelvo
