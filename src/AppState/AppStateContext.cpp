// User context around dictation: per-app mode rules, spoken languages, known terms, and the
// recording half of word training.
#include "AppState/AppState.h"
#include "Audio/AudioRecorder.h"
#include "Permissions/PermissionsManager.h"
#include "Storage/SettingsStore.h"

#include <QCollator>
#include <QPointer>

#include <algorithm>

namespace kelvo {

// Apps without a bundle ID are left out because app rules are matched by bundle ID, so a rule
// could not be tied to them.
QList<RunningApplication> AppState::runningRegularApps() const {
    QList<RunningApplication> apps;
    for (const RunningApplication& app : m_services.workspace->runningApplications()) {
        if (app.bundleID.isEmpty() || app.bundleID == ownApplicationID())
            continue;
        RunningApplication entry = app;
        // Done before the sort, so an unnamed app is both shown and ordered by its bundle ID.
        if (entry.name.isEmpty())
            entry.name = entry.bundleID;
        apps.append(entry);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&](const RunningApplication& a, const RunningApplication& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

// Keeps one rule per app: a second call for the same bundle ID returns without touching the
// existing rule or its mode. A new rule starts with the mode selected at this moment.
void AppState::addAppRule(const QString& bundleID, const QString& name) {
    auto rules = m_settings->appModeRules();
    if (std::any_of(rules.begin(), rules.end(), [&](const AppModeRule& r) { return r.bundleID == bundleID; }))
        return;
    AppModeRule rule;
    rule.id = QUuid::createUuid();
    rule.bundleID = bundleID;
    rule.appName = name;
    rule.modeID = m_settings->selectedModeID();
    rules.push_back(rule);
    m_settings->setAppModeRules(rules);
}

void AppState::removeAppRule(const QUuid& ruleID) {
    auto rules = m_settings->appModeRules();
    std::erase_if(rules, [&](const AppModeRule& r) { return r.id == ruleID; });
    m_settings->setAppModeRules(rules);
}

// Works on a copy of the rules and stores the whole list back; an unknown rule ID leaves the
// settings untouched. Whether the mode exists is not checked here but when the rule is applied.
void AppState::setRuleMode(const QUuid& ruleID, const QUuid& modeID) {
    auto rules = m_settings->appModeRules();
    auto it = std::find_if(rules.begin(), rules.end(), [&](const AppModeRule& r) { return r.id == ruleID; });
    if (it == rules.end())
        return;
    it->modeID = modeID;
    m_settings->setAppModeRules(rules);
}

void AppState::handleApplicationActivated(const RunningApplication& application) {
    // While a dictation runs or an error is shown, switching apps never changes the mode.
    if (!m_phase.isIdle())
        return;
    if (application.bundleID.isEmpty() || application.bundleID == ownApplicationID())
        return;
    const auto rules = m_settings->appModeRules();
    auto rule = std::find_if(rules.begin(), rules.end(),
                             [&](const AppModeRule& r) { return r.bundleID == application.bundleID; });
    if (rule == rules.end())
        return;
    const auto& modes = m_settings->modes();
    // A rule can name a mode that is no longer in the list; then the current selection stays as it
    // is.
    if (std::any_of(modes.begin(), modes.end(), [&](const Mode& m) { return m.id == rule->modeID; }))
        m_settings->selectMode(rule->modeID);
}

// The order of the list matters, because word training takes the first entry as its language hint.
// Toggling a language off and on moves it to the end: en, de becomes de and then de, en, which
// makes de the hint.
void AppState::toggleSpokenLanguage(const QString& code) {
    QStringList languages = m_settings->spokenLanguages();
    const qsizetype at = languages.indexOf(code);
    if (at >= 0)
        languages.removeAt(at);
    else
        languages.append(code);
    m_settings->setSpokenLanguages(languages);
}

QStringList AppState::knownTerms() const {
    QStringList terms;
    QStringList seen; // lower-cased forms already taken
    for (const WordReplacement& fix : m_settings->wordReplacements()) {
        if (fix.to.isEmpty())
            continue;
        // Duplicates are found without regard to case and the first spelling wins, so fixes to
        // “Qt” and then “QT” yield only “Qt”.
        const QString folded = fix.to.toLower();
        if (seen.contains(folded))
            continue;
        seen.append(folded);
        terms.append(fix.to);
    }
    return terms;
}

// ---------------------------------------------------------------------------------------------
// Word training

bool AppState::trainerStartRecording() {
    // Only a running dictation (or the setup check's recording) stands in the way; an error still
    // on show does not.
    if (m_phase.isBusy() || m_isTrainingRecording || m_isCheckRecording || !microphoneAuthorized())
        return false;
    const auto started = m_recorder->start(false);
    if (!started) {
        setLastError(started.error);
        return false;
    }
    setTrainingRecording(true);
    return true;
}

// Recorder and flag are released before the engine is awaited, so the microphone is not held while
// it works. Nothing of this object is touched after the suspension. An empty string stands for no
// recording, no samples and an engine failure alike.
QCoro::Task<QString> AppState::trainerStopAndCapture() {
    if (!m_isTrainingRecording)
        co_return QString();
    m_recorder->stop();
    setTrainingRecording(false);
    std::vector<float> samples = m_recorder->takeSamples();
    if (samples.empty())
        co_return QString();
    const QStringList languages = m_settings->spokenLanguages();
    const std::optional<QString> hint =
        languages.isEmpty() ? std::nullopt : std::optional<QString>(languages.front());
    const TextResult heard = co_await m_services.parakeet->transcribe(std::move(samples), hint);
    co_return heard.ok() ? heard.text() : QString();
}

void AppState::trainerCancel() {
    if (!m_isTrainingRecording)
        return;
    // The recorder is stopped before its samples are taken, and they are dropped, since a
    // cancelled training is never transcribed.
    m_recorder->stop();
    (void)m_recorder->takeSamples();
    setTrainingRecording(false);
}

// ---------------------------------------------------------------------------------------------
// Setup check

QString AppState::startCheckRecording() {
    // Only a dictation that is still recording blocks the check; one already being transcribed has
    // let go of the microphone. Word training is stricter and waits until the dictation is no
    // longer busy.
    if (m_phase.isRecording() || m_isTrainingRecording)
        return QStringLiteral(
            "A dictation is using the microphone right now. Try again once it has finished.");
    if (m_isCheckRecording)
        return QStringLiteral("The microphone check is already recording.");
    const auto started = m_recorder->start(false);
    if (!started)
        return started.error.isEmpty() ? QStringLiteral("The microphone could not be opened.")
                                       : started.error;
    // Set only after the recorder has started, so a failed start leaves no flag behind that would
    // block dictations. This field has no change signal.
    m_isCheckRecording = true;
    return {};
}

std::vector<float> AppState::stopCheckRecording() {
    if (!m_isCheckRecording)
        return {};
    // The flag decides who owns the recording: without it the call returns before reaching the
    // recorder, so it can't cut off a dictation.
    m_isCheckRecording = false;
    m_recorder->stop();
    return m_recorder->takeSamples();
}

void AppState::learnReplacement(const QString& from, const QString& to) {
    m_settings->learnReplacement(from, to);
}

void AppState::addDictionaryTerm(const QString& term) {
    m_settings->addDictionaryTerm(term);
}

} // namespace kelvo
