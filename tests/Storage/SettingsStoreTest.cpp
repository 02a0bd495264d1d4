/*
 * Runs SettingsStore against a real UserDefaults file in a temporary directory and checks three
 * things: the values the store reports, the bytes and keys it leaves behind, and the signals it
 * raises. Tests usually put raw values under keys, build a store on them and read the result back,
 * often through reopen(), which forces the values through the file. A store may already write
 * while it is being constructed, seeding or migrating, so raw values have to be in place first.
 * The airgap switch is the one setting here that also reaches process-wide state, in
 * NetworkPolicy.
 */
#include "Storage/SettingsStore.h"

#include "Models/JsonList.h"
#include "Models/NetworkPolicy.h"
#include "Models/UuidText.h"
#include "Storage/UserDefaults.h"
#include "StorageTestFiles.h"
#include "support/TestPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Gives each test its own empty defaults file. Member order matters: path() uses dir, so dir has
// to be constructed before the initializer of defaults runs, and it is destroyed after it, so the
// directory outlives the object working in it.
class SettingsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path());

    QString path() const { return dir.filePath("defaults.json"); }
    // Text that does not parse gives an empty object rather than an error, so a check that a key
    // is absent would also pass on a broken file.
    QJsonObject fileObject() const { return QJsonDocument::fromJson(readBytes(path())).object(); }
    // Reopens the defaults file, as a restart of the application would.
    UserDefaults& reopen() {
        // The new object is constructed before the assignment destroys the old one, so a change
        // has to be on disk as soon as its setter returns; a write put off until destruction would
        // be missed. References to the old object dangle afterwards, which is why tests close the
        // scope of a store they wrote through before calling this.
        defaults = std::make_unique<UserDefaults>(path());
        return *defaults;
    }

    // Copies a built-in so that the remaining fields hold usable values, then changes id, name and
    // prompt. The new id alone would not mark it as the user's own: migration drops a copy whose
    // content still matches a built-in.
    static Mode userMode(const QString& name) {
        Mode m = Mode::builtins()[0];
        m.id = QUuid::createUuid();
        m.name = name;
        m.cleanupPrompt = "my own prompt";
        return m;
    }
};

// Keeps order and duplicates, so comparing two results checks the order of the modes as well as
// which ones are present.
std::vector<QUuid> ids(const std::vector<Mode>& modes) {
    std::vector<QUuid> out;
    for (const Mode& m : modes)
        out.push_back(m.id);
    return out;
}

} // namespace

// Separates defaults that are merely reported from values that are stored. The HUD style, for
// instance, reads as compact while the file has no hudStyle key.
TEST_F(SettingsStoreTest, FirstLaunchSeedsModesAndCycleShortcutOnly) {
    SettingsStore s(*defaults);
    EXPECT_EQ(s.modes(), Mode::builtins());
    EXPECT_EQ(s.selectedModeID(), Mode::asSpokenID());
    EXPECT_TRUE(s.restoreClipboard() && s.playFeedbackSound() && s.keepHistory() && s.showDockIcon());
    EXPECT_FALSE(s.hasOnboarded() || s.airgapMode());
    EXPECT_EQ(s.hudStyle(), HUDStyle::compact);
    EXPECT_EQ(s.hudPosition(), HUDPosition::top);
    EXPECT_EQ(s.trigger(), Trigger::defaultDictation());
    EXPECT_EQ(s.cycleModeTrigger(), Trigger::defaultCycle());
    EXPECT_TRUE(s.spokenLanguages().isEmpty() && s.customEndpointURL().isEmpty());
    EXPECT_TRUE(s.speechServerURL().isEmpty() && s.speechServerModel().isEmpty());

    const QJsonObject file = fileObject();
    QStringList keys = file.keys();
    keys.sort();
    // Comparing the whole key list makes the test fail as soon as a start writes one more key,
    // such as a default leaking into the file.
    EXPECT_EQ(keys, QStringList({"cycleModeTrigger", "cycleTriggerInitV1", "modes", "modesSchemaVersion"}));
    // The tests spell the current version as a literal 5, so raising
    // SettingsStore::modesSchemaVersion means revisiting them, along with the settings file that
    // counts as current in the last test.
    EXPECT_EQ(defaults->integerValue("modesSchemaVersion"), 5);
    EXPECT_EQ(defaults->boolValue("cycleTriggerInitV1"), true);
    EXPECT_EQ(Mode::decodeList(*defaults->dataValue("modes")), Mode::builtins());
    EXPECT_EQ(Trigger::fromJsonBytes(*defaults->dataValue("cycleModeTrigger")), Trigger::defaultCycle());
}

// Six stored modes go in and three survive behind the three built-ins. Dropped are sameAsBuiltin
// and absentFlags, which count as copies of a built-in, and builtinIdEdited, whose id belongs to
// one. Kept in their stored order are mine, editedCopy and commandFlagDiffers.
TEST_F(SettingsStoreTest, OldStoresMigrateToCurrentBuiltins) {
    Mode sameAsBuiltin = Mode::builtins()[1];
    sameAsBuiltin.id = QUuid::createUuid();
    sameAsBuiltin.aiModel = "claude-sonnet-4-6"; // model is not compared
    Mode editedCopy = sameAsBuiltin;
    editedCopy.id = QUuid::createUuid();
    editedCopy.cleanupPrompt = "Make it formal.";
    // Carries a built-in's own id, so migration replaces it with the current built-in and the
    // edited prompt is lost. The same kind of edit under a fresh id, as in editedCopy, is kept.
    Mode builtinIdEdited = Mode::builtins()[0];
    builtinIdEdited.cleanupPrompt = "edited";
    Mode commandFlagDiffers = Mode::builtins()[0];
    commandFlagDiffers.id = QUuid::createUuid();
    commandFlagDiffers.isCommand = true;
    Mode absentFlags = Mode::builtins()[2];
    absentFlags.id = QUuid::createUuid();
    absentFlags.isCommand = true; // still the same command flag as the built-in
    // An absent autoTone does not count as a difference from the built-in, so this mode is still
    // recognised as a copy and removed.
    absentFlags.autoTone = std::nullopt;
    const Mode mine = userMode("Mine");

    // Version 4 is below the current 5, which is what makes the constructor migrate.
    defaults->setInteger("modesSchemaVersion", 4);
    defaults->setData("modes", Mode::encodeList({mine, sameAsBuiltin, builtinIdEdited, editedCopy,
                                                 commandFlagDiffers, absentFlags}));
    // The lower-cased id must still find its mode. It points at one that survives migration, so
    // the selection has to stay on it although its position in the list moves from fourth to
    // fifth.
    defaults->setString("selectedModeID", UuidText::format(editedCopy.id).toLower());
    SettingsStore s(*defaults);

    const std::vector<QUuid> expected{Mode::asSpokenID(), Mode::polishedID(),   Mode::commandID(), mine.id,
                                      editedCopy.id,      commandFlagDiffers.id};
    EXPECT_EQ(ids(s.modes()), expected);
    EXPECT_EQ(s.modes()[0], Mode::builtins()[0]);
    EXPECT_EQ(s.selectedModeID(), editedCopy.id);
    EXPECT_EQ(defaults->integerValue("modesSchemaVersion"), 5);
    // The migrated list has to be stored together with the new version number; with the version
    // alone, the next start would load the old list and not migrate it.
    EXPECT_EQ(Mode::decodeList(*defaults->dataValue("modes")), s.modes());

    // Version 5 is not migrated again.
    SettingsStore again(reopen());
    EXPECT_EQ(again.modes(), s.modes());
}

// At the current version, a modes value that cannot be decoded is covered by the built-ins in
// memory while the stored value stays as it is. It is replaced only once the list is changed
// through the store.
TEST_F(SettingsStoreTest, CurrentStoreKeepsUndecodableModesBytes) {
    const QByteArray bad = R"([{"id":"x"}])";
    defaults->setInteger("modesSchemaVersion", 5);
    defaults->setData("modes", bad);
    // Marks the cycle shortcut as already seeded. Without this flag the constructor would write
    // the default shortcut, and the byte comparison below would fail for a reason unrelated to
    // modes.
    defaults->setBool("cycleTriggerInitV1", true);
    const QByteArray before = readBytes(path());
    SettingsStore s(*defaults);
    EXPECT_EQ(s.modes(), Mode::builtins());
    EXPECT_EQ(readBytes(path()), before);
    // Stored as a string rather than data: still "a value is stored", still untouched.
    defaults->setString("modes", "oops");
    const QByteArray before2 = readBytes(path());
    SettingsStore s2(reopen());
    EXPECT_EQ(readBytes(path()), before2);
    s2.upsert(userMode("New"));
    // The list shown in memory is what gets saved: three built-ins plus the new mode make 4, and
    // the unreadable string is gone.
    EXPECT_EQ(Mode::decodeList(*defaults->dataValue("modes"))->size(), 4u);
}

// An empty list is decodable but would leave nothing to select, so the built-ins are shown without
// being stored. Version 7 is above the current 5 and must not trigger a migration either.
TEST_F(SettingsStoreTest, CurrentStoreWithEmptyListShowsBuiltins) {
    defaults->setInteger("modesSchemaVersion", 7);
    defaults->setData("modes", "[]");
    SettingsStore s(*defaults);
    EXPECT_EQ(s.modes(), Mode::builtins());
    EXPECT_EQ(defaults->dataValue("modes"), QByteArray("[]"));
}

TEST_F(SettingsStoreTest, BadSelectedModeFallsBackWithoutRewriting) {
    // Covers two ways to fail: text that is not a UUID, and a well-formed UUID that no mode has.
    // Both read as the as-spoken mode while the stored text stays.
    for (const QString& stored : {QString("not-a-uuid"), UuidText::format(QUuid::createUuid())}) {
        defaults->setString("selectedModeID", stored);
        SettingsStore s(reopen());
        EXPECT_EQ(s.selectedModeID(), Mode::asSpokenID());
        EXPECT_EQ(s.selectedMode(), Mode::builtins()[0]);
        EXPECT_EQ(defaults->stringValue("selectedModeID"), stored);
    }
}

TEST_F(SettingsStoreTest, HudStyleAndPositionReadRules) {
    // A recognised style wins over the older showLivePreview flag; otherwise a true flag means
    // full and anything else means compact. Names are case-sensitive, which the two "Full" rows
    // show together: with the flag set the result is full, but only because of the flag, since
    // without it the same text gives compact.
    const struct {
        std::optional<QString> style;
        std::optional<bool> legacy;
        HUDStyle expected;
    } cases[] = {
        {"mini", true, HUDStyle::mini},           {"off", std::nullopt, HUDStyle::off},
        {"Full", true, HUDStyle::full},           {"Full", std::nullopt, HUDStyle::compact},
        {std::nullopt, false, HUDStyle::compact}, {std::nullopt, true, HUDStyle::full},
    };
    for (const auto& c : cases) {
        // The file is shared by all the cases, so both keys are cleared first; otherwise a case
        // with an absent value would read the one left by the case before.
        defaults->remove("hudStyle");
        defaults->remove("showLivePreview");
        if (c.style)
            defaults->setString("hudStyle", *c.style);
        if (c.legacy)
            defaults->setBool("showLivePreview", *c.legacy);
        EXPECT_EQ(SettingsStore(reopen()).hudStyle(), c.expected) << c.style.value_or("-").toStdString();
    }
    // The text "true" is not a Bool, so the flag counts as absent and the style is compact, not
    // full.
    defaults->setString("showLivePreview", "true");
    defaults->remove("hudStyle");
    EXPECT_EQ(SettingsStore(reopen()).hudStyle(), HUDStyle::compact);

    defaults->setString("hudPosition", "Bottom");
    EXPECT_EQ(SettingsStore(reopen()).hudPosition(), HUDPosition::top);
    defaults->setString("hudPosition", "bottom");
    EXPECT_EQ(SettingsStore(reopen()).hudPosition(), HUDPosition::bottom);

    // The shortcut behaviour has a key of its own next to the stored shortcut, which stays as it was.
    EXPECT_EQ(SettingsStore(reopen()).shortcutBehaviour(), ShortcutBehaviour::both);
    // The last two entries fall back to both: "Hold" because the match is case-sensitive, "push"
    // because it is no known name.
    for (const auto& [raw, expected] :
         {std::pair{"hold", ShortcutBehaviour::hold}, std::pair{"toggle", ShortcutBehaviour::toggle},
          std::pair{"Hold", ShortcutBehaviour::both}, std::pair{"push", ShortcutBehaviour::both}}) {
        defaults->setString("shortcutBehaviour", raw);
        EXPECT_EQ(SettingsStore(reopen()).shortcutBehaviour(), expected) << raw;
    }
    {
        SettingsStore s(*defaults);
        // Storing the shortcut first gives the later comparison real bytes to work on. The ASSERT
        // matters for the same reason: two absent values would also compare equal.
        s.setTrigger(Trigger::defaultDictation());
        const auto storedTrigger = defaults->dataValue("trigger");
        ASSERT_TRUE(storedTrigger.has_value());
        s.setShortcutBehaviour(ShortcutBehaviour::hold);
        EXPECT_EQ(defaults->stringValue("shortcutBehaviour"), QStringLiteral("hold"));
        EXPECT_EQ(defaults->dataValue("trigger"), storedTrigger);
    }
}

// The values set here differ from what a fresh store reports, so a setter that failed to write
// would show up as a default after the reopen. The airgap, shortcut behaviour and fast-clip
// settings have tests of their own.
TEST_F(SettingsStoreTest, EveryPropertyWritesThroughAndSurvivesRestart) {
    const Mode mine = userMode("Mine");
    const std::vector<WordReplacement> fixes{{QUuid::createUuid(), "kelvin", "Kelvo"}};
    const std::vector<AppModeRule> rules{{QUuid::createUuid(), "firefox", "Firefox", mine.id}};
    const Trigger f9 = Trigger::keyCombo(101, TriggerModifiers(TriggerModifiers::shift), "F9");
    {
        SettingsStore s(*defaults);
        s.upsert(mine);
        // Has to follow the upsert, because selecting an id that is not in the list falls back to
        // the as-spoken mode.
        s.selectMode(mine.id);
        s.setRestoreClipboard(false);
        s.setPlayFeedbackSound(false);
        s.setHudStyle(HUDStyle::full);
        s.setHudPosition(HUDPosition::bottom);
        s.setKeepHistory(false);
        s.setHasOnboarded(true);
        s.setLifetimeDictations(41);
        s.setLifetimeWords(1000);
        // Adds one dictation and seven words to the totals just set: 41 becomes 42 and 1000
        // becomes 1007.
        s.recordDictation(7);
        s.setShowDockIcon(false);
        s.setAppModeRules(rules);
        s.setSpokenLanguages({"et", "en"});
        s.setCustomEndpointURL("http://localhost:11434/v1");
        s.setSpeechServerURL("http://192.168.1.20:8000");
        s.setSpeechServerModel("large-v3");
        s.setTrigger(f9);
        s.setCycleModeTrigger(Trigger::fnKey());
        s.setWordReplacements(fixes);
        s.addSnippet();
    }
    SettingsStore s(reopen());
    EXPECT_EQ(s.modes().back(), mine);
    EXPECT_EQ(s.selectedMode(), mine);
    EXPECT_FALSE(s.restoreClipboard() || s.playFeedbackSound() || s.keepHistory() || s.showDockIcon());
    EXPECT_TRUE(s.hasOnboarded());
    EXPECT_EQ(s.hudStyle(), HUDStyle::full);
    EXPECT_EQ(s.hudPosition(), HUDPosition::bottom);
    EXPECT_EQ(s.lifetimeDictations(), 42);
    EXPECT_EQ(s.lifetimeWords(), 1007);
    EXPECT_EQ(s.appModeRules(), rules);
    EXPECT_EQ(s.spokenLanguages(), QStringList({"et", "en"}));
    EXPECT_EQ(s.customEndpointURL(), "http://localhost:11434/v1");
    // Reading the raw key next to the getter pins the key name and the plain string form, which a
    // round trip through the store alone would not notice changing.
    EXPECT_EQ(defaults->stringValue("customEndpointURL"), "http://localhost:11434/v1");
    EXPECT_EQ(s.speechServerURL(), "http://192.168.1.20:8000");
    EXPECT_EQ(defaults->stringValue("speechServerURL"), "http://192.168.1.20:8000");
    EXPECT_EQ(defaults->stringValue("speechServerModel"), "large-v3");
    EXPECT_EQ(s.speechServerModel(), "large-v3");
    EXPECT_EQ(s.trigger(), f9);
    EXPECT_EQ(s.cycleModeTrigger(), Trigger::fnKey());
    EXPECT_EQ(s.wordReplacements(), fixes);
    ASSERT_EQ(s.snippets().size(), 1u);
    EXPECT_TRUE(s.snippets()[0].trigger.isEmpty());
    EXPECT_EQ(defaults->stringValue("selectedModeID"), UuidText::format(mine.id));
    EXPECT_EQ(defaults->stringValue("hudStyle"), "full");
}

// Switching the shortcut off removes its key, which leaves the file looking as if it had never
// been set. The cycleTriggerInitV1 flag written by the first start tells the two apart, so the
// second start does not seed the default again.
TEST_F(SettingsStoreTest, CycleShortcutSwitchedOffStaysOff) {
    {
        SettingsStore s(*defaults);
        s.setCycleModeTrigger(std::nullopt);
        EXPECT_FALSE(defaults->contains("cycleModeTrigger"));
    }
    SettingsStore s(reopen());
    EXPECT_EQ(s.cycleModeTrigger(), std::nullopt);
    EXPECT_FALSE(defaults->contains("cycleModeTrigger"));
}

TEST_F(SettingsStoreTest, UndecodableTriggerAndListsFallBack) {
    // Names two kinds of trigger at once, which is rejected as a whole, so the default dictation
    // shortcut is used.
    defaults->setData("trigger", R"({"fnKey":{},"keyCombo":{}})");
    defaults->setBool("cycleTriggerInitV1", true);
    // With the seeding flag set, an unreadable cycle shortcut reads as none, unlike the dictation
    // trigger, which falls back to its default.
    defaults->setData("cycleModeTrigger", "garbage");
    // The second entry has no "to". One bad entry rejects the whole list, so the first is not kept
    // either and the result is empty.
    defaults->setData("wordReplacements",
                      R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","from":"a","to":"b"},
                          {"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3302","from":"c"}])");
    defaults->setData("snippets", "{}");
    defaults->setData("appModeRules", "[1]");
    defaults->setStringArray("x", {});
    SettingsStore s(*defaults);
    EXPECT_EQ(s.trigger(), Trigger::defaultDictation());
    EXPECT_FALSE(defaults->dataValue("trigger")->isEmpty()); // not rewritten
    EXPECT_EQ(s.cycleModeTrigger(), std::nullopt);
    EXPECT_TRUE(s.wordReplacements().empty() && s.snippets().empty() && s.appModeRules().empty());
}

// Deleting the selected mode moves the selection to the first one left and stores it: removing the
// polished mode from the three built-ins selects the as-spoken one.
TEST_F(SettingsStoreTest, DeleteKeepsOneModeAndReselects) {
    SettingsStore s(*defaults);
    s.selectMode(Mode::polishedID());
    s.deleteMode(Mode::polishedID());
    EXPECT_EQ(ids(s.modes()), (std::vector<QUuid>{Mode::asSpokenID(), Mode::commandID()}));
    EXPECT_EQ(s.selectedModeID(), Mode::asSpokenID());
    EXPECT_EQ(defaults->stringValue("selectedModeID"), UuidText::format(Mode::asSpokenID()));
    s.deleteMode(Mode::asSpokenID());
    const QByteArray before = readBytes(path());
    // This is the last mode, so the call is refused, and without writing: the file stays identical
    // byte for byte.
    s.deleteMode(Mode::commandID());
    EXPECT_EQ(ids(s.modes()), std::vector<QUuid>{Mode::commandID()});
    EXPECT_EQ(readBytes(path()), before);

    // A list that holds one id twice never ends up empty.
    Mode twin = Mode::builtins()[2];
    s.setModes({twin, twin});
    // Deletion goes by id and would take both entries, so it is refused and the size stays 2.
    // Checking merely that the list holds more than one mode would not be enough.
    s.deleteMode(twin.id);
    EXPECT_EQ(s.modes().size(), 2u);
}

// A known id is replaced where it stands, so the built-in at index 1 keeps its place and the size
// stays 3. An unknown id is appended at the end.
TEST_F(SettingsStoreTest, UpsertKeepsPositionOrAppends) {
    SettingsStore s(*defaults);
    Mode polished = Mode::builtins()[1];
    polished.name = "Polished+";
    s.upsert(polished);
    EXPECT_EQ(s.modes()[1].name, "Polished+");
    EXPECT_EQ(s.modes().size(), 3u);
    const Mode mine = userMode("Mine");
    s.upsert(mine);
    EXPECT_EQ(s.modes().back(), mine);
    const QUuid unknown = QUuid::createUuid();
    s.selectMode(unknown);
    EXPECT_EQ(s.selectedModeID(), Mode::asSpokenID());
}

// A negative count still counts as a dictation but adds no words: after 5 and -3 the totals are 2
// dictations and 5 words.
TEST_F(SettingsStoreTest, RecordDictationIgnoresNegativeWords) {
    SettingsStore s(*defaults);
    s.recordDictation(5);
    s.recordDictation(-3);
    EXPECT_EQ(s.lifetimeDictations(), 2);
    EXPECT_EQ(s.lifetimeWords(), 5);
    EXPECT_EQ(defaults->integerValue("lifetimeWords"), 5);
    // Counters saturate rather than overflow.
    s.setLifetimeWords(std::numeric_limits<qint64>::max() - 1);
    s.setLifetimeDictations(std::numeric_limits<qint64>::max());
    // Adding 10 to a total one below the maximum would pass the end of qint64, and the dictation
    // count is already at the maximum; both have to stop there.
    s.recordDictation(10);
    EXPECT_EQ(s.lifetimeWords(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(s.lifetimeDictations(), std::numeric_limits<qint64>::max());
}

TEST_F(SettingsStoreTest, SnippetAndReplacementDeletion) {
    SettingsStore s(*defaults);
    s.addSnippet();
    s.addSnippet();
    const QUuid first = s.snippets()[0].id;
    s.deleteSnippet(first);
    ASSERT_EQ(s.snippets().size(), 1u);
    EXPECT_NE(s.snippets()[0].id, first);
    const WordReplacement r{QUuid::createUuid(), "a", "b"};
    s.setWordReplacements({r, r});
    // Removes both entries with this id, not just the first. The emptied list is stored as "[]"
    // and its key stays.
    s.deleteReplacement(r.id);
    EXPECT_TRUE(s.wordReplacements().empty());
    EXPECT_EQ(defaults->dataValue("wordReplacements"), QByteArray("[]"));
    // Deleting an unknown id still writes the list.
    defaults->remove("snippets");
    s.deleteSnippet(QUuid::createUuid());
    EXPECT_TRUE(defaults->contains("snippets"));
}

// Signals follow a change of the value in memory, while the write happens regardless. Listeners
// are therefore not woken for nothing, and a key that went missing from the file is restored by
// setting the same value again.
TEST_F(SettingsStoreTest, SignalsOnlyOnRealChangesButWritesAlways) {
    SettingsStore s(*defaults);
    int keep = 0, modes = 0, cycle = 0, words = 0;
    QObject::connect(&s, &SettingsStore::keepHistoryChanged, [&] { ++keep; });
    QObject::connect(&s, &SettingsStore::modesChanged, [&] { ++modes; });
    QObject::connect(&s, &SettingsStore::cycleModeTriggerChanged, [&] { ++cycle; });
    QObject::connect(&s, &SettingsStore::lifetimeWordsChanged, [&] { ++words; });
    // Takes the key away behind the store's back. The store still holds true, so setting true
    // raises no signal, yet the key has to reappear.
    defaults->remove("keepHistory");
    s.setKeepHistory(true);
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(defaults->boolValue("keepHistory"), true);
    s.setKeepHistory(false);
    EXPECT_EQ(keep, 1);
    s.upsert(Mode::builtins()[0]);
    EXPECT_EQ(modes, 0);
    s.upsert(userMode("x"));
    EXPECT_EQ(modes, 1);
    // The default cycle shortcut was already seeded by the constructor, so this call is silent and
    // only the switch to none counts, giving 1.
    s.setCycleModeTrigger(Trigger::defaultCycle());
    s.setCycleModeTrigger(std::nullopt);
    EXPECT_EQ(cycle, 1);
    s.recordDictation(0);
    EXPECT_EQ(words, 0);
}

// On by default without writing anything; a change is stored under its own key and read back.
TEST_F(SettingsStoreTest, WhisperFastModeIsOnByDefaultAndPersists) {
    {
        SettingsStore s(*defaults);
        EXPECT_TRUE(s.whisperFastShortClips());
        EXPECT_FALSE(fileObject().contains("whisperFastShortClips"));
        int changes = 0;
        QObject::connect(&s, &SettingsStore::whisperFastShortClipsChanged, [&] { ++changes; });
        s.setWhisperFastShortClips(false);
        // The repeated value must not raise a second signal, hence the count of 1.
        s.setWhisperFastShortClips(false);
        EXPECT_EQ(changes, 1);
    }
    EXPECT_EQ(defaults->boolValue("whisperFastShortClips"), false);
    EXPECT_FALSE(SettingsStore(*defaults).whisperFastShortClips());
}

TEST_F(SettingsStoreTest, AirgapMirrorsNetworkPolicy) {
    defaults->setBool("airgapMode", true);
    // Starts from the opposite of the stored flag, so the policy can only have become true through
    // the store's constructor.
    NetworkPolicy::setAirgap(false);
    SettingsStore s(*defaults);
    EXPECT_TRUE(NetworkPolicy::airgap());
    s.setAirgapMode(false);
    EXPECT_FALSE(NetworkPolicy::airgap());
    EXPECT_EQ(defaults->boolValue("airgapMode"), false);
    s.setAirgapMode(true);
    EXPECT_TRUE(NetworkPolicy::airgap());
}

// Settings files in the form earlier versions left them (tests/data/settings): the first versions
// (no schema version, the live preview as a Bool, no cycle shortcut yet), version 4 and today's.
// Each is read whole — nothing the user set is lost, keys other parts own stay as they were — the
// modes migrate once (today's file not at all), and a second start writes nothing.
TEST_F(SettingsStoreTest, FilesOfEarlierVersionsLoseNothingAndMigrateOnce) {
    const QUuid mine = *UuidText::parse(QStringLiteral("5E0C3C4B-9F0E-4C61-8D0B-2B7F4A1C9E10"));
    const Trigger alternate = Trigger::keyCombo(
        2, TriggerModifiers(TriggerModifiers::option | TriggerModifiers::control), QStringLiteral("D"));
    // Holds what differs between the three files. Whatever they have in common, such as the user's
    // own mode, the counters and the shortcut, is checked with fixed values in the loop.
    struct Case {
        const char* file;
        std::vector<QUuid> modes;
        HUDStyle style;
        HUDPosition position;
        bool airgap;
        bool whisperFast;
        ShortcutBehaviour behaviour;
        std::optional<Trigger> cycle;
        QString speechServer;
        bool fileUntouched; // a current file: the first start already writes nothing
    };
    // The first two files expect the built-ins in front of the user's mode, as migration places
    // them. The last one expects the user's mode first and just one built-in, so a current list
    // keeps its order and built-ins missing from it are not added back.
    const Case cases[] = {
        {"defaults-unversioned.json",
         {Mode::asSpokenID(), Mode::polishedID(), Mode::commandID(), mine},
         HUDStyle::full,
         HUDPosition::top,
         false,
         true,
         ShortcutBehaviour::both,
         Trigger::defaultCycle(),
         QString(),
         false},
        {"defaults-v4.json",
         {Mode::asSpokenID(), Mode::polishedID(), Mode::commandID(), mine},
         HUDStyle::mini,
         HUDPosition::bottom,
         true,
         true,
         ShortcutBehaviour::both,
         std::nullopt,
         QString(),
         false},
        {"defaults-v5.json",
         {mine, Mode::polishedID()},
         HUDStyle::off,
         HUDPosition::bottom,
         false,
         false,
         ShortcutBehaviour::toggle,
         Trigger::defaultCycle(),
         QStringLiteral("http://192.168.1.20:8000"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray saved = readBytes(QString::fromStdString(testDataDir()) +
                                           QStringLiteral("/settings/") + QLatin1String(c.file));
        // An empty read would leave no keys to compare further down, and those checks would pass
        // without testing anything.
        ASSERT_FALSE(saved.isEmpty());
        // Replaces the file underneath the UserDefaults object that is still open, so the store
        // has to be built through reopen() to see the new content.
        writeBytes(path(), saved);
        {
            SettingsStore s(reopen());
            EXPECT_EQ(ids(s.modes()), c.modes);
            EXPECT_EQ(s.selectedModeID(), mine);
            const auto own =
                std::find_if(s.modes().begin(), s.modes().end(), [&](const Mode& m) { return m.id == mine; });
            // Has to stop the test here, because the checks below dereference the iterator.
            ASSERT_NE(own, s.modes().end());
            EXPECT_EQ(own->name, QStringLiteral("Meeting notes"));
            EXPECT_EQ(own->transcriptionModel, TranscriptionModel::whisperLargeV3Turbo);
            EXPECT_EQ(own->aiProvider, AIProvider::openAI);
            EXPECT_EQ(own->cleanupPrompt, QStringLiteral("Turn this into meeting notes."));
            EXPECT_EQ(own->languageHint, QStringLiteral("de"));
            EXPECT_FALSE(own->autoInsert);
            EXPECT_FALSE(s.restoreClipboard());
            EXPECT_FALSE(s.keepHistory());
            EXPECT_TRUE(s.hasOnboarded());
            EXPECT_EQ(s.lifetimeDictations(), 42);
            EXPECT_EQ(s.lifetimeWords(), 1234);
            EXPECT_EQ(s.hudStyle(), c.style);
            EXPECT_EQ(s.hudPosition(), c.position);
            EXPECT_EQ(s.airgapMode(), c.airgap);
            EXPECT_EQ(s.whisperFastShortClips(), c.whisperFast);
            EXPECT_EQ(s.shortcutBehaviour(), c.behaviour);
            EXPECT_EQ(s.trigger(), alternate);
            EXPECT_EQ(s.cycleModeTrigger(), c.cycle);
            EXPECT_EQ(s.spokenLanguages(), (QStringList{QStringLiteral("en"), QStringLiteral("de")}));
            EXPECT_EQ(s.customEndpointURL(), QStringLiteral("http://localhost:11434/v1"));
            EXPECT_EQ(s.speechServerURL(), c.speechServer);
            ASSERT_EQ(s.wordReplacements().size(), 1u);
            EXPECT_EQ(s.wordReplacements()[0].to, QStringLiteral("kubectl"));
            ASSERT_EQ(s.snippets().size(), 1u);
            EXPECT_EQ(s.snippets()[0].expansion, QStringLiteral("1 Main Street"));
            ASSERT_EQ(s.appModeRules().size(), 1u);
            EXPECT_EQ(s.appModeRules()[0].modeID, mine);
        }
        // Building the store copied the file's airgap flag into the process-wide policy, and the
        // version 4 file turns it on. Clearing it keeps that from carrying over into what runs
        // next.
        NetworkPolicy::setAirgap(false);
        const QByteArray afterFirstStart = readBytes(path());
        if (c.fileUntouched) {
            EXPECT_EQ(afterFirstStart, saved) << "a current settings file was rewritten at start";
        }
        const QJsonObject before = QJsonDocument::fromJson(saved).object();
        const QJsonObject after = QJsonDocument::fromJson(afterFirstStart).object();
        // Walks the keys of the saved file, so a key added by the first start, such as the seeded
        // cycle shortcut, is allowed while a lost or altered one is reported. The two skipped keys
        // are those migration rewrites. Values are compared as parsed JSON, so layout does not
        // matter.
        for (const QString& key : before.keys()) {
            if (key != QLatin1String("modes") && key != QLatin1String("modesSchemaVersion")) {
                EXPECT_EQ(after.value(key), before.value(key)) << key.toStdString();
            }
        }
        EXPECT_EQ(after.value(QLatin1String("modesSchemaVersion")).toInteger(),
                  SettingsStore::modesSchemaVersion);

        {
            SettingsStore again(reopen());
            EXPECT_EQ(ids(again.modes()), c.modes);
        }
        NetworkPolicy::setAirgap(false);
        // Compares bytes rather than parsed values, so even a rewrite with equal content counts as
        // a change.
        EXPECT_EQ(readBytes(path()), afterFirstStart) << "the second start migrated again";
    }
}
