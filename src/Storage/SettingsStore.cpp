/*
 * Holds the user's settings in memory and mirrors them to a UserDefaults store. The constructor
 * runs load(), which fills each member from the store or a default, migrates the list of modes and
 * seeds the cycle shortcut once. After that, changes go through the setters: they update the
 * member, write the store and emit a signal only when the value differs. The operations on modes,
 * snippets and replacements edit a copy of the list and hand it to the matching setter, so storing
 * and signalling happen in one place.
 */
#include "Storage/SettingsStore.h"

#include "Models/JsonList.h"
#include "Models/NetworkPolicy.h"
#include "Models/UuidText.h"
#include "Storage/UserDefaults.h"

#include <algorithm>
#include <limits>
#include <set>

namespace kelvo {

namespace {

// These strings are the names under which values are stored. Changing one makes the stored value
// invisible, and load() would fall back to the default.
const QString kModesSchemaVersion = QStringLiteral("modesSchemaVersion");
const QString kModes = QStringLiteral("modes");
const QString kSelectedModeID = QStringLiteral("selectedModeID");
const QString kRestoreClipboard = QStringLiteral("restoreClipboard");
const QString kPlayFeedbackSound = QStringLiteral("playFeedbackSound");
const QString kHudStyle = QStringLiteral("hudStyle");
const QString kShowLivePreview = QStringLiteral("showLivePreview");
const QString kHudPosition = QStringLiteral("hudPosition");
const QString kKeepHistory = QStringLiteral("keepHistory");
const QString kHasOnboarded = QStringLiteral("hasOnboarded");
const QString kLifetimeDictations = QStringLiteral("lifetimeDictations");
const QString kLifetimeWords = QStringLiteral("lifetimeWords");
const QString kShowDockIcon = QStringLiteral("showDockIcon");
const QString kAppModeRules = QStringLiteral("appModeRules");
const QString kAirgapMode = QStringLiteral("airgapMode");
const QString kWhisperFastShortClips = QStringLiteral("whisperFastShortClips");
const QString kMaxRecordingMinutes = QStringLiteral("maxRecordingMinutes");
// load() and setMaxRecordingMinutes() treat values outside 1 to 120 differently: a stored 500 is
// dismissed and becomes 10, while a 500 passed to the setter is clamped to 120.
constexpr int kMaxRecordingMinutesDefault = 10;
constexpr int kMaxRecordingMinutesLowest = 1;
constexpr int kMaxRecordingMinutesHighest = 120;
const QString kTrigger = QStringLiteral("trigger");
const QString kShortcutBehaviour = QStringLiteral("shortcutBehaviour");
const QString kCycleTriggerInit = QStringLiteral("cycleTriggerInitV1");
const QString kCycleModeTrigger = QStringLiteral("cycleModeTrigger");
const QString kSpokenLanguages = QStringLiteral("spokenLanguages");
const QString kCustomEndpointURL = QStringLiteral("customEndpointURL");
const QString kCustomKeyInTheClearFor = QStringLiteral("customKeyInTheClearFor");
const QString kSpeechServerURL = QStringLiteral("speechServerURL");
const QString kSpeechServerModel = QStringLiteral("speechServerModel");
const QString kWordReplacements = QStringLiteral("wordReplacements");
const QString kSnippets = QStringLiteral("snippets");

// A missing value and bytes that do not decode both give an empty list. The undecodable bytes stay
// in the store until the matching setter writes over them.
template <class T>
std::vector<T> decodeListOrEmpty(const UserDefaults& defaults, const QString& key) {
    const auto bytes = defaults.dataValue(key);
    if (!bytes)
        return {};
    return JsonList::decode<T>(*bytes).value_or(std::vector<T>());
}

// Nothing means either no stored value or one that does not parse. Each caller decides what that
// stands for: a default, "switched off" or "not stored".
std::optional<Trigger> decodeTrigger(const UserDefaults& defaults, const QString& key) {
    const auto bytes = defaults.dataValue(key);
    if (!bytes)
        return std::nullopt;
    return Trigger::fromJsonBytes(*bytes);
}

// A stored mode that is a copy of a built-in: same id, or the first built-in with the same name
// has the same engine, provider, prompt and command flag (other fields such as the model may
// differ). Such copies are replaced by the current built-in definitions.
bool isStaleBuiltinCopy(const Mode& mode, const std::set<QUuid>& builtinIDs) {
    // A matching id settles it at once, even if the user has changed the mode's name or prompt;
    // the built-in definition then takes its place.
    if (builtinIDs.count(mode.id))
        return true;
    const auto& builtins = Mode::builtins();
    const auto same =
        std::find_if(builtins.begin(), builtins.end(), [&](const Mode& b) { return b.name == mode.name; });
    // A name that no built-in uses marks a mode of the user's own, which is kept.
    if (same == builtins.end())
        return false;
    // All four must match. A mode that shares a built-in's name but has another prompt is
    // therefore kept and appears next to the built-in.
    return same->transcriptionModel == mode.transcriptionModel && same->aiProvider == mode.aiProvider &&
           same->cleanupPrompt == mode.cleanupPrompt && same->commandMode() == mode.commandMode();
}

// Assigns the value and tells whether it differed. The comparison has to come first: after the
// assignment the two would be equal, and `value` has been moved from.
template <class T>
bool replace(T& field, T value) {
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

} // namespace

// Keeps a reference to `defaults`, which must outlive this object. load() sets the members
// directly, so loading emits no change signals.
SettingsStore::SettingsStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {
    load();
}

void SettingsStore::load() {
    UserDefaults& d = m_defaults;

    // 1–2. Modes, migrated from any schema below the current one.
    const qint64 version = d.integerValue(kModesSchemaVersion).value_or(0);
    // Undecodable bytes and an empty list look the same from here on: `decoded` is empty and the
    // built-ins are used.
    const auto storedModes = d.dataValue(kModes);
    std::vector<Mode> decoded;
    if (storedModes)
        decoded = Mode::decodeList(*storedModes).value_or(std::vector<Mode>());
    if (version >= modesSchemaVersion) {
        // m_modes must not be empty, because the front() calls below and in selectedMode() depend
        // on it. This is why an empty list is replaced by the built-ins.
        m_modes = decoded.empty() ? Mode::builtins() : std::move(decoded);
    } else {
        std::set<QUuid> builtinIDs;
        for (const Mode& b : Mode::builtins())
            builtinIDs.insert(b.id);
        // In a migration the current built-ins come first, followed by the user's own modes in
        // their stored order. A store without a version counts as 0 and also lands here; with no
        // stored modes, the result is just the built-ins.
        m_modes = Mode::builtins();
        for (Mode& mode : decoded) {
            if (!isStaleBuiltinCopy(mode, builtinIDs))
                m_modes.push_back(std::move(mode));
        }
    }

    // 3. Selected mode; the fallback to the first mode is not written back.
    m_selectedModeID = m_modes.front().id;
    // The stored id is taken only if it parses and names a mode in the list just built. A
    // migration can drop the selected mode, and then the first mode is used.
    if (const auto text = d.stringValue(kSelectedModeID)) {
        if (const auto id = UuidText::parse(*text)) {
            if (std::any_of(m_modes.begin(), m_modes.end(), [&](const Mode& m) { return m.id == *id; }))
                m_selectedModeID = *id;
        }
    }

    // 4–7. Plain values.
    m_restoreClipboard = d.boolValue(kRestoreClipboard).value_or(true);
    m_playFeedbackSound = d.boolValue(kPlayFeedbackSound).value_or(true);
    std::optional<HUDStyle> style;
    // A missing or unknown style leaves `style` empty, and showLivePreview decides instead: true
    // gives the full style, false or missing the compact one.
    if (const auto raw = d.stringValue(kHudStyle))
        style = hudStyleFromRaw(*raw);
    m_hudStyle =
        style ? *style : (d.boolValue(kShowLivePreview).value_or(false) ? HUDStyle::full : HUDStyle::compact);
    // Only the exact text "bottom" selects the bottom; a missing or unknown value gives the top.
    m_hudPosition =
        d.stringValue(kHudPosition) == QStringLiteral("bottom") ? HUDPosition::bottom : HUDPosition::top;
    m_keepHistory = d.boolValue(kKeepHistory).value_or(true);
    m_hasOnboarded = d.boolValue(kHasOnboarded).value_or(false);
    m_lifetimeDictations = d.integerValue(kLifetimeDictations).value_or(0);
    m_lifetimeWords = d.integerValue(kLifetimeWords).value_or(0);
    m_showDockIcon = d.boolValue(kShowDockIcon).value_or(true);

    // 8–10.
    m_appModeRules = decodeListOrEmpty<AppModeRule>(d, kAppModeRules);
    m_airgapMode = d.boolValue(kAirgapMode).value_or(false);
    m_whisperFastShortClips = d.boolValue(kWhisperFastShortClips).value_or(true);
    {
        // The range is checked on the 64-bit value before it is narrowed to int. Narrowed first,
        // 4294967301 would turn into 5 and pass as valid.
        const std::optional<qint64> minutes = d.integerValue(kMaxRecordingMinutes);
        m_maxRecordingMinutes =
            minutes && *minutes >= kMaxRecordingMinutesLowest && *minutes <= kMaxRecordingMinutesHighest
                ? int(*minutes)
                : kMaxRecordingMinutesDefault;
    }
    // NetworkPolicy keeps its own flag, so the loaded value has to be passed on here;
    // setAirgapMode() does the same for later changes.
    NetworkPolicy::setAirgap(m_airgapMode);
    m_trigger = decodeTrigger(d, kTrigger).value_or(Trigger::defaultDictation());
    // An unknown stored text becomes `both`. With nothing stored, the member keeps the value it
    // was initialised with.
    if (const auto raw = d.stringValue(kShortcutBehaviour))
        m_shortcutBehaviour = shortcutBehaviourFromRaw(*raw).value_or(ShortcutBehaviour::both);

    // 11. The cycle shortcut is seeded once; a user who switched it off keeps it off.
    if (!d.boolValue(kCycleTriggerInit).value_or(false)) {
        // The shortcut is stored before the flag. If the program stops between the two writes, the
        // next load simply seeds it again, whereas the reverse order could leave the flag set with
        // no shortcut.
        m_cycleModeTrigger = Trigger::defaultCycle();
        d.setData(kCycleModeTrigger, m_cycleModeTrigger->toJsonBytes());
        d.setBool(kCycleTriggerInit, true);
    } else {
        // Once seeded, a missing value means the shortcut is off, so no default is filled in here.
        m_cycleModeTrigger = decodeTrigger(d, kCycleModeTrigger);
    }

    // 12–13.
    m_spokenLanguages = d.stringArrayValue(kSpokenLanguages).value_or(QStringList());
    m_customEndpointURL = d.stringValue(kCustomEndpointURL).value_or(QString());
    m_customKeyInTheClearFor = d.stringValue(kCustomKeyInTheClearFor).value_or(QString());
    m_speechServerURL = d.stringValue(kSpeechServerURL).value_or(QString());
    m_speechServerModel = d.stringValue(kSpeechServerModel).value_or(QString());
    m_wordReplacements = decodeListOrEmpty<WordReplacement>(d, kWordReplacements);
    m_snippets = decodeListOrEmpty<Snippet>(d, kSnippets);

    // 14. A current store keeps its modes bytes as they are, even when they did not decode.
    if (version >= modesSchemaVersion && d.contains(kModes))
        return;
    // Reached after a migration, or when a current store has no modes at all. The modes are
    // written before the version number, so an interruption between the two makes the next load
    // repeat the migration instead of skipping it.
    persistModes();
    d.setInteger(kModesSchemaVersion, modesSchemaVersion);
}

void SettingsStore::persistModes() {
    m_defaults.setData(kModes, Mode::encodeList(m_modes));
}

void SettingsStore::persistReplacements() {
    m_defaults.setData(kWordReplacements, JsonList::encode(m_wordReplacements));
}

void SettingsStore::persistSnippets() {
    m_defaults.setData(kSnippets, JsonList::encode(m_snippets));
}

void SettingsStore::persistAppModeRules() {
    m_defaults.setData(kAppModeRules, JsonList::encode(m_appModeRules));
}

// Writes even when the list is unchanged, because the store may differ from memory, for example
// when load() fell back to the built-ins over bytes it could not decode. The caller must pass at
// least one mode, as selectedMode() falls back to the first.
void SettingsStore::setModes(std::vector<Mode> modes) {
    const bool changed = replace(m_modes, std::move(modes));
    persistModes();
    if (changed)
        emit modesChanged();
}

// Does not check that the id belongs to a mode; selectMode() does. With an unknown id,
// selectedMode() returns the first mode.
void SettingsStore::setSelectedModeID(const QUuid& id) {
    const bool changed = replace(m_selectedModeID, id);
    m_defaults.setString(kSelectedModeID, UuidText::format(id));
    if (changed)
        emit selectedModeIDChanged();
}

// As in the other setters, member and store are updated before the signal goes out, so a connected
// slot already reads the new value from both.
void SettingsStore::setRestoreClipboard(bool on) {
    const bool changed = replace(m_restoreClipboard, on);
    m_defaults.setBool(kRestoreClipboard, on);
    if (changed)
        emit restoreClipboardChanged();
}

void SettingsStore::setPlayFeedbackSound(bool on) {
    const bool changed = replace(m_playFeedbackSound, on);
    m_defaults.setBool(kPlayFeedbackSound, on);
    if (changed)
        emit playFeedbackSoundChanged();
}

// The write also matters when the style is unchanged: a compact style that load() derived from
// showLivePreview becomes a stored hudStyle, and later loads no longer consult the other setting.
void SettingsStore::setHudStyle(HUDStyle style) {
    const bool changed = replace(m_hudStyle, style);
    m_defaults.setString(kHudStyle, rawValue(style));
    if (changed)
        emit hudStyleChanged();
}

void SettingsStore::setHudPosition(HUDPosition position) {
    const bool changed = replace(m_hudPosition, position);
    m_defaults.setString(kHudPosition, rawValue(position));
    if (changed)
        emit hudPositionChanged();
}

void SettingsStore::setShortcutBehaviour(ShortcutBehaviour behaviour) {
    const bool changed = replace(m_shortcutBehaviour, behaviour);
    m_defaults.setString(kShortcutBehaviour, rawValue(behaviour));
    if (changed)
        emit shortcutBehaviourChanged();
}

void SettingsStore::setKeepHistory(bool on) {
    const bool changed = replace(m_keepHistory, on);
    m_defaults.setBool(kKeepHistory, on);
    if (changed)
        emit keepHistoryChanged();
}

void SettingsStore::setHasOnboarded(bool on) {
    const bool changed = replace(m_hasOnboarded, on);
    m_defaults.setBool(kHasOnboarded, on);
    if (changed)
        emit hasOnboardedChanged();
}

void SettingsStore::setLifetimeDictations(qint64 count) {
    const bool changed = replace(m_lifetimeDictations, count);
    m_defaults.setInteger(kLifetimeDictations, count);
    if (changed)
        emit lifetimeDictationsChanged();
}

void SettingsStore::setLifetimeWords(qint64 count) {
    const bool changed = replace(m_lifetimeWords, count);
    m_defaults.setInteger(kLifetimeWords, count);
    if (changed)
        emit lifetimeWordsChanged();
}

void SettingsStore::setShowDockIcon(bool on) {
    const bool changed = replace(m_showDockIcon, on);
    m_defaults.setBool(kShowDockIcon, on);
    if (changed)
        emit showDockIconChanged();
}

void SettingsStore::setAppModeRules(std::vector<AppModeRule> rules) {
    const bool changed = replace(m_appModeRules, std::move(rules));
    persistAppModeRules();
    if (changed)
        emit appModeRulesChanged();
}

void SettingsStore::setAirgapMode(bool on) {
    const bool changed = replace(m_airgapMode, on);
    m_defaults.setBool(kAirgapMode, on);
    // The policy is switched before the signal, so slots that react to it already run under the
    // new rule.
    NetworkPolicy::setAirgap(on);
    if (changed)
        emit airgapModeChanged();
}

void SettingsStore::setWhisperFastShortClips(bool on) {
    // Unlike most setters here, this one skips the write as well as the signal when nothing
    // changes.
    if (!replace(m_whisperFastShortClips, on))
        return;
    m_defaults.setBool(kWhisperFastShortClips, on);
    emit whisperFastShortClipsChanged();
}

void SettingsStore::setMaxRecordingMinutes(int minutes) {
    // Clamping comes before the comparison, so 0 becomes 1 and 500 becomes 120. If the limit is
    // already 120, passing 500 changes nothing and emits no signal.
    minutes = std::clamp(minutes, kMaxRecordingMinutesLowest, kMaxRecordingMinutesHighest);
    if (!replace(m_maxRecordingMinutes, minutes))
        return;
    m_defaults.setInteger(kMaxRecordingMinutes, minutes);
    emit maxRecordingMinutesChanged();
}

void SettingsStore::setSpokenLanguages(const QStringList& codes) {
    const bool changed = replace(m_spokenLanguages, codes);
    m_defaults.setStringArray(kSpokenLanguages, codes);
    if (changed)
        emit spokenLanguagesChanged();
}

void SettingsStore::setCustomEndpointURL(const QString& url) {
    const bool changed = replace(m_customEndpointURL, url);
    m_defaults.setString(kCustomEndpointURL, url);
    if (changed)
        emit customEndpointURLChanged();
}

void SettingsStore::setCustomKeyInTheClearFor(const QString& origin) {
    // An unchanged value returns before the store is touched.
    if (!replace(m_customKeyInTheClearFor, origin))
        return;
    m_defaults.setString(kCustomKeyInTheClearFor, origin);
    emit customKeyInTheClearForChanged();
}

void SettingsStore::setSpeechServerURL(const QString& url) {
    const bool changed = replace(m_speechServerURL, url);
    m_defaults.setString(kSpeechServerURL, url);
    if (changed)
        emit speechServerURLChanged();
}

void SettingsStore::setSpeechServerModel(const QString& model) {
    const bool changed = replace(m_speechServerModel, model);
    m_defaults.setString(kSpeechServerModel, model);
    if (changed)
        emit speechServerModelChanged();
}

void SettingsStore::setTrigger(const Trigger& trigger) {
    const bool changed = replace(m_trigger, trigger);
    m_defaults.setData(kTrigger, trigger.toJsonBytes());
    if (changed)
        emit triggerChanged();
}

// Looks in the store rather than at m_trigger, which holds the default shortcut when none is
// stored and so cannot answer this. Stored bytes that do not parse count as no trigger.
bool SettingsStore::hasStoredTrigger() const {
    return decodeTrigger(m_defaults, kTrigger).has_value();
}

// An empty optional switches the shortcut off by removing its value. The seeding flag stays set,
// so the next load finds nothing and leaves it off instead of restoring the default.
void SettingsStore::setCycleModeTrigger(const std::optional<Trigger>& trigger) {
    const bool changed = replace(m_cycleModeTrigger, trigger);
    if (trigger)
        m_defaults.setData(kCycleModeTrigger, trigger->toJsonBytes());
    else
        m_defaults.remove(kCycleModeTrigger);
    if (changed)
        emit cycleModeTriggerChanged();
}

void SettingsStore::setWordReplacements(std::vector<WordReplacement> replacements) {
    const bool changed = replace(m_wordReplacements, std::move(replacements));
    persistReplacements();
    if (changed)
        emit wordReplacementsChanged();
}

void SettingsStore::setSnippets(std::vector<Snippet> snippets) {
    const bool changed = replace(m_snippets, std::move(snippets));
    persistSnippets();
    if (changed)
        emit snippetsChanged();
}

// Returns a copy, so later changes to the list do not affect it. If the selected id is not in the
// list, the first mode stands in; the list must not be empty.
Mode SettingsStore::selectedMode() const {
    const auto it =
        std::find_if(m_modes.begin(), m_modes.end(), [&](const Mode& m) { return m.id == m_selectedModeID; });
    return it != m_modes.end() ? *it : m_modes.front();
}

// An id that names no mode is ignored, and the current selection stays.
void SettingsStore::selectMode(const QUuid& id) {
    if (std::any_of(m_modes.begin(), m_modes.end(), [&](const Mode& m) { return m.id == id; }))
        setSelectedModeID(id);
}

void SettingsStore::upsert(const Mode& mode) {
    // Edits a copy because setModes() compares the new list with m_modes; changing the member
    // directly would hide the difference and suppress the signal.
    std::vector<Mode> modes = m_modes;
    const auto it = std::find_if(modes.begin(), modes.end(), [&](const Mode& m) { return m.id == mode.id; });
    // A known id is replaced in place and keeps its position; a new one goes to the end. If the id
    // occurs more than once, only the first is replaced.
    if (it != modes.end())
        *it = mode;
    else
        modes.push_back(mode);
    setModes(std::move(modes));
}

// Refuses to delete the last mode, which keeps the list usable for selectedMode(). An unknown id
// removes nothing and emits no signal.
void SettingsStore::deleteMode(const QUuid& id) {
    if (m_modes.size() < 2)
        return;
    std::vector<Mode> modes = m_modes;
    // Removes each mode with this id. With two modes that share it, the size check above passes
    // but the copy ends up empty, and the test below then leaves the list as it was.
    std::erase_if(modes, [&](const Mode& m) { return m.id == id; });
    // A list holding the id more than once must still keep one mode.
    if (modes.empty())
        return;
    setModes(std::move(modes));
    // Comes after setModes() so that front() is taken from the shortened list. Slots of
    // modesChanged() still see the deleted id as selected, but selectedMode() already gives them
    // the first mode, the same one that is selected here.
    if (m_selectedModeID == id)
        setSelectedModeID(m_modes.front().id);
}

void SettingsStore::recordDictation(qint64 words) {
    // The counters saturate instead of overflowing (a hand-edited store may hold any value).
    const auto add = [](qint64 a, qint64 b) {
        qint64 sum = 0;
        // The builtin returns true on overflow. Answering with the maximum is right only because
        // `b` is never negative here, so the sum can overflow only upwards: the maximum plus 1
        // stays the maximum.
        return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
    };
    setLifetimeDictations(add(m_lifetimeDictations, 1));
    // A negative word count adds 0, so the total never shrinks, while the dictation itself is
    // still counted.
    setLifetimeWords(add(m_lifetimeWords, std::max<qint64>(words, 0)));
}

void SettingsStore::addSnippet() {
    std::vector<Snippet> snippets = m_snippets;
    // Appends a default-constructed snippet at the end, to be filled in through a later
    // setSnippets().
    snippets.push_back(Snippet());
    setSnippets(std::move(snippets));
}

// An unknown id leaves the list equal to the old one: setSnippets() stores it again but emits
// nothing.
void SettingsStore::deleteSnippet(const QUuid& id) {
    std::vector<Snippet> snippets = m_snippets;
    std::erase_if(snippets, [&](const Snippet& s) { return s.id == id; });
    setSnippets(std::move(snippets));
}

// Follows the same path as deleteSnippet(): filter a copy by id, then let the setter store it and
// signal a real change.
void SettingsStore::deleteReplacement(const QUuid& id) {
    std::vector<WordReplacement> replacements = m_wordReplacements;
    std::erase_if(replacements, [&](const WordReplacement& r) { return r.id == id; });
    setWordReplacements(std::move(replacements));
}

} // namespace kelvo
