/*
 * Runs fuzz bytes through the components that read stored data and aborts when one of them breaks
 * its promises. An entry puts its input in a new folder, as a file or as a value set through the
 * defaults, starts the component on it, makes a change or a round trip, and then compares the
 * files on disk with the input. The helpers parse JSON on their own, so the expected outcome does
 * not depend on the code under test. The order matters: whether the input is readable is worked
 * out from the original bytes, because the component may replace the file afterwards.
 */
#include "FuzzEntries.h"

#include "FuzzSupport.h"
#include "Models/JsonList.h"
#include "Models/Mode.h"
#include "Models/Trigger.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kelvo::fuzz {

namespace {

// A fresh, empty folder for one input.
QString freshFolder(const char* name) {
    // The folder of the previous input goes first. A leftover ".corrupt" copy or defaults file
    // would otherwise satisfy, or break, a check that belongs to the new input.
    QDir folder(workDir() + QLatin1Char('/') + QLatin1String(name));
    folder.removeRecursively();
    FUZZ_CHECK(QDir().mkpath(folder.path()));
    return folder.path();
}

QByteArray readBytes(const QString& path) {
    // A file that cannot be opened reads as empty, the same as an empty file. Checks on a
    // ".corrupt" copy therefore run only for non-empty input, where a missing copy cannot compare
    // equal.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    // The file is flushed and closed when this returns, so a component started afterwards sees all
    // the bytes. A short write aborts rather than testing a cut-off input.
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

std::optional<QJsonObject> jsonObject(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with another top-level type counts as unreadable too: "[1]" gives nullopt, "{}"
    // gives an empty object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// What must hold for a store whatever bytes it started from: there is at least one mode and the
// selected mode is one of the list. The ignored calls are made only to see that they survive odd
// field values.
void checkStoreInvariants(const SettingsStore& store) {
    FUZZ_CHECK(!store.modes().empty());
    const Mode selected = store.selectedMode();
    FUZZ_CHECK(std::any_of(store.modes().begin(), store.modes().end(),
                           [&](const Mode& m) { return m == selected; }));
    (void)store.trigger().displayText();
    for (const Mode& m : store.modes()) {
        (void)m.summary();
        (void)m.translatesTo();
    }
}

} // namespace

void quietLogging() {
    // The handler is process-wide and drops every Qt message. FUZZ_CHECK writes to stderr
    // directly, so a failed check is still reported.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

int defaultsFile(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = freshFolder("defaults") + QStringLiteral("/defaults.json");
    writeBytes(path, input);
    const std::optional<QJsonObject> original = jsonObject(input);

    UserDefaults defaults(path);
    {
        // The dictation recorded here makes the store write, so the file checked below is one that
        // it has saved over the input.
        SettingsStore store(defaults);
        checkStoreInvariants(store);
        store.recordDictation(3);
    }
    const std::optional<QJsonObject> after = jsonObject(readBytes(path));
    // The file must be a JSON object after the write even if the input was not one.
    FUZZ_CHECK(after.has_value());
    if (original) {
        // Every key the store did not write keeps its value.
        static const QStringList written = {"modes",
                                            "modesSchemaVersion",
                                            "cycleModeTrigger",
                                            "cycleTriggerInitV1",
                                            "lifetimeDictations",
                                            "lifetimeWords"};
        // A key that was lost reads as undefined, which differs from any value the input held, so
        // this catches dropped entries as well as changed ones.
        for (auto it = original->begin(); it != original->end(); ++it) {
            if (!written.contains(it.key()))
                FUZZ_CHECK(after->value(it.key()) == it.value());
        }
    } else if (!input.isEmpty()) {
        // Input that is no JSON object must survive as the copy. An empty file has nothing to
        // preserve and is left out.
        FUZZ_CHECK(readBytes(path + QStringLiteral(".corrupt")) == input);
    }
    // What was written reads back the same.
    UserDefaults reread(path);
    SettingsStore again(reread);
    checkStoreInvariants(again);
    return 0;
}

int modeList(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto modes = Mode::decodeList(input)) {
        // Both sides are optionals, so a re-encoded list that fails to decode is caught as well as
        // one that decodes differently.
        FUZZ_CHECK(Mode::decodeList(Mode::encodeList(*modes)) == modes);
    }
    const QString path = freshFolder("modes") + QStringLiteral("/defaults.json");
    {
        UserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("modesSchemaVersion"), 5);
        defaults.setData(QStringLiteral("modes"), input);
        SettingsStore store(defaults);
        checkStoreInvariants(store);
        // A current store never rewrites its modes bytes at start-up.
        FUZZ_CHECK(defaults.dataValue(QStringLiteral("modes")) == input);
        // Deleting the selected mode forces the store to choose another; with a single mode in the
        // list it must still not end up empty.
        store.deleteMode(store.selectedModeID());
        checkStoreInvariants(store);
    }
    {
        // The same bytes under the older schema number 4. Both keys are set again before the store
        // starts, so what the first block left in the file does not matter. Here the store must
        // start with the built-in modes at the front, in their order.
        UserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("modesSchemaVersion"), 4);
        defaults.setData(QStringLiteral("modes"), input);
        SettingsStore store(defaults);
        checkStoreInvariants(store);
        FUZZ_CHECK(std::equal(Mode::builtins().begin(), Mode::builtins().end(), store.modes().begin()));
    }
    return 0;
}

int triggerJson(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    if (const auto trigger = Trigger::fromJsonBytes(input, &error)) {
        // Success and error text exclude each other: a decoded trigger leaves the text empty, a
        // refused one must fill it.
        FUZZ_CHECK(error.isEmpty());
        FUZZ_CHECK(Trigger::fromJsonBytes(trigger->toJsonBytes()) == trigger);
        (void)trigger->displayText();
    } else {
        FUZZ_CHECK(!error.isEmpty());
    }
    const QString path = freshFolder("trigger") + QStringLiteral("/defaults.json");
    UserDefaults defaults(path);
    // The same bytes serve as both stored triggers. Only "trigger" is checked for staying as it
    // was; "cycleModeTrigger" is among the keys defaultsFile lets the store write.
    defaults.setData(QStringLiteral("trigger"), input);
    defaults.setBool(QStringLiteral("cycleTriggerInitV1"), true);
    defaults.setData(QStringLiteral("cycleModeTrigger"), input);
    SettingsStore store(defaults);
    checkStoreInvariants(store);
    FUZZ_CHECK(defaults.dataValue(QStringLiteral("trigger")) == input);
    return 0;
}

int historyFile(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = freshFolder("history") + QStringLiteral("/history.json");
    writeBytes(path, input);
    // Taken from the input before the history exists, since add() replaces the file.
    const bool decodable = JsonList::decode<TranscriptRecord>(input).has_value();
    TranscriptHistory history(path, 5);
    FUZZ_CHECK(readBytes(path) == input); // reading never writes
    TranscriptRecord record;
    record.raw = QStringLiteral("fuzz");
    history.add(record);
    FUZZ_CHECK(history.records().front() == record);
    // The limit given to the constructor holds after an add: with five records already loaded, the
    // new one is at the front and at most five remain.
    FUZZ_CHECK(static_cast<qint64>(history.records().size()) <= 5);
    const TranscriptHistory reread(path, 5);
    // A second history on the same file must hold the same records in the same order, so the add
    // reached the disk.
    FUZZ_CHECK(reread.records() == history.records());
    if (!decodable && !input.isEmpty()) {
        // Whatever did not decode was preserved before the write replaced it.
        FUZZ_CHECK(readBytes(path + QStringLiteral(".corrupt")) == input);
    }
    return 0;
}

int keyFile(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString folder = freshFolder("keys");
    const QString path = folder + QStringLiteral("/secrets.dat");
    // Created once and never deleted, so the pointer handed to the key store stays valid from one
    // input to the next. Its file lies outside the "keys" folder, which is emptied for each input.
    static UserDefaults* defaults = new UserDefaults(workDir() + QStringLiteral("/keys-defaults.json"));
    writeBytes(folder + QStringLiteral("/machine-id"), "fuzz-machine\n");
    KeychainStore::setEnvironment({path, {folder + QStringLiteral("/machine-id")}, defaults});
    writeBytes(path, input);
    const std::optional<QJsonObject> original = jsonObject(input);
    bool allStrings = original.has_value();
    if (original) {
        for (auto it = original->begin(); it != original->end(); ++it)
            allStrings = allStrings && it.value().isString();
    }
    // The key file counts as readable when it is empty or an object whose values are all strings:
    // "{}" passes, while an object holding a number or a nested list does not.
    const bool readable = input.isEmpty() || allStrings;

    for (auto key : {KeychainStore::Key::anthropicAPIKey, KeychainStore::Key::openAIAPIKey,
                     KeychainStore::Key::customAPIKey}) {
        (void)KeychainStore::load(key);
        (void)KeychainStore::maskedPreview(key);
    }
    const bool saved =
        KeychainStore::save(QStringLiteral("sk-fuzz-0123456789"), KeychainStore::Key::customAPIKey);
    // Saving must succeed exactly when the file was readable. Otherwise the new key would
    // overwrite entries that could not be read.
    FUZZ_CHECK(saved == readable);
    if (!readable) {
        FUZZ_CHECK(readBytes(path) == input);
        FUZZ_CHECK(readBytes(path + QStringLiteral(".corrupt")) == input);
        FUZZ_CHECK(KeychainStore::lastErrorMessage().has_value());
        // A damaged file may still hold the key: removing it fails and says so, touching nothing.
        QString error;
        FUZZ_CHECK(!KeychainStore::remove(KeychainStore::Key::customAPIKey, &error) && !error.isEmpty());
        FUZZ_CHECK(readBytes(path) == input);
        FUZZ_CHECK(KeychainStore::unreadableFiles().contains(path));
        return 0;
    }
    const std::optional<QJsonObject> after = jsonObject(readBytes(path));
    FUZZ_CHECK(after.has_value());
    // Saving one key must leave the other entries alone, including names the key store does not
    // know.
    if (original) {
        for (auto it = original->begin(); it != original->end(); ++it) {
            if (it.key() != QStringLiteral("custom-api-key"))
                FUZZ_CHECK(after->value(it.key()) == it.value());
        }
    }
    // The saved key must load unchanged, and after its removal it must be gone.
    FUZZ_CHECK(KeychainStore::load(KeychainStore::Key::customAPIKey) == QStringLiteral("sk-fuzz-0123456789"));
    FUZZ_CHECK(KeychainStore::remove(KeychainStore::Key::customAPIKey));
    FUZZ_CHECK(!KeychainStore::hasKey(KeychainStore::Key::customAPIKey));
    return 0;
}

} // namespace kelvo::fuzz
