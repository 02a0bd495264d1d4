/*
 * Stores secrets either as sealed entries in one JSON file or in the desktop keyring, and moves
 * them between the two. Saving, loading and removing first ask usesKeyring(). On the file path
 * they read the whole object, work on one base64 entry and, for a change, write the whole object
 * back. The encryption key, the environment and the keyring choice are cached in one process-wide
 * State. Its two mutexes are not recursive: where both are needed, fileMutex is taken first and
 * the helpers lock the other one briefly inside it.
 */
#include "Storage/KeychainStore.h"

#include "Storage/AppPaths.h"
#include "Storage/AtomicFile.h"
#include "Storage/SecretKeyring.h"
#include "Storage/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <memory>

namespace kelvo {

namespace {

// These sizes fix the layout of a sealed entry: 12 bytes of nonce, the ciphertext, then 16 bytes
// of tag. seal() and open() both cut by them, so a change would make entries already stored
// unreadable.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// The name is part of the stored data. Under another name, a machine without a machine id would
// get a fresh salt and so another key, and its sealed entries would no longer open.
const QString kSaltKey = QStringLiteral("secretsKeySalt");
const QString kKeyringSettingKey = QStringLiteral("secretsInKeyring");
// Also used when a keyring call fails without giving a reason of its own.
const QString kNoKeyring = QStringLiteral("The desktop keyring isn\u2019t available. Start your "
                                          "desktop\u2019s keyring (Secret Service), or turn off "
                                          "\u201CKeep keys in the desktop keyring\u201D under API Keys.");
// setUseKeyring() moves exactly the keys listed here. A new Key value must be added here as well
// as in entryName(), or its secret stays behind when the storage is switched.
constexpr KeychainStore::Key kAllKeys[] = {KeychainStore::Key::anthropicAPIKey,
                                           KeychainStore::Key::openAIAPIKey,
                                           KeychainStore::Key::customAPIKey,
                                           KeychainStore::Key::managedCloudCredential,
                                           KeychainStore::Key::remoteDesktopRestoreToken,
                                           KeychainStore::Key::speechServerAPIKey};
const QString kFormatError =
    QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");

// The cached key and the cached setting are both derived from `environment`, so they are dropped
// together whenever it is replaced.
struct State {
    QMutex mutex;     // guards everything below
    QMutex fileMutex; // serialises read-modify-write of the file within this process
    KeychainStore::Environment environment;
    std::optional<QByteArray> symmetricKey;
    std::optional<bool> useKeyring; // the setting, read once per environment
    std::optional<QString> lastError;
};

// Built on the first call; C++ guarantees that concurrent first calls construct it only once.
State& state() {
    static State s;
    return s;
}

// Returns a copy, so callers can use it after the mutex is released. The copied shared_ptr keeps
// the keyring alive through the call even if another thread replaces the environment; `defaults`
// is a bare pointer and must outlive its use.
KeychainStore::Environment environment() {
    QMutexLocker lock(&state().mutex);
    return state().environment;
}

// Locks State::mutex, so it must not be called with that mutex held. Holding fileMutex is fine, as
// save() does.
void setLastError(std::optional<QString> message) {
    QMutexLocker lock(&state().mutex);
    state().lastError = std::move(message);
}

// Takes the environment as a parameter because symmetricKey() calls it with State::mutex held;
// calling environment() from here would lock that mutex a second time and hang.
QString machineIdentifier(const KeychainStore::Environment& env) {
    const QStringList files =
        env.machineIdFiles.isEmpty()
            ? QStringList{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}
            : env.machineIdFiles;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Trimming matters because the text goes into the key: a trailing newline would otherwise
        // change the hash. A file that is blank after trimming counts as missing and the next one
        // is tried.
        const QString id = QString::fromUtf8(file.read(4096)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    UserDefaults& defaults = env.defaults ? *env.defaults : UserDefaults::standard();
    if (const auto salt = defaults.stringValue(kSaltKey))
        return *salt;
    // With no machine id, two random UUIDs of 36 characters each give a 72-character salt. It has
    // to be stored, because a different salt at the next start would derive a different key and
    // leave the sealed entries closed.
    const QString salt = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setString(kSaltKey, salt);
    return salt;
}

QByteArray symmetricKey() {
    // Computed once; the mutex makes concurrent first use safe.
    QMutexLocker lock(&state().mutex);
    if (!state().symmetricKey) {
        // The hashed text is the machine id directly followed by the application text, in UTF-8.
        // SHA-256 yields 32 bytes, exactly the key length AES-256 takes. Any change to this
        // concatenation changes the key.
        const QByteArray material =
            (machineIdentifier(state().environment) + QString::fromUtf8(KeychainStore::applicationText()))
                .toUtf8();
        QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
        SHA256(reinterpret_cast<const unsigned char*>(material.constData()),
               static_cast<size_t>(material.size()), reinterpret_cast<unsigned char*>(digest.data()));
        state().symmetricKey = digest;
    }
    return *state().symmetricKey;
}

UserDefaults& settingsOf(const KeychainStore::Environment& env) {
    return env.defaults ? *env.defaults : UserDefaults::standard();
}

// Works on the environment it is given, so setUseKeyring() can use one snapshot for the path, the
// keyring and the settings.
QString storePath(const KeychainStore::Environment& env) {
    if (!env.filePath.isEmpty())
        return env.filePath;
    return QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("secrets.dat"));
}

// Frees the context on every early return in seal() and open(). EVP_CIPHER_CTX_free accepts null,
// so a failed allocation needs no special case here. Do not copy the struct: both copies would
// free the same context.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// The combined sealed box: nonce, ciphertext, tag.
std::optional<QByteArray> seal(const QByteArray& plaintext, const QByteArray& key) {
    // A 40-byte secret gives 12 + 40 + 16 = 68 bytes: ciphertext at offsets 12 to 51, tag from 52.
    // GCM adds no padding, so the ciphertext is as long as the text.
    QByteArray box(kNonceSize + plaintext.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // Each call draws a fresh nonce, since GCM must not use one nonce twice with the same key.
    // Saving the same text twice therefore gives different entries.
    if (RAND_bytes(out, kNonceSize) != 1)
        return std::nullopt;
    CipherContext c;
    int len = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce passed
    // in; the length has to be set before the nonce is read.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           out) != 1)
        return std::nullopt;
    // Empty text skips the update and leaves len at 0, so the result is just nonce and tag, 28
    // bytes.
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(c.ctx, out + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(plaintext.constData()),
                          static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    int finalLen = 0;
    // The tag exists only after the final step, so it is fetched last and written right behind the
    // ciphertext.
    if (EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

// Reverses seal(). Nothing is returned for bad base64, a box that is too short, a failing library
// call or a tag that does not match; callers cannot tell these apart.
std::optional<QString> open(const QString& base64, const QByteArray& key) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes is the smallest possible box and decodes to an empty string, which is a valid
    // result. Anything shorter would make cipherLen negative.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const QByteArray& box = decoded.decoded;
    const auto* in = reinterpret_cast<const unsigned char*>(box.constData());
    const int cipherLen = static_cast<int>(box.size()) - kNonceSize - kTagSize;
    QByteArray plain(cipherLen, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext c;
    int len = 0;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           in) != 1)
        return std::nullopt;
    if (cipherLen > 0 && EVP_DecryptUpdate(c.ctx, out, &len, in + kNonceSize, cipherLen) != 1)
        return std::nullopt;
    // The control call takes a non-const pointer, hence the copy. The tag must be set before the
    // final step, which compares it; until that succeeds, `plain` holds unverified bytes and must
    // not be returned.
    QByteArray tag = box.right(kTagSize);
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return std::nullopt;
    int finalLen = 0;
    if (EVP_DecryptFinal_ex(c.ctx, out + len, &finalLen) != 1)
        return std::nullopt; // authentication failed: wrong key or altered data
    return QString::fromUtf8(plain);
}

struct StoreRead {
    std::optional<QJsonObject> entries; // nothing: the store cannot be read
    QString error;
};

// Tells an empty store from an unreadable one: a missing or zero-length file gives an empty
// object, a failure gives no entries and a reason. Callers that write must stop when there are no
// entries. It takes no lock; callers hold fileMutex.
StoreRead readStore(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {QJsonObject(), {}};
    // Any other read failure must not look like an empty store, or the next save would replace
    // keys it never saw.
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt,
                QStringLiteral("Couldn\u2019t read \u201C%1\u201D: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt,
                QStringLiteral("Couldn\u2019t read \u201C%1\u201D: %2").arg(path, file.errorString())};
    if (bytes.isEmpty())
        return {QJsonObject(), {}};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    bool valid = parseError.error == QJsonParseError::NoError && doc.isObject();
    if (valid) {
        // One value that is not a string makes the whole file count as damaged, so callers can
        // rely on each entry being text.
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it)
            valid = valid && it.value().isString();
        if (valid)
            return {o, {}};
    }
    // The damaged file itself stays where it is; only a copy is made. Later reads therefore keep
    // failing until the file is removed, rather than seeing an empty store.
    QFile::remove(AtomicFile::corruptPath(path));
    AtomicFile::copyAside(path, nullptr);
    return {std::nullopt, kFormatError};
}

// Replaces the whole file, so `entries` must hold everything that is to survive, including entries
// under names this code does not know. The caller must hold fileMutex from the read to this write.
bool writeStore(const QString& path, const QJsonObject& entries, QString* error) {
    AtomicFile::ensureDirectory(QFileInfo(path).absolutePath(), nullptr, 0700);
    if (!AtomicFile::write(path, QJsonDocument(entries).toJson(QJsonDocument::Compact), error, 0600))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

} // namespace

const char* KeychainStore::applicationText() {
    return "com.brisklander.kelvo\u00B7secrets\u00B7v1\u00B7";
}

// The same name is used in the JSON file and in the keyring. Renaming one would orphan the secret
// already stored under it.
QString KeychainStore::entryName(Key key) {
    switch (key) {
    case Key::anthropicAPIKey:
        return QStringLiteral("anthropic-api-key");
    case Key::openAIAPIKey:
        return QStringLiteral("openai-api-key");
    case Key::customAPIKey:
        return QStringLiteral("custom-api-key");
    case Key::managedCloudCredential:
        return QStringLiteral("managed-cloud-credential");
    case Key::remoteDesktopRestoreToken:
        return QStringLiteral("remote-desktop-restore-token");
    case Key::speechServerAPIKey:
        return QStringLiteral("speech-server-api-key");
    }
    return {};
}

QString KeychainStore::filePath() {
    return storePath(environment());
}

// Success means that the value was written and that load() then returned the same text, whichever
// storage is in use.
bool KeychainStore::save(const QString& value, Key key) {
    setLastError(std::nullopt);
    const QString path = filePath();
    const auto fail = [](const QString& reason) {
        setLastError(QStringLiteral("Couldn\u2019t save key: ") + reason);
        return false;
    };
    if (usesKeyring()) {
        const std::shared_ptr<SecretKeyring> keyring = environment().keyring;
        QString error;
        if (!keyring)
            return fail(kNoKeyring);
        if (!keyring->write(entryName(key), value, &error))
            return fail(error.isEmpty() ? kNoKeyring : error);
    } else {
        // The lock spans read, change and write; otherwise two threads saving different keys could
        // each write back an object without the other's entry.
        QMutexLocker lock(&state().fileMutex);
        StoreRead read = readStore(path);
        if (!read.entries)
            return fail(read.error);
        const auto box = seal(value.toUtf8(), symmetricKey());
        if (!box)
            return fail(QStringLiteral("The encryption library could not seal the key."));
        // insert() replaces an existing entry of that name, and the other entries are written back
        // unchanged.
        read.entries->insert(entryName(key), QString::fromLatin1(box->toBase64()));
        QString error;
        if (!writeStore(path, *read.entries, &error))
            return fail(error);
    }
    // This check must stay outside the block above: load() locks fileMutex itself and would hang
    // if it were still held. An empty optional never equals `value`, so a failed load also ends in
    // the error below.
    if (load(key) == value)
        return true;
    setLastError(QStringLiteral("Saved but could not be read back."));
    return false;
}

// In keyring mode the reason for a failure is dropped, so an absent secret and an unreachable
// keyring both come back as nothing.
std::optional<QString> KeychainStore::load(Key key) {
    if (usesKeyring()) {
        const std::shared_ptr<SecretKeyring> keyring = environment().keyring;
        return keyring ? keyring->read(entryName(key), nullptr) : std::nullopt;
    }
    StoreRead read;
    {
        QMutexLocker lock(&state().fileMutex);
        read = readStore(filePath());
    }
    if (!read.entries)
        return std::nullopt;
    // A missing name yields an undefined value, which is not a string, so it ends as nothing here.
    const QJsonValue value = read.entries->value(entryName(key));
    if (!value.isString())
        return std::nullopt;
    return open(value.toString(), symmetricKey());
}

// An entry holding an empty text counts as no key, although load() returns it. Each call performs
// a full load, including decryption or a keyring request.
bool KeychainStore::hasKey(Key key) {
    const auto value = load(key);
    return value && !value->isEmpty();
}

// Reports through `error` and leaves lastErrorMessage() alone, which belongs to save(). Removing
// an entry that does not exist succeeds.
bool KeychainStore::remove(Key key, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = QStringLiteral("Couldn\u2019t remove the key: ") + reason;
        return false;
    };
    if (usesKeyring()) {
        const std::shared_ptr<SecretKeyring> keyring = environment().keyring;
        QString reason;
        if (!keyring)
            return fail(kNoKeyring);
        // fail() runs only when the keyring refuses; it fills in the reason and returns the false
        // that the caller gets.
        return keyring->remove(entryName(key), &reason) || fail(reason.isEmpty() ? kNoKeyring : reason);
    }
    QMutexLocker lock(&state().fileMutex);
    const QString path = filePath();
    StoreRead read = readStore(path);
    if (!read.entries)
        return fail(read.error);
    read.entries->remove(entryName(key));
    QString reason;
    return writeStore(path, *read.entries, &reason) || fail(reason);
}

QStringList KeychainStore::unreadableFiles() {
    QMutexLocker lock(&state().fileMutex);
    const QString path = filePath();
    QStringList files;
    // Reading a damaged file copies it aside, so check the file before its copy.
    QFileInfo info(path);
    // A zero-length file is left out because readStore() treats it as an empty store, into which
    // new keys can be saved.
    if (info.exists() && info.size() > 0 && !readStore(path).entries)
        files << path;
    if (QFile::exists(AtomicFile::corruptPath(path)))
        files << AtomicFile::corruptPath(path);
    return files;
}

bool KeychainStore::removeUnreadableFiles(QString* error) {
    // The list must be fetched before the lock is taken, as unreadableFiles() locks the same
    // mutex.
    const QStringList files = unreadableFiles();
    QMutexLocker lock(&state().fileMutex);
    for (const QString& file : files) {
        QFile f(file);
        // A file that has vanished since the listing counts as removed. The first failure ends the
        // loop, and files deleted before it stay deleted.
        if (f.exists() && !f.remove()) {
            if (error)
                *error = QStringLiteral("Couldn\u2019t remove \u201C%1\u201D: %2").arg(file, f.errorString());
            return false;
        }
    }
    return true;
}

std::optional<QString> KeychainStore::maskedPreview(Key key) {
    const auto value = load(key);
    if (!value || value->isEmpty())
        return std::nullopt;
    // Count user-perceived characters, so a key is never cut inside one.
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *value);
    for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary())
        bounds.append(p);
    const qsizetype count = bounds.size();
    // At 13 characters, 7 + 4 are shown and 2 stay hidden. Shorter keys would show nearly
    // everything, so they get only dots.
    if (count < 13)
        return QStringLiteral("\u2022\u2022\u2022\u2022");
    // bounds[i] is the offset just after character i + 1. With 13 plain characters the list is 1
    // to 13: bounds[6] = 7 ends the head, and bounds[13 - 5] = 9 starts the tail, leaving
    // characters 10 to 13.
    const QString head = value->left(bounds[6]);
    const QString tail = value->mid(bounds[count - 5]);
    return head + QStringLiteral("\u2026") + tail;
}

std::optional<QString> KeychainStore::lastErrorMessage() {
    QMutexLocker lock(&state().mutex);
    return state().lastError;
}

// Another environment may mean another machine id, salt or settings, so both cached values are
// forgotten and worked out again on next use. The last error message is kept.
void KeychainStore::setEnvironment(const Environment& env) {
    QMutexLocker lock(&state().mutex);
    state().environment = env;
    state().symmetricKey.reset();
    state().useKeyring.reset();
}

bool KeychainStore::keyringAvailable() {
    // The keyring is asked after environment() has released the mutex, so a slow answer does not
    // block other threads that need the state.
    const std::shared_ptr<SecretKeyring> keyring = environment().keyring;
    return keyring && keyring->isAvailable();
}

// Reads the setting once and then answers from the cache; a change made directly in the settings
// goes unnoticed until setEnvironment(). A missing setting means the file is used.
bool KeychainStore::usesKeyring() {
    QMutexLocker lock(&state().mutex);
    if (!state().useKeyring)
        state().useKeyring = settingsOf(state().environment).boolValue(kKeyringSettingKey).value_or(false);
    return *state().useKeyring;
}

bool KeychainStore::setUseKeyring(bool on, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Held for the whole move, so no save or removal in the file can slip in between reading it
    // and writing it back. The helpers called below take only State::mutex.
    QMutexLocker lock(&state().fileMutex);
    // Choosing the current storage again succeeds even when no keyring is reachable.
    if (usesKeyring() == on)
        return true;
    const Environment env = environment();
    // Both directions need a working keyring: one writes to it, the other has to read the secrets
    // out of it.
    if (!env.keyring || !env.keyring->isAvailable())
        return fail(kNoKeyring);
    const QString path = storePath(env);
    StoreRead read = readStore(path);
    if (!read.entries)
        return fail(read.error);
    QJsonObject& entries = *read.entries;
    QString reason;
    bool removedAny = false;

    if (on) {
        // Copy each secret into the keyring and check it there before the file lets go of it.
        for (Key key : kAllKeys) {
            const QJsonValue stored = entries.value(entryName(key));
            // An entry that is missing or does not decrypt gives nothing and is skipped, so it
            // stays in `entries` and is written back as it was.
            const std::optional<QString> text =
                stored.isString() ? open(stored.toString(), symmetricKey()) : std::nullopt;
            if (!text)
                continue;
            if (!env.keyring->write(entryName(key), *text, &reason))
                return fail(reason.isEmpty() ? kNoKeyring : reason);
            if (env.keyring->read(entryName(key), &reason) != text)
                return fail(reason.isEmpty() ? QStringLiteral("The keyring did not keep the key.") : reason);
            // Changes only the copy in memory. The file is rewritten after the loop, so a failure
            // at a later key leaves it with all its entries.
            entries.remove(entryName(key));
            removedAny = true;
        }
    } else {
        QList<Key> moved;
        for (Key key : kAllKeys) {
            // read() returns nothing both for an absent secret and for a failure; only a filled
            // `reason` marks the failure. It is cleared each round so that the test below sees
            // this key's answer alone.
            reason.clear();
            const std::optional<QString> text = env.keyring->read(entryName(key), &reason);
            if (!reason.isEmpty())
                return fail(reason);
            if (!text)
                continue;
            const auto box = seal(text->toUtf8(), symmetricKey());
            if (!box)
                return fail(QStringLiteral("The encryption library could not seal the key."));
            entries.insert(entryName(key), QString::fromLatin1(box->toBase64()));
            moved.append(key);
        }
        // All secrets reach the file in one write, and only then does the loop below delete the
        // keyring's copies. `moved` limits that deletion to keys that were really found.
        if (!writeStore(path, entries, &reason))
            return fail(reason);
        for (Key key : moved)
            env.keyring->remove(entryName(key), nullptr); // the file has them now
    }
    // Only the move into the keyring sets removedAny; the other direction has already written the
    // file. When no entry was moved, the file is not touched.
    if (removedAny && !writeStore(path, entries, &reason))
        return fail(reason);
    if (!settingsOf(env).setBool(kKeyringSettingKey, on))
        return fail(settingsOf(env).lastError());
    // usesKeyring() would otherwise go on answering from its old cached value. The lock is taken
    // only now because environment(), symmetricKey() and usesKeyring() above lock the same mutex.
    QMutexLocker stateLock(&state().mutex);
    state().useKeyring = on;
    return true;
}

// The default environment has no keyring. If the setting asks for one, save() and remove() then
// fail with the keyring message and load() returns nothing.
void KeychainStore::resetEnvironment() {
    setEnvironment(Environment());
}

} // namespace kelvo
