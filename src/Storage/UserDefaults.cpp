/*
 * Keeps the settings as one JSON object in memory and rewrites the whole file after each change.
 * The constructor reads the file once through load(); getters then answer from m_values alone, so
 * an edit made to the file from elsewhere goes unnoticed and the next write replaces it. Setters
 * wrap their value for store(), which changes m_values and calls persistLocked() under a single
 * lock, so memory and file change in the same order for all threads.
 */
#include "Storage/UserDefaults.h"

#include "Storage/AppPaths.h"
#include "Storage/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <limits>

namespace kelvo {

Q_LOGGING_CATEGORY(lcDefaults, "com.brisklander.kelvo.defaults")

namespace {
// JSON has no type for raw bytes, so Data is wrapped in an object holding just this key; renaming
// it makes stored Data read as absent.
const QLatin1String kDataKey("$data");
}

// Loading takes no lock, since no other thread can use the object before its construction ends.
UserDefaults::UserDefaults(QString filePath) : m_filePath(std::move(filePath)) {
    load();
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(standardFilePath());
    return instance;
}

QString UserDefaults::standardFilePath() {
    return QDir(AppPaths::configDirectory()).filePath(QStringLiteral("defaults.json"));
}

void UserDefaults::load() {
    QFile file(m_filePath);
    if (!file.exists())
        return;
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = file.readAll();
        // readAll() returns whatever it got before an error, so the error state decides; otherwise
        // a partly read file would be parsed and reported as damaged.
        readable = file.error() == QFileDevice::NoError;
    }
    // A file of zero bytes counts like a missing one: no error is set and later writes are
    // allowed.
    if (readable && bytes.isEmpty())
        return;
    if (readable) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
            m_values = doc.object();
            return;
        }
        m_lastError =
            QStringLiteral(
                "The settings file \u201C%1\u201D is damaged (%2); it was copied to \u201C%3\u201D "
                "and the default settings are used.")
                .arg(m_filePath,
                     parseError.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                                  : parseError.errorString(),
                     AtomicFile::corruptPath(m_filePath));
    } else {
        m_lastError = QStringLiteral("Couldn\u2019t read the settings file \u201C%1\u201D: %2")
                          .arg(m_filePath, file.errorString());
    }
    // Damaged and unreadable files both get here. If the copy fails, its reason replaces the
    // message set above, and persistLocked() refuses to write over the only copy.
    QString copyError;
    if (!AtomicFile::copyAside(m_filePath, &copyError)) {
        m_writable = false;
        m_lastError =
            QStringLiteral("%1 Settings will not be saved until the file is readable again or removed.")
                .arg(copyError);
    }
    qCWarning(lcDefaults).noquote() << m_lastError;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    // toInteger() returns the sentinel for a number that is not exactly a qint64: 3.0 reads as 3,
    // while 2.5 and 1e30 read as absent.
    const qint64 exact = v.toInteger(sentinel);
    if (exact == sentinel)
        return std::nullopt;
    return exact;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> UserDefaults::stringArrayValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : v.toArray()) {
        // One item of another kind makes the whole list absent, so callers do not get a silently
        // shortened one.
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const QJsonValue v = m_values.value(key);
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    if (o.size() != 1 || !o.value(kDataKey).isString())
        return std::nullopt;
    // Without the abort option the decoder skips invalid characters and returns altered bytes.
    // {"$data": "AQI="} gives the bytes 01 02; "AQ*I=" gives nothing.
    const auto decoded = QByteArray::fromBase64Encoding(o.value(kDataKey).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

bool UserDefaults::setBool(const QString& key, bool value) {
    return store(key, QJsonValue(value));
}

bool UserDefaults::setInteger(const QString& key, qint64 value) {
    return store(key, QJsonValue(value));
}

bool UserDefaults::setString(const QString& key, const QString& value) {
    return store(key, QJsonValue(value));
}

bool UserDefaults::setStringArray(const QString& key, const QStringList& value) {
    return store(key, QJsonArray::fromStringList(value));
}

bool UserDefaults::setData(const QString& key, const QByteArray& value) {
    return store(key, QJsonObject{{kDataKey, QString::fromLatin1(value.toBase64())}});
}

bool UserDefaults::remove(const QString& key) {
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
    return persistLocked();
}

QString UserDefaults::lastError() const {
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

bool UserDefaults::store(const QString& key, const QJsonValue& value) {
    QMutexLocker lock(&m_mutex);
    // Memory changes before the write and is not rolled back on failure, so the next successful
    // write includes this value too.
    m_values.insert(key, value);
    return persistLocked();
}

// The caller must hold m_mutex. It is not recursive, so calling a public getter or lastError()
// from here would deadlock.
bool UserDefaults::persistLocked() {
    if (!m_writable) {
        qCWarning(lcDefaults).noquote() << QStringLiteral("Settings change not saved: %1").arg(m_lastError);
        return false;
    }
    QString error;
    const QString dir = QFileInfo(m_filePath).absolutePath();
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    if (!AtomicFile::ensureDirectory(dir, &error) || !AtomicFile::write(m_filePath, bytes, &error)) {
        m_lastError = error + QStringLiteral(" Check that the folder is writable and the disk is not full.");
        qCWarning(lcDefaults).noquote() << m_lastError;
        return false;
    }
    m_lastError.clear();
    return true;
}

} // namespace kelvo
