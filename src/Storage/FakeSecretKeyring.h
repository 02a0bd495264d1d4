#pragma once

#include "Storage/SecretKeyring.h"

#include <QHash>
#include <QMutex>

namespace kelvo {

// An in-memory keyring for tests; `available` switches the whole service on and off.
class FakeSecretKeyring final : public SecretKeyring {
public:
    bool isAvailable() override;
    std::optional<QString> read(const QString& entry, QString* error) override;
    bool write(const QString& entry, const QString& secret, QString* error) override;
    bool remove(const QString& entry, QString* error) override;

    void setAvailable(bool available);
    QHash<QString, QString> secrets() const;

private:
    bool refuse(QString* error) const;

    mutable QMutex m_mutex;
    bool m_available = true;
    QHash<QString, QString> m_secrets;
};

} // namespace kelvo
