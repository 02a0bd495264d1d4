#include "Platform/Desktop/LibsecretKeyring.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace kelvo {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.brisklander.kelvo.Secret",
        SECRET_SCHEMA_NONE,
        {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Takes a GLib error: its message into `error` (when given), and frees it. True when there was one.
bool takeError(GError* failure, QString* error) {
    if (failure == nullptr)
        return false;
    if (error)
        *error = QStringLiteral("The desktop keyring reported: %1").arg(QString::fromUtf8(failure->message));
    g_error_free(failure);
    return true;
}

} // namespace

bool LibsecretKeyring::isAvailable() {
    // Opening a session makes the service answer: a bus without a Secret Service fails here.
    GError* failure = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure);
    if (service != nullptr)
        g_object_unref(service);
    if (takeError(failure, nullptr) || service == nullptr) {
        // libsecret keeps the proxy it made for the absent service; drop it, so that a keyring
        // started later is found by the next call.
        secret_service_disconnect();
        return false;
    }
    return true;
}

std::optional<QString> LibsecretKeyring::read(const QString& entry, QString* error) {
    const QByteArray name = entry.toUtf8();
    GError* failure = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &failure, "entry", name.constData(), nullptr);
    if (takeError(failure, error) || secret == nullptr)
        return std::nullopt;
    const QString text = QString::fromUtf8(secret);
    secret_password_free(secret);
    return text;
}

bool LibsecretKeyring::write(const QString& entry, const QString& secret, QString* error) {
    const QByteArray name = entry.toUtf8();
    const QByteArray label = QStringLiteral("Voxtrel: %1").arg(entry).toUtf8();
    const QByteArray value = secret.toUtf8();
    GError* failure = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(),
                                   nullptr, &failure, "entry", name.constData(), nullptr);
    if (takeError(failure, error))
        return false;
    if (!stored && error)
        *error = QStringLiteral("The desktop keyring did not store the key.");
    return stored;
}

bool LibsecretKeyring::remove(const QString& entry, QString* error) {
    const QByteArray name = entry.toUtf8();
    GError* failure = nullptr;
    secret_password_clear_sync(schema(), nullptr, &failure, "entry", name.constData(), nullptr);
    return !takeError(failure, error); // false from clear only means there was nothing to remove
}

} // namespace kelvo
