#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvo {

class SecretKeyring;
class UserDefaults;

// The provider API keys, each sealed with AES-256-GCM in one small JSON file
// ($XDG_DATA_HOME/Kelvo/secrets.dat, owner read/write only). The encryption key is the SHA-256 of
// the machine id (/etc/machine-id, else /var/lib/dbus/machine-id, else a random "secretsKeySalt"
// kept in the user's settings) followed by a fixed application text, so the file is useless on
// another machine. A file that does not decode is copied to "secrets.dat.corrupt" and left in
// place; every operation then reports it as unreadable.
//
// The user can choose to keep the secrets in the desktop's keyring (the Secret Service) instead:
// then every operation goes to the keyring, the file no longer holds them, and the choice is the
// setting "secretsInKeyring". The file keeps its format for everyone else.
//
// All operations are static and synchronous; they may be called from any thread. Secrets are
// never logged.
class KeychainStore {
public:
    // The provider keys, the account credential of the managed transcription service and the key
    // of the user's own speech server.
    // `remoteDesktopRestoreToken` is the desktop's token for restoring the typing permission the
    // user gave once (RemoteDesktop portal); it is no API key and no page lists it.
    enum class Key {
        anthropicAPIKey,
        openAIAPIKey,
        customAPIKey,
        managedCloudCredential,
        remoteDesktopRestoreToken,
        speechServerAPIKey
    };

    // The entry name in the file: "anthropic-api-key", "openai-api-key", "custom-api-key",
    // "managed-cloud-credential", "remote-desktop-restore-token", "speech-server-api-key". Older
    // versions keep entries they do not know when they rewrite the file.
    static QString entryName(Key key);

    // Stores the key and reads it back; false (with lastErrorMessage()) when either failed.
    static bool save(const QString& value, Key key);
    // The decrypted text, or nothing when the file cannot be read, the entry is missing or it does
    // not decrypt.
    static std::optional<QString> load(Key key);
    static bool hasKey(Key key);
    // Removes the entry. False, with the reason in `error`, when the key could not be removed: the
    // file cannot be read (a damaged file still holds the old sealed key), cannot be written, or
    // the keyring refused.
    static bool remove(Key key, QString* error = nullptr);
    // The key files that hold sealed keys nothing can read any more: the copy kept aside of a
    // damaged file ("secrets.dat.corrupt") and the store file itself while it does not decode.
    static QStringList unreadableFiles();
    // Deletes those files, so that new keys can be saved; false (with `error`) when one stays.
    static bool removeUnreadableFiles(QString* error);
    // "abcdefg…mnop" (first 7, an ellipsis, last 4 characters), "••••" below 13 characters,
    // nothing without a non-empty key.
    static std::optional<QString> maskedPreview(Key key);
    // Why the last save failed; cleared at the start of every save.
    static std::optional<QString> lastErrorMessage();

    static QString filePath();

    // True when a desktop keyring is known to the store and answers now.
    static bool keyringAvailable();
    // True when the user chose to keep the secrets in the keyring ("secretsInKeyring").
    static bool usesKeyring();
    // Moves every stored secret into the keyring (`on`) or back into the file, then records the
    // choice. Nothing is lost on failure: the secrets stay where they were, the choice is not
    // changed, and `error` says why. Secrets in the file that do not decrypt stay in the file.
    static bool setUseKeyring(bool on, QString* error);

    // Where the store looks for its file, machine id and fallback salt. The application uses the
    // defaults; tests point it elsewhere. Changing it forgets the cached encryption key.
    struct Environment {
        QString filePath;                       // empty: $XDG_DATA_HOME/Kelvo/secrets.dat
        QStringList machineIdFiles;             // empty: /etc/machine-id, /var/lib/dbus/machine-id
        UserDefaults* defaults = nullptr;       // null: UserDefaults::standard()
        std::shared_ptr<SecretKeyring> keyring; // null: no desktop keyring, the file only
    };
    static void setEnvironment(const Environment& environment);
    static void resetEnvironment();

    // The fixed application text mixed into the encryption key (33 characters, 36 UTF-8 bytes).
    // It must never change once keys have been stored.
    static const char* applicationText();
};

} // namespace kelvo
