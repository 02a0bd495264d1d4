/*
 * Carries the list of setup checks from plan to verdict. plan() decides which lines exist, start()
 * hands them to run(), and run() awaits runCheck() for one line at a time, so no two checks of a
 * run compete for the clipboard or the keyboard focus. Each run holds its own cancellation token.
 * After a suspension the coroutines here test a QPointer to the runner and that token before they
 * touch a member, because the runner may be gone or a newer run may own the list. What has to be
 * undone after that point goes through local references to the app state.
 */
#include "SetupCheck/SetupCheckRunner.h"

#include "AppState/AppState.h"
#include "Audio/AudioRecorder.h"
#include "Hotkey/TriggerMonitor.h"
#include "Injection/Pasteboard.h"
#include "Injection/TextInjector.h"
#include "Permissions/PermissionsManager.h"
#include "SetupCheck/TypingTarget.h"
#include "Storage/SettingsStore.h"

#include <QPointer>
#include <QRandomGenerator>

namespace kelvo {

namespace {

using Status = SetupCheckStatus;
using Kind = SetupCheckResult::Kind;

// Builds a line that has not run yet: status and fix keep their defaults, and the detail stays
// empty. The subject is what runCheck() later compares to choose between the speech engines, so it
// has to be the exact stored name.
SetupCheckResult planned(Kind kind, QString name, QString subject = {}) {
    SetupCheckResult result;
    result.kind = kind;
    result.name = std::move(name);
    result.subject = std::move(subject);
    return result;
}

// Turns a line into its verdict while keeping its kind, name and subject. Leaving out the fix
// clears an earlier one, so a line that passes offers nothing to repair.
SetupCheckResult finish(SetupCheckResult result, Status status, QString detail, SetupCheckFix fix = {}) {
    result.status = status;
    result.detail = std::move(detail);
    result.fix = std::move(fix);
    return result;
}

// Formats with three significant digits and no trailing zeros: 1500 ms reads "1.5" and 2000 ms
// reads "2".
QString seconds(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 3);
}

// A phrase no one types by accident, so finding it in the field proves the paste put it there.
QString testPhrase(int round) {
    // The round number keeps the two phrases of one check apart even if the random parts were
    // equal, so a leftover first phrase can't count as the second. The random part always has six
    // digits, as the upper bound is excluded.
    return QStringLiteral("Voxtrel typing check %1-%2")
        .arg(round)
        .arg(QRandomGenerator::global()->bounded(100000, 999999));
}

} // namespace

SetupCheckRunner::SetupCheckRunner(AppState& state, SetupCheckConfig config, QObject* parent)
    : QObject(parent), m_state(state), m_config(std::move(config)) {
    // Planned here as well, so that a view has lines to show, all waiting, before the first
    // start().
    m_results = plan();
}

SetupCheckRunner::~SetupCheckRunner() {
    // Cancelling the token is enough here: a check that resumes later finds its QPointer null or
    // its token cancelled and leaves without using the destroyed runner.
    if (m_token)
        m_token->cancel();
}

// The order of the list is the order in which the checks run and are shown. The first six lines
// are always there; the rest depend on settings, keys and modes at the time of the call, which is
// why start() plans again.
QList<SetupCheckResult> SetupCheckRunner::plan() const {
    QList<SetupCheckResult> checks;
    checks << planned(Kind::microphone, QStringLiteral("Microphone"));
    checks << planned(Kind::shortcut, QStringLiteral("Shortcut"));
    checks << planned(Kind::typing, QStringLiteral("Typing into apps"));
    checks << planned(Kind::clipboard, QStringLiteral("Clipboard"));
    checks << planned(Kind::speechEngine, QStringLiteral("Speech engine · Parakeet V3"),
                      rawValue(TranscriptionModel::parakeetV3));
    checks << planned(Kind::speechEngine, QStringLiteral("Speech engine · Whisper large-v3-turbo"),
                      rawValue(TranscriptionModel::whisperLargeV3Turbo));

    // The speech server, the cloud engine and the providers are listed when the user set them up
    // or a mode uses them.
    if (!m_state.settings().speechServerURL().trimmed().isEmpty() || !modesUsingSpeechServer().isEmpty())
        checks << planned(Kind::speechEngine, QStringLiteral("Speech engine · Your speech server"),
                          speechServerSubject());
    const CloudAccess& access = m_state.cloudAccess();
    // A key made only of spaces counts as not set.
    const auto present = [](const std::optional<QString>& key) { return key && !key->trimmed().isEmpty(); };
    // Managed access needs both halves: a base URL without a credential, or the reverse, does not
    // list the cloud engine by itself.
    const bool managed = access.managedBaseURL() && present(access.managedCredential());
    if (managed || present(access.openAIKey()) || !modesUsing(TranscriptionModel::gpt4oTranscribe).isEmpty())
        checks << planned(Kind::speechEngine, QStringLiteral("Speech engine · GPT-4o transcription (cloud)"),
                          rawValue(TranscriptionModel::gpt4oTranscribe));
    const auto provider = [&](AIProvider which, bool configured, const QString& name) {
        // A provider that a mode relies on is listed even without a key, so the missing setup
        // shows up as a line instead of going unnoticed.
        if (configured || !modesUsing(which).isEmpty())
            checks << planned(Kind::aiProvider, QStringLiteral("AI provider · ") + name, rawValue(which));
    };
    provider(AIProvider::anthropic, present(access.anthropicKey()), QStringLiteral("Anthropic"));
    provider(AIProvider::openAI, present(access.openAIKey()), QStringLiteral("OpenAI"));
    provider(AIProvider::custom, !m_state.settings().customEndpointURL().trimmed().isEmpty(),
             QStringLiteral("Custom endpoint"));
    return checks;
}

QStringList SetupCheckRunner::secrets() const {
    QStringList keys;
    const CloudAccess& access = m_state.cloudAccess();
    // Keys are collected exactly as stored, without trimming, since masking has to find the same
    // characters in the text. The custom key comes from an optional callback; without one it
    // counts as absent.
    for (const std::optional<QString>& key :
         {access.anthropicKey(), access.openAIKey(), access.managedCredential(), access.speechServerKey(),
          m_config.customKey ? m_config.customKey() : std::optional<QString>()}) {
        if (key && !key->isEmpty())
            keys << *key;
    }
    return keys;
}

// Returns names in settings order. Callers in plan() only ask whether the list is empty, meaning
// that no mode depends on the engine or provider.
QStringList SetupCheckRunner::modesWhere(const std::function<bool(const Mode&)>& uses) const {
    QStringList names;
    for (const Mode& mode : m_state.settings().modes()) {
        if (uses(mode))
            names << mode.name;
    }
    return names;
}

QStringList SetupCheckRunner::modesUsing(TranscriptionModel engine) const {
    return modesWhere([engine](const Mode& mode) { return mode.transcriptionModel == engine; });
}

QStringList SetupCheckRunner::modesUsingSpeechServer() const {
    return modesWhere([](const Mode& mode) { return mode.usesSpeechServer(); });
}

QStringList SetupCheckRunner::modesUsing(AIProvider provider) const {
    return modesWhere([provider](const Mode& mode) { return mode.aiProvider == provider; });
}

void SetupCheckRunner::start() {
    // A run still going keeps its own copy of the old token, so cancelling it makes that run leave
    // without writing into the new list. The replaced run emits no finished(); only the new one
    // will.
    if (m_token)
        m_token->cancel();
    m_token = CancellationToken::create();
    m_results = plan();
    m_running = true;
    // Must come before run(): a QCoro task starts at once and runs up to its first suspension, so
    // the first resultChanged() can be emitted inside that call. Listeners need the new list by
    // then.
    emit resultsReset();
    run(m_token);
}

void SetupCheckRunner::cancel() {
    // Guards against a second call, and against a call after the run ended by itself, so
    // finished() is not emitted twice for one run.
    if (!m_running)
        return;
    if (m_token)
        m_token->cancel();
    // Cleared before any signal goes out, so a slot that asks isRunning() gets the right answer.
    m_running = false;
    if (m_config.typingTarget)
        m_config.typingTarget->dismiss();
    setLevel(0.0f);
    // Lines that already have a verdict keep it. If the run stops during the third check, the
    // first two stay as they are and everything from the third on reads skipped.
    for (int i = 0; i < m_results.size(); ++i) {
        const Status status = m_results[i].status;
        if (status == Status::waiting || status == Status::running)
            setResult(i,
                      finish(m_results[i], Status::skipped, QStringLiteral("Stopped before it finished.")));
    }
    // Emitted here because run() returns silently once its token is cancelled.
    emit finished();
}

void SetupCheckRunner::setResult(int index, SetupCheckResult result) {
    // An index outside the list is ignored, and an identical result emits nothing, so
    // resultChanged() means that the line really differs.
    if (index < 0 || index >= m_results.size() || m_results[index] == result)
        return;
    m_results[index] = std::move(result);
    emit resultChanged(index);
}

void SetupCheckRunner::setLevel(float level) {
    // Repeated equal levels are dropped, so setting zero on an idle meter causes no signal.
    if (level == m_level)
        return;
    m_level = level;
    emit levelChanged(level);
}

// The token is taken by value: m_token may already belong to a later run when this one resumes,
// and comparing against the member would make the old run believe it was still current.
QCoro::Task<> SetupCheckRunner::run(CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    for (int i = 0; i < m_results.size(); ++i) {
        SetupCheckResult current = m_results[i];
        // The line is marked running before its check begins, and the check receives this copy. A
        // check that is cut short can return it unchanged, since run() throws the result away
        // after a cancel.
        current.status = Status::running;
        current.detail.clear();
        setResult(i, current);
        SetupCheckResult done = co_await runCheck(current, token);
        // cancel() has marked what was left; a later start() owns the list now.
        if (!self || token->isCancelled())
            co_return;
        setResult(i, std::move(done));
    }
    m_running = false;
    emit finished();
}

QCoro::Task<SetupCheckResult> SetupCheckRunner::runCheck(SetupCheckResult check,
                                                         CancellationToken::Ptr token) {
    // Chooses the check by kind, and for speech engines by subject. A speech engine subject that
    // matches none of the three compared names goes to the cloud engine check, so a new engine
    // needs its own branch before that last return.
    switch (check.kind) {
    case Kind::microphone:
        co_return co_await checkMicrophone(std::move(check), std::move(token));
    case Kind::shortcut:
        co_return checkShortcut(std::move(check));
    case Kind::typing:
        co_return co_await checkTyping(std::move(check), std::move(token));
    case Kind::clipboard:
        co_return co_await checkClipboard(std::move(check), std::move(token));
    case Kind::speechEngine:
        if (check.subject == rawValue(TranscriptionModel::parakeetV3))
            co_return co_await checkParakeet(std::move(check), std::move(token));
        if (check.subject == rawValue(TranscriptionModel::whisperLargeV3Turbo)) {
            // The check loads the model only to try it: when no mode uses it, it is freed again
            // (about 600 MB). The app state outlives the runner.
            AppState& state = m_state;
            // Read before the check, which may load the model itself. A model that was already
            // loaded is left alone.
            const bool wasLoaded = state.whisperReady();
            // Awaited into a local rather than returned directly, so the unloading also happens
            // after a cancelled check. From here on only the local state reference is used, as the
            // runner may be gone.
            SetupCheckResult result = co_await checkWhisper(std::move(check), std::move(token));
            if (!wasLoaded)
                state.unloadWhisperIfUnused();
            co_return result;
        }
        if (check.subject == speechServerSubject())
            co_return co_await checkSpeechServer(std::move(check), std::move(token));
        co_return co_await checkCloudEngine(std::move(check), std::move(token));
    case Kind::aiProvider:
        co_return co_await checkProvider(std::move(check), std::move(token));
    }
    // Reached only if the kind is none of the enumerators; the line then goes back unchanged.
    co_return check;
}

// ---------------------------------------------------------------------------------------------
// Shortcut

SetupCheckResult SetupCheckRunner::checkShortcut(SetupCheckResult result) const {
    const QString shortcut = m_state.settings().trigger().displayText();
    const QStringList problems = m_state.shortcutProblems();
    // Problems with the shortcut itself come first and lead to the shortcut settings; the failures
    // further down lead to the permissions instead.
    if (!problems.isEmpty())
        return finish(std::move(result), Status::failed, problems.join(QLatin1Char(' ')),
                      SetupCheckFix::shortcutSettings());
    const CapabilityStatus status = m_state.permissions().capabilityStatus(Capability::shortcut);
    switch (status.state) {
    case CapabilityStatus::State::ready:
        // Being able to grab the shortcut is not enough: the monitor must also be active, or
        // pressing it would start nothing.
        if (!m_state.triggerMonitor().isActive())
            return finish(
                std::move(result), Status::failed,
                QStringLiteral("%1 could be grabbed, but Voxtrel isn’t listening for it: input control "
                               "is missing. %2")
                    .arg(shortcut, m_state.permissions().accessibilityProblem())
                    .trimmed(),
                SetupCheckFix::permissions());
        return finish(
            std::move(result), Status::passed,
            QStringLiteral("%1 is grabbed by Voxtrel: it starts a dictation whichever window has the "
                           "focus, and no other program holds it.")
                .arg(shortcut));
    // Here the desktop's own report is the verdict; the monitor's activity is not consulted.
    case CapabilityStatus::State::byDesktop:
        return finish(
            std::move(result), Status::passed,
            (QStringLiteral("Your desktop runs the shortcut for Voxtrel. ") + status.detail).trimmed());
    case CapabilityStatus::State::needsAction:
    case CapabilityStatus::State::unavailable:
        break;
    }
    return finish(std::move(result), Status::failed,
                  status.detail.isEmpty() ? QStringLiteral("The shortcut isn’t set up on this desktop.")
                                          : status.detail,
                  SetupCheckFix::permissions());
}

// ---------------------------------------------------------------------------------------------
// Typing

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkTyping(SetupCheckResult result,
                                                            CancellationToken::Ptr token) {
    if (!m_config.typingTarget)
        co_return finish(std::move(result), Status::warning,
                         QStringLiteral("Not checked: the test window can’t be shown here."));
    QPointer<SetupCheckRunner> self(this);
    // Taken as a local reference so the clipboard can still be put back after the runner has been
    // destroyed during a wait.
    AppState& state = m_state;
    // A dictation under way pastes into whatever has the focus when it ends: it could land in the
    // test window, and a test phrase in the user's app.
    if (state.phase().isBusy())
        co_return finish(
            std::move(result), Status::warning,
            QStringLiteral("Not checked: a dictation was under way. Run the check again once it has "
                           "finished."));
    Pasteboard& pasteboard = state.pasteboard();
    // The paste replaces the clipboard and the dictation path puts back only its text; the
    // check puts back everything the user had there, whatever happens.
    const PasteboardSnapshot saved = pasteboard.snapshot();
    // Kept apart from the snapshot to judge whether the injector put the text back. Without any
    // text beforehand there is nothing to compare.
    const std::optional<QString> savedText = pasteboard.text();

    QString problem = co_await pasteInto(testPhrase(1), false, token);
    // An empty string from pasteInto() also means cancelled, so the token has to be tested before
    // it is read as success.
    if (!self || token->isCancelled()) {
        pasteboard.restore(saved);
        co_return result;
    }
    QString secondProblem;
    // The second round runs only if the first arrived. It takes the focus away first, which shows
    // whether pasting still works after the user has switched windows.
    if (problem.isEmpty()) {
        secondProblem = co_await pasteInto(testPhrase(2), true, token);
        if (!self || token->isCancelled()) {
            pasteboard.restore(saved);
            co_return result;
        }
    }
    // Each paste has had its restore time: the user's text is back on the clipboard.
    const bool textRestored = !savedText || pasteboard.text() == savedText;
    // Must follow the comparison above: restoring first would put the text back here and hide that
    // the injector had not.
    pasteboard.restore(saved);
    m_config.typingTarget->dismiss();

    // Paste failures are reported ahead of the clipboard text, because a failed paste skips the
    // wait for the injector's restore and the comparison then says nothing about it.
    if (!problem.isEmpty())
        co_return finish(std::move(result), Status::failed, problem, SetupCheckFix::permissions());
    if (!secondProblem.isEmpty())
        co_return finish(
            std::move(result), Status::failed,
            QStringLiteral("The first test phrase arrived, but after the focus moved to the check "
                           "window and back: ") +
                secondProblem,
            SetupCheckFix::permissions());
    if (!textRestored)
        co_return finish(
            std::move(result), Status::warning,
            QStringLiteral("Both test phrases arrived, but your clipboard text wasn’t put back after "
                           "the paste. Voxtrel restored it itself this time."));
    co_return finish(
        std::move(result), Status::passed,
        QStringLiteral("A test phrase, pasted the way a dictation is, arrived in Voxtrel’s test "
                       "window; so did a second one after the focus had moved to the check window "
                       "and back."));
}

// Pastes one phrase into the test window and returns an empty string if it arrived, or a sentence
// saying why not. Cancelling gives an empty string too, so the caller checks the token first.
QCoro::Task<QString> SetupCheckRunner::pasteInto(QString phrase, bool focusElsewhereFirst,
                                                 CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    TypingTarget* target = m_config.typingTarget;
    const int focusMs = int(m_config.focusTimeout.count());
    if (focusElsewhereFirst) {
        const bool moved = co_await target->focusElsewhere(focusMs);
        if (!self || token->isCancelled())
            co_return QString();
        if (!moved)
            co_return QStringLiteral(
                "the desktop didn’t move the keyboard focus to the check window within %1 s.")
                .arg(seconds(m_config.focusTimeout));
    }
    // Emptied before the paste because arrival is judged by the whole field: text left from the
    // previous round would keep the new phrase from matching.
    target->clearField();
    const bool focused = co_await target->focusField(focusMs);
    if (!self || token->isCancelled())
        co_return QString();
    if (!focused)
        co_return QStringLiteral(
            "The desktop didn’t give Voxtrel’s test window the keyboard focus within %1 s, so "
            "the paste couldn’t be tried.")
            .arg(seconds(m_config.focusTimeout));

    TextInjector& injector = m_state.textInjector();
    // Shared with the slot, so the slot's copy stays valid whatever happens to this coroutine's
    // frame. An empty optional means that no failure was reported.
    auto failure = std::make_shared<std::optional<QString>>();
    // Connected before the paste is requested, so a failure signalled during that very call is not
    // missed. With the runner as context object, Qt drops the connection when the runner is
    // destroyed.
    const QMetaObject::Connection connection =
        connect(&injector, &TextInjector::pasteFailed, this, [failure](const QString& why) {
            *failure = why.isEmpty() ? QStringLiteral("The paste keystroke could not be sent.") : why;
        });
    injector.insertViaPaste(phrase, true, false);
    constexpr std::chrono::milliseconds step{50};
    // The timeout message is the starting value; only a reported failure or an arrival replaces
    // it, so running out of the loop needs no further case.
    QString outcome =
        QStringLiteral("The pasted test phrase didn’t arrive in Voxtrel’s test window within %1 s.")
            .arg(seconds(m_config.arrivalTimeout));
    // Counts the sleeps, not the time on a clock, and includes the limit: a timeout of 200 ms
    // gives looks at 0, 50, 100, 150 and 200. Polling ends early on an arrival or a failure.
    for (std::chrono::milliseconds waited{0}; waited <= m_config.arrivalTimeout; waited += step) {
        if (*failure) {
            outcome = **failure;
            break;
        }
        if (target->fieldText().trimmed() == phrase) {
            outcome.clear();
            break;
        }
        co_await m_state.clock().sleep(step);
        if (!self || token->isCancelled())
            co_return QString();
    }
    disconnect(connection);
    if (outcome.isEmpty()) {
        // The injector puts the earlier clipboard text back a moment after its paste; a second
        // paste before that would take the test phrase for the user's text.
        co_await m_state.clock().sleep(TextInjector::restoreDelay + std::chrono::milliseconds(150));
        if (!self || token->isCancelled())
            co_return QString();
    }
    co_return outcome;
}

// ---------------------------------------------------------------------------------------------
// Clipboard

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkClipboard(SetupCheckResult result,
                                                               CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    AppState& state = m_state;
    Pasteboard& pasteboard = state.pasteboard();
    const PasteboardSnapshot saved = pasteboard.snapshot();
    // Read before the probe is set, so that a change in the count shows the clipboard registered
    // the new text.
    const qint64 countBefore = pasteboard.changeCount();
    const QString probe =
        QStringLiteral("Voxtrel clipboard check %1").arg(QRandomGenerator::global()->generate());
    pasteboard.setText(probe);
    // The desktop (and a clipboard manager) gets a moment to take note of the new owner.
    co_await state.clock().sleep(std::chrono::milliseconds(100));
    // Only noted here: the clipboard must be put back before leaving, cancelled or not.
    const bool cancelled = !self || token->isCancelled();
    const bool readBack = pasteboard.text() == probe && pasteboard.changeCount() != countBefore;
    pasteboard.restore(saved);
    if (cancelled)
        co_return result;
    // The restored contents get the same settling time before they are read back and compared.
    co_await state.clock().sleep(std::chrono::milliseconds(100));
    if (!self || token->isCancelled())
        co_return result;

    const PasteboardSnapshot back = pasteboard.snapshot();
    int kept = 0;
    // Counts how many saved entries are present again, whatever their order. Extra entries in the
    // new snapshot do not matter here: three saved entries of which two are found give "only 2 of
    // the 3".
    for (const PasteboardSnapshot::Entry& entry : saved.entries)
        kept += back.entries.contains(entry) ? 1 : 0;
    if (!readBack)
        co_return finish(
            std::move(result), Status::failed,
            QStringLiteral("Text Voxtrel put on the clipboard couldn’t be read back, so dictations "
                           "can’t be pasted. Another program (a clipboard manager) may be taking it "
                           "over; try again with it closed."));
    if (kept != saved.entries.size())
        co_return finish(
            std::move(result), Status::failed,
            QStringLiteral("Text went onto the clipboard and came back, but only %1 of the %2 formats "
                           "your clipboard held could be put back.")
                .arg(kept)
                .arg(saved.entries.size()));
    // With nothing saved, the count above compares zero with zero and can't notice a probe left
    // behind, so an empty clipboard needs its own test.
    if (saved.isEmpty() && !back.isEmpty())
        co_return finish(
            std::move(result), Status::failed,
            QStringLiteral("Text went onto the clipboard and came back, but the clipboard couldn’t be "
                           "emptied again afterwards."));
    co_return finish(
        std::move(result), Status::passed,
        saved.isEmpty()
            ? QStringLiteral("Text went onto the clipboard and came back; the clipboard is empty again, "
                             "as it was.")
            : QStringLiteral("Text went onto the clipboard and came back; what you had there (%1 "
                             "format%2) was put back.")
                  .arg(saved.entries.size())
                  .arg(saved.entries.size() == 1 ? QString() : QStringLiteral("s")));
}

} // namespace kelvo
