#pragma once

#include "Models/AppModeRule.h"
#include "Models/HUDPosition.h"
#include "Models/HUDStyle.h"
#include "Models/Mode.h"
#include "Models/ShortcutBehaviour.h"
#include "Models/Snippet.h"
#include "Models/Trigger.h"
#include "Models/WordReplacement.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace kelvo {

class SpellChecker;
class UserDefaults;

// Every user setting and user-owned list (modes, dictionary fixes, snippets, per-app rules),
// written through to the key-value store on each assignment. Construction reads every key once,
// falls back to defaults for anything missing or unreadable, migrates stored modes to the current
// built-ins and seeds the mode-cycling shortcut once.
//
// Each setter writes its key even when the value is unchanged, and emits its change signal only
// when the value really changed. Main thread only.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    // Current version of the stored modes list; stores below it are migrated at construction.
    static constexpr qint64 modesSchemaVersion = 5;

    explicit SettingsStore(UserDefaults& defaults, QObject* parent = nullptr);

    UserDefaults& defaults() const { return m_defaults; }

    const std::vector<Mode>& modes() const { return m_modes; }
    void setModes(std::vector<Mode> modes);
    QUuid selectedModeID() const { return m_selectedModeID; }
    // Not checked against the list; use selectMode() to choose an existing mode.
    void setSelectedModeID(const QUuid& id);
    bool restoreClipboard() const { return m_restoreClipboard; }
    void setRestoreClipboard(bool on);
    bool playFeedbackSound() const { return m_playFeedbackSound; }
    void setPlayFeedbackSound(bool on);
    HUDStyle hudStyle() const { return m_hudStyle; }
    void setHudStyle(HUDStyle style);
    HUDPosition hudPosition() const { return m_hudPosition; }
    void setHudPosition(HUDPosition position);
    bool keepHistory() const { return m_keepHistory; }
    void setKeepHistory(bool on);
    bool hasOnboarded() const { return m_hasOnboarded; }
    void setHasOnboarded(bool on);
    qint64 lifetimeDictations() const { return m_lifetimeDictations; }
    void setLifetimeDictations(qint64 count);
    qint64 lifetimeWords() const { return m_lifetimeWords; }
    void setLifetimeWords(qint64 count);
    bool showDockIcon() const { return m_showDockIcon; }
    void setShowDockIcon(bool on);
    const std::vector<AppModeRule>& appModeRules() const { return m_appModeRules; }
    void setAppModeRules(std::vector<AppModeRule> rules);
    // Kept equal to NetworkPolicy::airgap().
    bool airgapMode() const { return m_airgapMode; }
    void setAirgapMode(bool on);
    // Whisper encodes a dictation shorter than 30 s on the audio it holds only (on by default); off,
    // it encodes the whole 30 s window as the model was trained.
    bool whisperFastShortClips() const { return m_whisperFastShortClips; }
    void setWhisperFastShortClips(bool on);
    // The longest a recording runs, in minutes (1…120, default 10): however it was started, it
    // then stops by itself and is transcribed, so a start the user did not notice cannot listen on.
    int maxRecordingMinutes() const { return m_maxRecordingMinutes; }
    void setMaxRecordingMinutes(int minutes);
    const QStringList& spokenLanguages() const { return m_spokenLanguages; }
    void setSpokenLanguages(const QStringList& codes);
    const QString& customEndpointURL() const { return m_customEndpointURL; }
    void setCustomEndpointURL(const QString& url);
    // The plain-http custom endpoint ("host:port", NetworkAddress::origin) the user allowed the
    // custom key to be sent to unencrypted; empty: none. Any other such address gets no key.
    const QString& customKeyInTheClearFor() const { return m_customKeyInTheClearFor; }
    void setCustomKeyInTheClearFor(const QString& origin);
    // The user's own speech server: its base address as typed and the model name it is asked for.
    // Keys of their own; the server's key lives in the key store.
    const QString& speechServerURL() const { return m_speechServerURL; }
    void setSpeechServerURL(const QString& url);
    const QString& speechServerModel() const { return m_speechServerModel; }
    void setSpeechServerModel(const QString& model);
    const Trigger& trigger() const { return m_trigger; }
    void setTrigger(const Trigger& trigger);
    // Whether a dictation shortcut is stored (and decodes): one the user recorded, or the default
    // a first run chose. Without one the default Alt+Space applies.
    bool hasStoredTrigger() const;
    // Toggle, hold to talk or both (the default). Stored under a key of its own that older versions
    // do not read; an unknown stored value reads as the default.
    ShortcutBehaviour shortcutBehaviour() const { return m_shortcutBehaviour; }
    void setShortcutBehaviour(ShortcutBehaviour behaviour);
    // Absent: mode cycling switched off (the stored key is removed).
    const std::optional<Trigger>& cycleModeTrigger() const { return m_cycleModeTrigger; }
    void setCycleModeTrigger(const std::optional<Trigger>& trigger);
    const std::vector<WordReplacement>& wordReplacements() const { return m_wordReplacements; }
    void setWordReplacements(std::vector<WordReplacement> replacements);
    const std::vector<Snippet>& snippets() const { return m_snippets; }
    void setSnippets(std::vector<Snippet> snippets);

    // The mode named by selectedModeID, else the first mode.
    Mode selectedMode() const;
    // Selects the mode with this id; does nothing when no mode has it.
    void selectMode(const QUuid& id);
    // Replaces the first mode with the same id in place, or appends the mode.
    void upsert(const Mode& mode);
    // Removes every mode with this id, unless that would leave no mode; re-selects the first mode
    // when the active one was removed.
    void deleteMode(const QUuid& id);
    // Adds one dictation and max(words, 0) words to the lifetime counters.
    void recordDictation(qint64 words);
    void addSnippet();
    void deleteSnippet(const QUuid& id);
    void deleteReplacement(const QUuid& id);

    // Dictionary matching (replacements, snippets, fuzzy pass, learning) is implemented in its own
    // source file by the text-processing layer and declared below this line.

    // Every dictionary fix applied case-insensitively (longest `from` first), then, with `fuzzy`,
    // misspelled words snapped onto fix targets that sound and look alike. Reads the list once.
    QString applyReplacements(const QString& text, bool fuzzy) const;
    // Every snippet trigger replaced case-insensitively by its expansion.
    QString applySnippets(const QString& text) const;
    // Appends the fix `from` -> `to` unless either is blank, they differ only in case, `from` is a
    // real English word, or a fix from it exists; writes the list when it appends.
    void learnReplacement(const QString& from, const QString& to);
    // Appends a fix from the term to itself (a fuzzy target and known term) unless the term is
    // blank or a fix from it exists; writes the list when it appends.
    void addDictionaryTerm(const QString& term);
    // The English spell checker of the fuzzy pass and of learning. Without one set, the system's
    // Hunspell en_US dictionary is opened on first use; if that fails the fuzzy pass is skipped and
    // nothing is learned (a warning is logged once).
    void setSpellChecker(std::shared_ptr<const SpellChecker> checker);
    // That spell checker, opened on first use; null when no English dictionary could be opened.
    const SpellChecker* spellChecker() const;

signals:
    void modesChanged();
    void selectedModeIDChanged();
    void restoreClipboardChanged();
    void playFeedbackSoundChanged();
    void hudStyleChanged();
    void hudPositionChanged();
    void keepHistoryChanged();
    void hasOnboardedChanged();
    void lifetimeDictationsChanged();
    void lifetimeWordsChanged();
    void showDockIconChanged();
    void appModeRulesChanged();
    void airgapModeChanged();
    void whisperFastShortClipsChanged();
    void maxRecordingMinutesChanged();
    void spokenLanguagesChanged();
    void customEndpointURLChanged();
    void customKeyInTheClearForChanged();
    void speechServerURLChanged();
    void speechServerModelChanged();
    void triggerChanged();
    void shortcutBehaviourChanged();
    void cycleModeTriggerChanged();
    void wordReplacementsChanged();
    void snippetsChanged();

private:
    void load();
    void persistModes();
    void persistReplacements();
    void persistSnippets();
    void persistAppModeRules();

    UserDefaults& m_defaults;
    std::vector<Mode> m_modes;
    QUuid m_selectedModeID;
    bool m_restoreClipboard = true;
    bool m_playFeedbackSound = true;
    HUDStyle m_hudStyle = HUDStyle::compact;
    HUDPosition m_hudPosition = HUDPosition::top;
    bool m_keepHistory = true;
    bool m_hasOnboarded = false;
    qint64 m_lifetimeDictations = 0;
    qint64 m_lifetimeWords = 0;
    bool m_showDockIcon = true;
    std::vector<AppModeRule> m_appModeRules;
    bool m_airgapMode = false;
    bool m_whisperFastShortClips = true;
    int m_maxRecordingMinutes = 10;
    QStringList m_spokenLanguages;
    QString m_customEndpointURL;
    QString m_customKeyInTheClearFor;
    QString m_speechServerURL;
    QString m_speechServerModel;
    Trigger m_trigger = Trigger::defaultDictation();
    ShortcutBehaviour m_shortcutBehaviour = ShortcutBehaviour::both;
    std::optional<Trigger> m_cycleModeTrigger;
    std::vector<WordReplacement> m_wordReplacements;
    std::vector<Snippet> m_snippets;

    mutable std::shared_ptr<const SpellChecker> m_spellChecker;
    mutable bool m_spellCheckerOpened = false;
};

} // namespace kelvo
