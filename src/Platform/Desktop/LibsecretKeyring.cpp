#include "Platform/Desktop/LibsecretKeyring.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace kelvo {

namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
// How long the availability question waits for the keyring's answer.
constexpr int kProbeLimitMs = 2000;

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
    // Opening a session makes the service answer: a bus without a Secret Service fails here. The
    // call is made directly, with a short limit, instead of through libsecret, whose calls wait up
    // to GDBus's default of 25 s: a keyring daemon that was started for the bus but never claims
    // it (one already runs for another bus of this user) would hold the caller that long.
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (takeError(failure, nullptr) || bus == nullptr)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kServicePath, kServiceInterface, "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, kProbeLimitMs, nullptr, &failure);
    const bool answered = !takeError(failure, nullptr) && reply != nullptr;
    if (answered) {
        // The session was only a question; close it without waiting for the answer.
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        g_variant_get(reply, "(v&o)", &output, &session);
        g_dbus_connection_call(bus, kService, session, "org.freedesktop.Secret.Session", "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, kProbeLimitMs, nullptr, nullptr, nullptr);
        g_variant_unref(output);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return answered;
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
