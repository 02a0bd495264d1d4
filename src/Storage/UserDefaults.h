#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// The per-user key-value store: typed values (Bool, Integer, String, String array, Data) in one
// JSON object file, by default $XDG_CONFIG_HOME/Kelvo/defaults.json. Data values are stored as
// {"$data": "<base64>"}. Every change rewrites the file atomically (owner-only permissions).
//
// Reads are typed and strict: a value of another kind reads as absent, and it stays in the file
// untouched until its key is assigned. A file that exists but does not hold a JSON object is
// copied aside as "<file>.corrupt" before anything is written over it; when neither reading nor
// copying works, changes stay in memory and each failed write is logged, so the file is never
// replaced by a store that lost its contents.
//
// Thread-safe; the settings store uses it from the main thread, the key store may read and seed
// its salt from another.
class UserDefaults {
public:
    explicit UserDefaults(QString filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide store on the standard file. Create every other component's view of the
    // user's settings from this one instance, so that no two objects write the same file.
    static UserDefaults& standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringArrayValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    // Each setter changes the value in memory and writes the file; false when the write failed
    // (the reason is in lastError() and in the log).
    bool setBool(const QString& key, bool value);
    bool setInteger(const QString& key, qint64 value);
    bool setString(const QString& key, const QString& value);
    bool setStringArray(const QString& key, const QStringList& value);
    bool setData(const QString& key, const QByteArray& value);
    bool remove(const QString& key);

    // The reason of the last failed read or write, empty when the last write succeeded.
    QString lastError() const;

private:
    void load();
    bool store(const QString& key, const QJsonValue& value);
    bool persistLocked();

    const QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    bool m_writable = true; // false while an unreadable file could not be preserved
    QString m_lastError;
};

} // namespace kelvo
