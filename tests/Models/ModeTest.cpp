/*
 * Checks how a dictation mode is stored, shown and interpreted: the built-in modes, the summary
 * line, the rules behind the accessors and the JSON form. The JSON tests either change one field
 * of a minimal valid object or send modes through encodeList() and decodeList(). Two rules run
 * through them: an absent optional field is not the same as false, and one bad entry makes the
 * whole list unreadable. The raw values of the enumerations and the lookup of dictation languages
 * are checked at the end.
 */
#include "Models/Mode.h"

#include "Models/DictationLanguage.h"
#include "Models/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Text that does not parse gives an empty object here, so a typing error in a literal shows up as
// missing keys and not as a parse error.
QJsonObject parseObject(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The seven keys a mode cannot do without; aiModel and cleanupPrompt may be empty but must be
// present. The id is in lower case so that a test can see it written back in upper case.
const char* kRequiredOnly = R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","name":"Mine",
    "transcriptionModel":"whisperLargeV3Turbo","aiProvider":"openAI","aiModel":"","cleanupPrompt":"",
    "autoInsert":false})";

} // namespace

TEST(Mode, BuiltinsHaveFixedIdsAndValues) {
    const auto& b = Mode::builtins();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(UuidText::format(b[0].id), "00000000-0000-0000-0000-0000000000A1");
    EXPECT_EQ(UuidText::format(b[1].id), "00000000-0000-0000-0000-0000000000A2");
    EXPECT_EQ(UuidText::format(b[2].id), "00000000-0000-0000-0000-0000000000A3");
    EXPECT_EQ(b[0].name, "As spoken");
    EXPECT_EQ(b[1].name, "Polished");
    EXPECT_EQ(b[2].name, "Command");
    // Counted in UTF-8 bytes, not in the UTF-16 units of QString, so a character outside ASCII
    // counts more than once. A prompt of another length needs a new number here.
    EXPECT_EQ(b[1].cleanupPrompt.toUtf8().size(), 254);
    EXPECT_TRUE(b[1].cleanupPrompt.startsWith("You clean up dictated text."));
    EXPECT_TRUE(b[0].removesFillers() && b[0].tidiesText() && !b[0].adaptsTone());
    EXPECT_TRUE(b[1].adaptsTone() && !b[1].commandMode());
    EXPECT_TRUE(b[2].commandMode());
    for (const Mode& m : b) {
        EXPECT_EQ(m.transcriptionModel, TranscriptionModel::parakeetV3);
        EXPECT_TRUE(m.autoInsert);
        // Built-ins carry explicit flags: seven required keys plus five flags, no language fields.
        EXPECT_EQ(m.toJson().size(), 12) << m.name.toStdString();
    }
    // The tier lookup depends on this exact text: chosenTier() finds the max tier through it.
    EXPECT_EQ(b[1].aiModel, "claude-opus-4-8");
    EXPECT_EQ(b[0].aiModel, "");
}

TEST(Mode, Summaries) {
    const auto& b = Mode::builtins();
    EXPECT_EQ(b[0].summary(), QStringLiteral("Local speech  \u00B7  types as spoken"));
    EXPECT_EQ(b[1].summary(), QStringLiteral("Local speech  \u00B7  Claude clean-up"));
    EXPECT_EQ(b[2].summary(), QStringLiteral("Command  \u00B7  edit selected text with Claude"));
    // The copy keeps its command flag, so the summary stays in the command form whatever the
    // provider. A provider of none has no name to show, and the line then ends in a space.
    Mode m = b[2];
    m.aiProvider = AIProvider::none;
    EXPECT_EQ(m.summary(), QStringLiteral("Command  \u00B7  edit selected text with "));
    m.aiProvider = AIProvider::custom;
    // Without the command flag the summary switches to its other form, speech source first and
    // clean-up second.
    m.isCommand = std::nullopt;
    EXPECT_EQ(m.summary(), QStringLiteral("Local speech  \u00B7  custom AI clean-up"));
    m.aiProvider = AIProvider::openAI;
    EXPECT_EQ(m.summary(), QStringLiteral("Local speech  \u00B7  GPT clean-up"));
    // The server replaces only the first half of the line; the clean-up half still follows the
    // provider.
    m.speechServer = true;
    EXPECT_EQ(m.summary(), QStringLiteral("Your speech server  \u00B7  GPT clean-up"));
}

// The field keeps the text as it was entered, and the accessor trims it on reading. Tabs and line
// breaks are trimmed as well, and a text of blanks alone counts as no translation.
TEST(Mode, TranslatesToTrimsAndDropsBlank) {
    const struct {
        std::optional<QString> raw;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"   ", std::nullopt}, {" de ", "de"}, {"\tFrench\n", "French"}};
    for (const auto& c : cases) {
        Mode m;
        m.translateTo = c.raw;
        EXPECT_EQ(m.translatesTo(), c.expected);
    }
}

TEST(Mode, ChosenTierMatchesModelExactly) {
    EXPECT_EQ(Mode::builtins()[1].chosenTier(), ModelTier::max);
    Mode m = Mode::builtins()[1];
    m.aiModel = "claude-opus-4-8 ";
    // One trailing space is enough to lose the tier, as the model text is compared whole and
    // without trimming.
    EXPECT_EQ(m.chosenTier(), std::nullopt);
    m.aiProvider = AIProvider::openAI;
    m.aiModel = "gpt-4o-mini";
    EXPECT_EQ(m.chosenTier(), ModelTier::fast);
    m.aiProvider = AIProvider::custom;
    m.aiModel = "";
    // modelID() gives an empty text for a custom provider, so a bare comparison would match the
    // empty aiModel. The answer must still be no tier.
    EXPECT_EQ(m.chosenTier(), std::nullopt);
    EXPECT_EQ(shortName(ModelTier::balanced, AIProvider::anthropic), "Sonnet");
    EXPECT_EQ(modelID(ModelTier::balanced, AIProvider::custom), "");
}

TEST(Mode, RequiredKeysOnlyDecodeAndReencodeToSevenKeys) {
    const auto m = Mode::fromJson(parseObject(kRequiredOnly));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->transcriptionModel, TranscriptionModel::whisperLargeV3Turbo);
    EXPECT_EQ(m->aiProvider, AIProvider::openAI);
    EXPECT_FALSE(m->autoInsert);
    EXPECT_FALSE(m->languageHint || m->translateTo || m->isCommand || m->tidyText);
    // Absent flags read as false here but are not filled in on decoding, which is why only seven
    // keys are written again.
    EXPECT_FALSE(m->commandMode() || m->removesFillers() || m->pressesReturn());
    const QJsonObject out = m->toJson();
    EXPECT_EQ(out.size(), 7);
    // Ids are read in either case and written upper case.
    EXPECT_EQ(out.value("id").toString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
}

TEST(Mode, RoundTripKeepsEveryField) {
    // The values are picked to be hard to carry: quotes, a line break, a letter outside ASCII,
    // flags set to false that must not turn into absent ones, and a translateTo whose blanks must
    // survive.
    Mode m;
    m.id = QUuid::createUuid();
    m.name = "Übersetzen \"quoted\"";
    m.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
    m.aiProvider = AIProvider::custom;
    m.aiModel = "llama3";
    m.cleanupPrompt = "line1\nline2";
    m.autoInsert = false;
    m.languageHint = "de";
    m.isCommand = false;
    m.pressReturnAfterInsert = true;
    m.autoTone = false;
    m.removeFillers = true;
    m.tidyText = false;
    m.translateTo = " en ";
    m.speechServer = true;
    const auto list = Mode::decodeList(Mode::encodeList({m, Mode::builtins()[1]}));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], m);
    // Equal modes must have equal hashes, or hashed containers would not find them again.
    EXPECT_EQ(qHash((*list)[0]), qHash(m));
    EXPECT_EQ((*list)[1], Mode::builtins()[1]);
}

TEST(Mode, DecodingRejectsBadFieldsAndNullsCountAsAbsent) {
    const QJsonObject base = parseObject(kRequiredOnly);
    // An id must have the plain form with hyphens: braces, a missing digit or another separator
    // are refused. The all-zero id is valid, so a null QUuid cannot serve as the sign of a failed
    // parse.
    const struct {
        const char* key;
        QJsonValue value;
        bool decodes;
    } cases[] = {
        {"transcriptionModel", "whisper", false},
        {"aiProvider", "Anthropic", false},
        {"autoInsert", 1, false},
        {"name", QJsonValue::Null, false},
        {"id", "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", false},
        {"id", "3f2504e0-4f89-11d3-9a0c-0305e82c330", false},
        {"id", "3f2504e0x4f89-11d3-9a0c-0305e82c3301", false},
        {"id", "00000000-0000-0000-0000-000000000000", true},
        {"isCommand", "true", false},
        {"languageHint", 5, false},
        {"isCommand", QJsonValue::Null, true},
        {"translateTo", QJsonValue::Null, true},
        {"somethingNew", 42, true},
    };
    for (const auto& c : cases) {
        // Every row starts from a fresh copy of the valid object, so a refusal has just one
        // possible cause. Null fails for the required name but passes for optional fields.
        QJsonObject o = base;
        o.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(Mode::fromJson(o).has_value(), c.decodes) << c.key;
    }
    QJsonObject missing = base;
    missing.remove("cleanupPrompt");
    EXPECT_FALSE(Mode::fromJson(missing));
}

// A mode that uses the speech server is stored with an on-device engine and a key of its own, so a
// version that knows nothing of the server reads it as an on-device mode instead of dropping the
// whole list.
TEST(Mode, SpeechServerModeStaysReadableWhereTheKeyIsUnknown) {
    Mode server = Mode::builtins()[1];
    server.id = QUuid::createUuid();
    server.name = QStringLiteral("Team server");
    server.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo;
    server.speechServer = true;
    EXPECT_TRUE(server.usesSpeechServer());
    EXPECT_EQ(server.onDeviceEngine(), TranscriptionModel::whisperLargeV3Turbo);
    const QByteArray stored = Mode::encodeList({Mode::builtins()[0], server});

    // Read as plain JSON, not through Mode, to see what is really stored.
    const QJsonObject written = QJsonDocument::fromJson(stored).array().at(1).toObject();
    EXPECT_EQ(written.value("transcriptionModel").toString(), QStringLiteral("whisperLargeV3Turbo"));
    EXPECT_EQ(written.value("speechServer"), QJsonValue(true));

    // An older reader: the same decoding, to which "speechServer" is just another unknown key.
    QJsonArray olderView = QJsonDocument::fromJson(stored).array();
    QJsonObject serverAsOld = olderView.at(1).toObject();
    // take() removes the key and hands over its value, which goes back in under a name the decoder
    // does not know.
    serverAsOld.insert("keyThisVersionDoesNotKnow", serverAsOld.take("speechServer"));
    // The object above is a copy, so the array changes only when it is put back.
    olderView.replace(1, serverAsOld);
    const auto oldRead = Mode::decodeList(QJsonDocument(olderView).toJson());
    ASSERT_TRUE(oldRead);
    ASSERT_EQ(oldRead->size(), 2u);
    Mode expected = server;
    // Reset, not set to false: the reader never saw the key, and the comparison tells the two
    // apart.
    expected.speechServer.reset();
    EXPECT_EQ((*oldRead)[1], expected);
    EXPECT_FALSE((*oldRead)[1].usesSpeechServer());

    const auto newRead = Mode::decodeList(stored);
    ASSERT_TRUE(newRead);
    EXPECT_EQ((*newRead)[1], server);

    // Without the key nothing is written, and a GPT-4o mode's on-device stand-in is Parakeet.
    Mode cloud = Mode::builtins()[0];
    cloud.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
    EXPECT_FALSE(cloud.toJson().contains("speechServer"));
    EXPECT_EQ(cloud.onDeviceEngine(), TranscriptionModel::parakeetV3);
    QJsonObject wrongType = server.toJson();
    wrongType.insert("speechServer", "yes");
    // An optional key may be missing, but a value of the wrong type still makes the mode
    // unreadable.
    EXPECT_FALSE(Mode::fromJson(wrongType));
}

TEST(Mode, ListDecodingIsAllOrNothing) {
    // Both entries carry the same id and both are kept: decoding does not look for duplicates.
    QJsonArray array{parseObject(kRequiredOnly), parseObject(kRequiredOnly)};
    EXPECT_EQ(Mode::decodeList(QJsonDocument(array).toJson())->size(), 2u);
    QJsonObject bad = parseObject(kRequiredOnly);
    bad.insert("transcriptionModel", "whisper");
    array.append(bad);
    EXPECT_FALSE(Mode::decodeList(QJsonDocument(array).toJson()));
    EXPECT_FALSE(Mode::decodeList("{}"));
    EXPECT_FALSE(Mode::decodeList("not json"));
    // An empty array is a valid list without modes, which callers can tell from the missing value
    // for unreadable input.
    EXPECT_EQ(Mode::decodeList("[]")->size(), 0u);
}

// Raw values are matched with their case, so "ParakeetV3" is not parakeetV3.
TEST(Mode, EnumerationsRoundTripTheirRawValues) {
    for (auto v : allTranscriptionModels)
        EXPECT_EQ(transcriptionModelFromRaw(rawValue(v)), v);
    for (auto v : allAIProviders)
        EXPECT_EQ(aiProviderFromRaw(rawValue(v)), v);
    for (auto v : allModelTiers)
        EXPECT_EQ(modelTierFromRaw(rawValue(v)), v);
    EXPECT_EQ(transcriptionModelFromRaw(u"ParakeetV3"), std::nullopt);
    EXPECT_TRUE(hasTiers(AIProvider::openAI));
    EXPECT_FALSE(hasTiers(AIProvider::custom));
    // No provider gives no value, while a custom one gives an empty text. Callers must keep the
    // two apart.
    EXPECT_EQ(modelWhenPicked(AIProvider::none), std::nullopt);
    EXPECT_EQ(modelWhenPicked(AIProvider::custom), QString());
}

// The first entry stands for detection and has no code. The lookup falls back to it for a missing
// or unknown code, so "xx" gives "Auto-detect" and not an error.
TEST(DictationLanguage, ListAndLookup) {
    const auto& all = DictationLanguage::all();
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all.front().name, "Auto-detect");
    EXPECT_FALSE(all.front().code);
    EXPECT_EQ(all[2].name, "English");
    EXPECT_EQ(all.back().code, "mt");
    EXPECT_EQ(DictationLanguage::named(QString("en")).name, "English");
    EXPECT_EQ(DictationLanguage::named(std::nullopt).name, "Auto-detect");
    EXPECT_EQ(DictationLanguage::named(QString("xx")).name, "Auto-detect");
}
