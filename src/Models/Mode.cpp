/*
 * Supplies the built-in modes, derives display and lookup values from a mode's fields, and
 * converts modes to and from JSON. The list functions go through JsonList, which calls toJson() or
 * fromJson() for each element, so those two must agree on key names and on which fields may be
 * absent. Optional fields keep their absent state through storage, comparison and hashing, while
 * the flag accessors read absent as false. The built-in list is created on first use and then
 * shared for the rest of the process.
 */
#include "Models/Mode.h"

#include "Models/JsonFields.h"
#include "Models/JsonList.h"
#include "Models/UuidText.h"

#include <QHashFunctions>

namespace kelvo {

namespace {

const QString kSeparator = QStringLiteral("  \u00B7  ");

// Dereferences the parse result without a test, so the text must be a well-formed id; it is called
// only with the literals below.
QUuid fixedID(const char* text) {
    return *UuidText::parse(QString::fromLatin1(text));
}

std::vector<Mode> makeBuiltins() {
    Mode asSpoken;
    // Each built-in sets its id explicitly, since a default Mode gets a random one and the
    // built-ins would otherwise change identity on every start.
    asSpoken.id = Mode::asSpokenID();
    asSpoken.name = QStringLiteral("As spoken");
    asSpoken.transcriptionModel = TranscriptionModel::parakeetV3;
    asSpoken.aiProvider = AIProvider::none;
    asSpoken.autoInsert = true;
    asSpoken.isCommand = false;
    asSpoken.pressReturnAfterInsert = false;
    asSpoken.autoTone = false;
    asSpoken.removeFillers = true;
    asSpoken.tidyText = true;

    Mode polished;
    polished.id = Mode::polishedID();
    polished.name = QStringLiteral("Polished");
    polished.transcriptionModel = TranscriptionModel::parakeetV3;
    polished.aiProvider = AIProvider::anthropic;
    // This is the same text modelID() returns for the max tier of Anthropic, so chosenTier()
    // reports max. Changing it in only one place leaves this mode without a chosen tier.
    polished.aiModel = QStringLiteral("claude-opus-4-8");
    polished.cleanupPrompt = Mode::defaultCleanupPrompt();
    polished.autoInsert = true;
    polished.isCommand = false;
    polished.pressReturnAfterInsert = false;
    polished.autoTone = true;
    // Filler removal is left to the AI here: the default clean-up prompt already asks for it.
    polished.removeFillers = false;
    polished.tidyText = false;

    Mode command;
    command.id = Mode::commandID();
    command.name = QStringLiteral("Command");
    command.transcriptionModel = TranscriptionModel::parakeetV3;
    command.aiProvider = AIProvider::anthropic;
    command.aiModel = QStringLiteral("claude-opus-4-8");
    command.autoInsert = true;
    command.isCommand = true;
    command.pressReturnAfterInsert = false;
    // The flags are written as explicit false rather than left absent. Both read the same through
    // the accessors, but they compare, hash and serialize differently.
    command.autoTone = false;
    command.removeFillers = false;
    command.tidyText = false;

    return {asSpoken, polished, command};
}

} // namespace

QUuid Mode::asSpokenID() {
    static const QUuid id = fixedID("00000000-0000-0000-0000-0000000000A1");
    return id;
}

QUuid Mode::polishedID() {
    static const QUuid id = fixedID("00000000-0000-0000-0000-0000000000A2");
    return id;
}

QUuid Mode::commandID() {
    static const QUuid id = fixedID("00000000-0000-0000-0000-0000000000A3");
    return id;
}

QString Mode::defaultCleanupPrompt() {
    return QStringLiteral(
        "You clean up dictated text. Fix punctuation, capitalization, and obvious speech-to-text errors, and "
        "remove filler words (um, uh, like). Preserve the speaker's exact wording, meaning, and language. "
        "Output ONLY the cleaned text, with no preamble or quotes.");
}

const std::vector<Mode>& Mode::builtins() {
    static const std::vector<Mode> modes = makeBuiltins();
    return modes;
}

QString Mode::summary() const {
    // Command mode is tested first, so its summary never mentions the speech engine, even when the
    // mode uses the speech server.
    if (commandMode())
        return QStringLiteral("Command") + kSeparator + QStringLiteral("edit selected text with ") +
               summaryName(aiProvider);
    // A mode on the user's speech server does not transcribe on this computer.
    const QString speech =
        usesSpeechServer() ? QStringLiteral("Your speech server") : QStringLiteral("Local speech");
    // For example, a mode with speechServer true and no AI provider reads "Your speech server  ·
    // types as spoken".
    if (aiProvider == AIProvider::none)
        return speech + kSeparator + QStringLiteral("types as spoken");
    return speech + kSeparator + summaryName(aiProvider) + QStringLiteral(" clean-up");
}

std::optional<QString> Mode::translatesTo() const {
    if (!translateTo)
        return std::nullopt;
    // Trimming happens on a copy, so the stored field keeps its spaces: " German " yields
    // "German", and a field of spaces only yields no target.
    const QString trimmed = translateTo->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

TranscriptionModel Mode::onDeviceEngine() const {
    // Only gpt4oTranscribe is replaced; every other value passes through unchanged. Another engine
    // that does not run on this computer would have to be added to this test.
    return transcriptionModel == TranscriptionModel::gpt4oTranscribe ? TranscriptionModel::parakeetV3
                                                                     : transcriptionModel;
}

std::optional<ModelTier> Mode::chosenTier() const {
    // Needed because modelID() returns an empty string for a provider it has no ids for. An empty
    // aiModel would then equal the first tier's id and be reported as fast.
    if (!hasTiers(aiProvider))
        return std::nullopt;
    for (ModelTier tier : allModelTiers) {
        if (modelID(tier, aiProvider) == aiModel)
            return tier;
    }
    // A model id typed by hand, or an empty one on a provider with tiers, matches no tier.
    return std::nullopt;
}

// The key names are the storage format. Renaming a required key makes stored modes fail to decode,
// and renaming an optional one silently drops its value.
QJsonObject Mode::toJson() const {
    QJsonObject o;
    o.insert(QLatin1String("id"), UuidText::format(id));
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("transcriptionModel"), rawValue(transcriptionModel));
    o.insert(QLatin1String("aiProvider"), rawValue(aiProvider));
    o.insert(QLatin1String("aiModel"), aiModel);
    o.insert(QLatin1String("cleanupPrompt"), cleanupPrompt);
    o.insert(QLatin1String("autoInsert"), autoInsert);
    // From here on the test is for presence, not truth: an explicit false is written and comes
    // back as false, while an absent value leaves no key.
    if (languageHint)
        o.insert(QLatin1String("languageHint"), *languageHint);
    if (isCommand)
        o.insert(QLatin1String("isCommand"), *isCommand);
    if (pressReturnAfterInsert)
        o.insert(QLatin1String("pressReturnAfterInsert"), *pressReturnAfterInsert);
    if (autoTone)
        o.insert(QLatin1String("autoTone"), *autoTone);
    if (removeFillers)
        o.insert(QLatin1String("removeFillers"), *removeFillers);
    if (tidyText)
        o.insert(QLatin1String("tidyText"), *tidyText);
    if (translateTo)
        o.insert(QLatin1String("translateTo"), *translateTo);
    if (speechServer)
        o.insert(QLatin1String("speechServer"), *speechServer);
    return o;
}

// Works in stages: required keys, then enumeration texts, then optional keys. A Mode is built only
// after all have passed, so no partly filled value can be returned.
std::optional<Mode> Mode::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = JsonFields::uuid(o, QLatin1StringView("id"));
    const auto name = JsonFields::string(o, QLatin1StringView("name"));
    const auto engineRaw = JsonFields::string(o, QLatin1StringView("transcriptionModel"));
    const auto providerRaw = JsonFields::string(o, QLatin1StringView("aiProvider"));
    const auto aiModel = JsonFields::string(o, QLatin1StringView("aiModel"));
    const auto prompt = JsonFields::string(o, QLatin1StringView("cleanupPrompt"));
    const auto autoInsert = JsonFields::boolean(o, QLatin1StringView("autoInsert"));
    if (!id || !name || !engineRaw || !providerRaw || !aiModel || !prompt || !autoInsert)
        return std::nullopt;
    // The enumerations are parsed separately because a string of the right JSON type may still
    // name no known engine or provider.
    const auto engine = transcriptionModelFromRaw(*engineRaw);
    const auto provider = aiProviderFromRaw(*providerRaw);
    if (!engine || !provider)
        return std::nullopt;

    const auto languageHint = JsonFields::optionalString(o, QLatin1StringView("languageHint"));
    const auto isCommand = JsonFields::optionalBoolean(o, QLatin1StringView("isCommand"));
    const auto pressReturn = JsonFields::optionalBoolean(o, QLatin1StringView("pressReturnAfterInsert"));
    const auto autoTone = JsonFields::optionalBoolean(o, QLatin1StringView("autoTone"));
    const auto removeFillers = JsonFields::optionalBoolean(o, QLatin1StringView("removeFillers"));
    const auto tidyText = JsonFields::optionalBoolean(o, QLatin1StringView("tidyText"));
    const auto translateTo = JsonFields::optionalString(o, QLatin1StringView("translateTo"));
    const auto speechServer = JsonFields::optionalBoolean(o, QLatin1StringView("speechServer"));
    // These tests look at the outer optional, so they catch a wrong type and not an absence:
    // "isCommand": "yes" fails the mode, while a null or missing isCommand passes.
    if (!languageHint || !isCommand || !pressReturn || !autoTone || !removeFillers || !tidyText ||
        !translateTo || !speechServer)
        return std::nullopt;

    Mode mode;
    mode.id = *id;
    mode.name = *name;
    mode.transcriptionModel = *engine;
    mode.aiProvider = *provider;
    mode.aiModel = *aiModel;
    mode.cleanupPrompt = *prompt;
    mode.autoInsert = *autoInsert;
    // Dereferencing removes only the outer optional; the inner one is assigned as it is and may be
    // empty.
    mode.languageHint = *languageHint;
    mode.isCommand = *isCommand;
    mode.pressReturnAfterInsert = *pressReturn;
    mode.autoTone = *autoTone;
    mode.removeFillers = *removeFillers;
    mode.tidyText = *tidyText;
    mode.translateTo = *translateTo;
    mode.speechServer = *speechServer;
    return mode;
}

QByteArray Mode::encodeList(const std::vector<Mode>& modes) {
    return JsonList::encode(modes);
}

std::optional<std::vector<Mode>> Mode::decodeList(const QByteArray& bytes) {
    // An empty JSON array gives an engaged, empty list, which callers can tell apart from the
    // std::nullopt of a failed decode. Ids are not checked for duplicates.
    return JsonList::decode<Mode>(bytes);
}

namespace {

// Absent and present values hash differently, as they compare differently.
size_t hashOptional(const std::optional<bool>& v, size_t seed) {
    // Maps absent to 0, false to 1 and true to 2, giving the three states distinct inputs.
    return ::qHash(v ? (*v ? 2 : 1) : 0, seed);
}

size_t hashOptional(const std::optional<QString>& v, size_t seed) {
    // The altered seed sets a present string, even an empty one, apart from the absent case.
    return v ? ::qHash(*v, seed ^ 0x9e37u) : ::qHash(0, seed);
}

} // namespace

// Covers every field that operator== compares, with each result seeding the next step. Leaving a
// new field out would only cause more collisions, but hashing something that equality ignores
// would break lookups in hashed containers.
size_t qHash(const Mode& m, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, m.id);
    seed = combine(seed, m.name);
    seed = combine(seed, rawValue(m.transcriptionModel));
    seed = combine(seed, rawValue(m.aiProvider));
    seed = combine(seed, m.aiModel);
    seed = combine(seed, m.cleanupPrompt);
    seed = combine(seed, m.autoInsert);
    seed = hashOptional(m.languageHint, seed);
    seed = hashOptional(m.isCommand, seed);
    seed = hashOptional(m.pressReturnAfterInsert, seed);
    seed = hashOptional(m.autoTone, seed);
    seed = hashOptional(m.removeFillers, seed);
    seed = hashOptional(m.tidyText, seed);
    seed = hashOptional(m.translateTo, seed);
    seed = hashOptional(m.speechServer, seed);
    return seed;
}

} // namespace kelvo
