/*
 * Holds secrets in a hash behind one mutex, and lets a switch make reads, writes and removals fail
 * with an error. Stored entries survive being switched off and are there again afterwards.
 */
#include "Storage/FakeSecretKeyring.h"

namespace kelvo {

// Returns true when the operation must stop. Callers already hold m_mutex, which is not recursive,
// so it must not be locked here.
bool FakeSecretKeyring::refuse(QString* error) const {
    if (m_available)
        return false;
    if (error)
        *error = QStringLiteral("The keyring is not running.");
    return true;
}

bool FakeSecretKeyring::isAvailable() {
    QMutexLocker lock(&m_mutex);
    return m_available;
}

std::optional<QString> FakeSecretKeyring::read(const QString& entry, QString* error) {
    QMutexLocker lock(&m_mutex);
    // A missing entry leaves `error` untouched; only an unavailable keyring sets it.
    if (refuse(error) || !m_secrets.contains(entry))
        return std::nullopt;
    return m_secrets.value(entry);
}

bool FakeSecretKeyring::write(const QString& entry, const QString& secret, QString* error) {
    QMutexLocker lock(&m_mutex);
    if (refuse(error))
        return false;
    m_secrets.insert(entry, secret);
    return true;
}

bool FakeSecretKeyring::remove(const QString& entry, QString* error) {
    QMutexLocker lock(&m_mutex);
    if (refuse(error))
        return false;
    m_secrets.remove(entry);
    return true;
}

void FakeSecretKeyring::setAvailable(bool available) {
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

QHash<QString, QString> FakeSecretKeyring::secrets() const {
    QMutexLocker lock(&m_mutex);
    return m_secrets;
}

} // namespace kelvo
