// The speech-engine and AI-provider checks of SetupCheckRunner.
#include "AI/AICleanupService.h"
#include "AI/HttpTransport.h"
#include "AI/ManagedCloud.h"
#include "AI/NetworkAddress.h"
#include "AppState/AppState.h"
#include "Models/NetworkPolicy.h"
#include "SetupCheck/SetupCheckRunner.h"
#include "Storage/SettingsStore.h"
#include "Transcription/SpeechServerTranscriber.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

namespace kelvo {

namespace {

using Status = SetupCheckStatus;

// Puts typographic quotes around each name and joins them with commas, so Mail and Notes become
// “Mail”, “Notes”. An empty list gives an empty string, which is why callers test for that before
// building a sentence around it.
QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("“%1”").arg(name);
    return quoted.join(QStringLiteral(", "));
}

// " Used by “A”, “B”." or nothing.
QString usedBy(const QStringList& modes) {
    // The leading space lets callers append this straight after a finished sentence; with no modes
    // the detail simply ends at that sentence.
    return modes.isEmpty() ? QString() : QStringLiteral(" Used by %1.").arg(quotedList(modes));
}

// Every verdict in these checks is built here. The planned line comes in by value, so its kind,
// subject and name are kept while status, detail and fix are overwritten. Leaving out the fix
// clears any the result carried, and trimming removes stray spaces left by joining sentence parts
// that begin with one.
SetupCheckResult with(SetupCheckResult result, Status status, QString detail, SetupCheckFix fix = {}) {
    result.status = status;
    result.detail = std::move(detail).trimmed();
    result.fix = std::move(fix);
    return result;
}

// A provider or the cloud engine that is not set up: a failure when the selected mode needs it
// (dictating with it is refused), a warning when only other modes do.
Status missingStatus(bool selectedModeUsesIt) {
    // The on-device checks don't use this rule: there, one mode using the engine is enough for a
    // failure, whether or not that mode is selected.
    return selectedModeUsesIt ? Status::failed : Status::warning;
}

// What to do about a service that could not be reached.
const QString kCheckNetwork =
    QStringLiteral(" Check this computer’s network connection and any firewall (such as "
                   "OpenSnitch), then run the check again.");

// How many words a transcript of silence may hold and still count as "nothing heard" (an engine
// may answer a lone filler or a full stop).
constexpr int silenceWordAllowance = 3;

// Splits on runs of whitespace and skips empty parts, so blank text counts as 0 rather than 1.
// Punctuation isn't separated: “Thank you.” is 2 words and a lone “.” is 1.
int wordCount(const QString& text) {
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

// What an on-device engine's transcript of a second of silence says about it.
// An engine's load that did not end ready: the error it ended in, or that it is still loading after
// `waited`. `usedBy` names the modes that need the engine.
SetupCheckResult unfinishedLoad(SetupCheckResult result, Status missing, const std::optional<QString>& error,
                                std::chrono::milliseconds waited, const QString& usedBy) {
    // An error takes precedence over the timeout, since it tells the user more. `usedBy` is here
    // the finished sentence passed in by the caller and hides the function of the same name.
    if (error)
        return with(
            std::move(result), missing,
            QStringLiteral("The model couldn’t be loaded: %1").arg(*error) + usedBy,
            SetupCheckFix{SetupCheckFix::Action::openSpeechSettings, QStringLiteral("Open Settings…")});
    // Integer division drops the fraction: the default limit of 180000 ms reads as 180 s, while
    // 2500 ms would read as 2 s.
    return with(std::move(result), missing,
                QStringLiteral("The model is still loading after %1 s.").arg(waited.count() / 1000) + usedBy);
}

// Turns the silence transcript into the final verdict for both on-device engines. An error fails
// the check even though the model loaded. Otherwise the word count decides: “Thank you.” has 2
// words and passes, while a four-word sentence is over the allowance of 3 and gives a warning,
// because the engine works but invents text.
SetupCheckResult silenceVerdict(SetupCheckResult result, const TextResult& heard) {
    if (!heard.ok())
        return with(
            std::move(result), Status::failed,
            QStringLiteral("The model loaded, but transcribing a second of silence failed: %1")
                .arg(heard.error()),
            SetupCheckFix{SetupCheckFix::Action::openSpeechSettings, QStringLiteral("Open Settings…")});
    const int words = wordCount(heard.text());
    if (words > silenceWordAllowance)
        return with(std::move(result), Status::warning,
                    QStringLiteral("The model loaded, but a second of silence came back as %1 words instead "
                                   "of nothing.")
                        .arg(words));
    return with(std::move(result), Status::passed,
                QStringLiteral("Loaded; a second of silence transcribed to nothing, as it should."));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// On-device engines

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkParakeet(SetupCheckResult result,
                                                              CancellationToken::Ptr token) {
    // The runner can be destroyed while this coroutine is suspended, so after a wait `self` must
    // be tested before any member is touched. `state` is a reference to the application state,
    // which outlives the runner.
    QPointer<SetupCheckRunner> self(this);
    AppState& state = m_state;
    const QStringList modes = modesUsing(TranscriptionModel::parakeetV3);
    // Used both for an absent file and for a load that doesn't finish: failed as soon as one mode
    // transcribes with this engine, otherwise a warning.
    const Status missing = modes.isEmpty() ? Status::warning : Status::failed;
    // A recorded load error skips this answer even when there is no file, so that the error's own
    // text is reported further down instead of a plain “not downloaded”.
    if (!state.modelReady() && !state.modelError() && !state.parakeetEngine().hasModelFile())
        co_return with(
            std::move(result), missing,
            QStringLiteral("The model isn’t downloaded yet (about 0.65 GB; Voxtrel fetches it at start, "
                           "or import the file).") +
                usedBy(modes),
            SetupCheckFix::speechSettings());
    if (!state.modelReady() && state.parakeetEngine().hasModelFile()) {
        // On disk but not loaded (the app may be loading it right now, or an earlier load failed
        // and the file has been replaced since): load it, as the next dictation would.
        state.loadModel();
        // The load is watched by polling. `waited` adds up the requested sleeps rather than
        // measuring time: with the default limit of 180000 ms and steps of 250 ms the loop sleeps
        // at most 720 times. A model that is ready at once costs no sleep.
        constexpr std::chrono::milliseconds step{250};
        for (std::chrono::milliseconds waited{0};
             !state.modelReady() && !state.modelError() && waited < m_config.loadTimeout; waited += step) {
            co_await state.clock().sleep(step);
            // This test has to come before the next pass of the loop, whose condition reads
            // `m_config` through the runner. The token is held by the coroutine itself and stays
            // valid even when the runner is gone.
            if (!self || token->isCancelled())
                co_return result;
        }
    }
    // Reached with the model ready, with an error, or after the time ran out; the last two both
    // end here, and `unfinishedLoad` tells them apart by whether an error is present.
    if (state.modelError() || !state.modelReady())
        co_return unfinishedLoad(std::move(result), missing, state.modelError(), m_config.loadTimeout,
                                 usedBy(modes));

    // 16000 zero samples are one second of silence at 16 kHz. Running them through the engine
    // shows that it can transcribe, which a successful load alone doesn't prove.
    const TextResult heard =
        co_await state.parakeetEngine().transcribe(std::vector<float>(16000, 0.0f), std::nullopt, token);
    // On cancellation the line goes back as it was planned, without a verdict. `result` must
    // therefore not be moved from before this point.
    if (!self || token->isCancelled())
        co_return result;
    co_return silenceVerdict(std::move(result), heard);
}

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkWhisper(SetupCheckResult result,
                                                             CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    AppState& state = m_state;
    const QStringList modes = modesUsing(TranscriptionModel::whisperLargeV3Turbo);
    const Status missing = modes.isEmpty() ? Status::warning : Status::failed;
    // A load already under way also rules out this answer, so the check goes on to wait for it
    // instead of reporting the model as not downloaded.
    if (!state.whisperReady() && !state.whisperLoading() && !state.whisperEngine().hasModelFile())
        co_return with(std::move(result), missing,
                       QStringLiteral("The model isn’t downloaded (about 574 MB).") + usedBy(modes),
                       SetupCheckFix::speechSettings());
    if (!state.whisperReady()) {
        // On disk: load it as a Whisper dictation would (a failed load is tried again).
        state.loadWhisper();
        constexpr std::chrono::milliseconds step{250};
        // Unlike the Parakeet loop, this one watches the loading flag, which covers success and
        // failure alike; which of the two it was is decided after the loop.
        for (std::chrono::milliseconds waited{0}; state.whisperLoading() && waited < m_config.loadTimeout;
             waited += step) {
            co_await state.clock().sleep(step);
            if (!self || token->isCancelled())
                co_return result;
        }
    }
    if (state.whisperError() || !state.whisperReady())
        co_return unfinishedLoad(std::move(result), missing, state.whisperError(), m_config.loadTimeout,
                                 usedBy(modes));

    const TextResult heard = co_await state.whisperEngine().transcribe(std::vector<float>(16000, 0.0f),
                                                                       std::nullopt, {}, token, true);
    if (!self || token->isCancelled())
        co_return result;
    co_return silenceVerdict(std::move(result), heard);
}

// ---------------------------------------------------------------------------------------------
// Cloud engine and providers

QCoro::Task<LLMResult<QByteArray>> SetupCheckRunner::reach(QUrl url,
                                                           QList<QPair<QByteArray, QByteArray>> headers,
                                                           bool loopbackPasses,
                                                           CancellationToken::Ptr token) {
    // The URL, headers and token are taken by value so that they live in the coroutine while it is
    // suspended; references to a caller's temporaries could dangle.
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    HttpOptions options;
    options.timeout = m_config.requestTimeout;
    options.cancel = token;
    options.loopbackPassesAirgap = loopbackPasses;
    // Caps the size of the answer. The callers look at success or the error and never read the
    // body, so nothing here depends on a complete model list.
    options.maxAnswerBytes = HttpOptions::usageAnswerLimit;
    // No member is used after this wait, so the runner's lifetime is tested in the callers, once
    // the answer is back.
    co_return co_await HttpTransport::send(m_config.network, request, QByteArrayLiteral("GET"), QByteArray(),
                                           options);
}

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkCloudEngine(SetupCheckResult result,
                                                                 CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    const CloudAccess& access = m_state.cloudAccess();
    const QStringList modes = modesUsing(TranscriptionModel::gpt4oTranscribe);
    const std::optional<QUrl> managedBase = access.managedBaseURL();
    // Trimming makes a credential of spaces count as absent, and keeps stray whitespace around a
    // pasted key out of the header.
    const QString managedCredential = access.managedCredential().value_or(QString()).trimmed();
    const QString openAIKey = access.openAIKey().value_or(QString()).trimmed();
    // The managed service needs both its address and a credential. With just one of them the check
    // falls back to the user's own OpenAI key, and reports a missing key if that is empty too.
    const bool managed = managedBase && !managedCredential.isEmpty();
    if (!managed && openAIKey.isEmpty())
        co_return with(std::move(result),
                       missingStatus(m_state.settings().selectedMode().transcriptionModel ==
                                     TranscriptionModel::gpt4oTranscribe),
                       QStringLiteral("No OpenAI key is stored.") + usedBy(modes), SetupCheckFix::keys());
    // Comes after the key test, so a missing key is reported as such even with Airgap on. The
    // refusal here doesn't look at the address, unlike the speech server's, which lets loopback
    // through.
    if (m_state.settings().airgapMode())
        co_return with(
            std::move(result), Status::warning,
            QStringLiteral("Refused by the airgap: GPT-4o transcription is cloud-based, so nothing is "
                           "sent while Airgap is on.") +
                usedBy(modes),
            modes.isEmpty() ? SetupCheckFix{} : SetupCheckFix::airgapSettings());

    // From here on one secret serves for both routes: it goes into the header and is later the
    // text to be masked in an error, so the two can't drift apart.
    const QString secret = managed ? managedCredential : openAIKey;
    const QUrl url = managed ? ManagedCloud::usageURL(*managedBase) : m_config.openAIModels;
    const QString where =
        managed ? QStringLiteral("the managed transcription service (%1)").arg(url.host()) : url.host();
    // The same at the start of a sentence (a host name stays as it is).
    const QString Where = managed ? QStringLiteral("The") + where.mid(3) : where;
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + secret.toUtf8()});
    const LLMResult<QByteArray> answer = co_await reach(url, headers, false, token);
    if (!self || token->isCancelled())
        co_return result;
    if (answer.ok())
        co_return with(std::move(result), Status::passed,
                       QStringLiteral("Key present; %1 answered and accepted it.").arg(where));
    // The error text ends up in the detail, which goes into the report, so the key is masked
    // before any description is taken from it.
    const LLMError error = answer.error().redacting(secret);
    if (error.kind() == LLMError::Kind::badResponse && (error.status() == 401 || error.status() == 403))
        co_return with(std::move(result), Status::failed,
                       QStringLiteral("%1 refused the key (HTTP %2). Enter it again under API Keys.")
                           .arg(Where)
                           .arg(error.status()),
                       SetupCheckFix::keys());
    // Both texts are filled in by a single `arg` call, so a “%1” or “%2” inside the error
    // description is left alone rather than taken for a placeholder.
    co_return with(std::move(result), Status::failed,
                   QStringLiteral("%1 couldn’t be reached: %2").arg(Where, error.errorDescription()) +
                       kCheckNetwork);
}

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkSpeechServer(SetupCheckResult result,
                                                                  CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    const QStringList modes = modesUsingSpeechServer();
    const SpeechServerTranscriber::Endpoint endpoint =
        SpeechServerTranscriber::endpointFor(m_state.settings().speechServerURL());
    // Without a usable address this fails whether or not a mode uses the server. A blank setting
    // gets its own sentence; for any other input the endpoint's `problem` explains what is wrong.
    if (!endpoint.url)
        co_return with(std::move(result), Status::failed,
                       (m_state.settings().speechServerURL().trimmed().isEmpty()
                            ? QStringLiteral("No address is set.")
                            : endpoint.problem) +
                           usedBy(modes),
                       SetupCheckFix::keys());
    const QString host = endpoint.url->host();
    // Added where nothing was sent or the server couldn't be reached, to tell the user that
    // dictation still works there. The refusal message further down doesn't make that promise.
    const QString fallback =
        modes.isEmpty()
            ? QString()
            : QStringLiteral(" Dictations with %1 fall back to the on-device engine.").arg(quotedList(modes));
    // Only a server on this computer is reached while the airgap is on.
    if (m_state.settings().airgapMode() && !NetworkPolicy::isLoopback(*endpoint.url))
        co_return with(
            std::move(result), Status::warning,
            QStringLiteral("Refused by the airgap: nothing is sent to %1 while Airgap is on.").arg(host) +
                fallback,
            modes.isEmpty() ? SetupCheckFix{} : SetupCheckFix::airgapSettings());
    SpeechServerEngine* engine = m_state.speechServerEngine();
    if (!engine)
        co_return with(std::move(result), Status::warning,
                       QStringLiteral("Not checked: no speech-server engine."));

    const QString key = m_state.cloudAccess().speechServerKey().value_or(QString());
    // Sends a real transcription request rather than a plain GET, so the address, the model name
    // and the key are all tried together, in the way a dictation depends on them.
    const SpeechServerEngine::Answer answer =
        co_await engine->transcribe(std::vector<float>(16000, 0.0f), std::nullopt, *endpoint.url,
                                    m_state.settings().speechServerModel(), key, token);
    if (!self || token->isCancelled())
        co_return result;
    // Must be tested before the general error below: an unreachable server also carries an error
    // in `result`, and would otherwise be reported as having refused the audio.
    if (answer.unreachable)
        co_return with(std::move(result), Status::failed,
                       QStringLiteral("%1 couldn’t be reached: %2").arg(host, answer.result.error()) +
                           fallback,
                       SetupCheckFix::keys());
    if (!answer.result.ok())
        co_return with(std::move(result), Status::failed,
                       QStringLiteral("%1 refused a second of silence: %2").arg(host, answer.result.error()),
                       SetupCheckFix::keys());
    const int words = wordCount(answer.result.text());
    // Same allowance as for the on-device engines, but worded here because `silenceVerdict` speaks
    // of a model that was loaded.
    if (words > silenceWordAllowance)
        co_return with(std::move(result), Status::warning,
                       QStringLiteral("%1 answered, but a second of silence came back as %2 words instead of "
                                      "nothing.")
                           .arg(host)
                           .arg(words));
    co_return with(std::move(result), Status::passed,
                   QStringLiteral("%1 transcribed a second of silence to nothing, as it should.").arg(host));
}

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkProvider(SetupCheckResult result,
                                                              CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    const CloudAccess& access = m_state.cloudAccess();
    // A subject that names no known provider becomes `none`, and the line ends as skipped instead
    // of failing.
    const AIProvider provider = aiProviderFromRaw(result.subject).value_or(AIProvider::none);
    const QStringList modes = modesUsing(provider);

    QUrl url;
    QString key;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Each case settles the address, key and headers, and the shared code below does the rest. The
    // first two add their key header before the key is known to be present; an empty one is never
    // sent, because the test after the switch returns first.
    switch (provider) {
    case AIProvider::anthropic:
        key = access.anthropicKey().value_or(QString()).trimmed();
        url = m_config.anthropicModels;
        headers.append({QByteArrayLiteral("x-api-key"), key.toUtf8()});
        headers.append({QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")});
        break;
    case AIProvider::openAI:
        key = access.openAIKey().value_or(QString()).trimmed();
        url = m_config.openAIModels;
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8()});
        break;
    case AIProvider::custom: {
        const std::optional<QUrl> chat =
            AICleanupService::normalizedChatURL(m_state.settings().customEndpointURL());
        if (!chat)
            co_return with(
                std::move(result), missingStatus(m_state.settings().selectedMode().aiProvider == provider),
                QStringLiteral("The custom endpoint’s address is empty or not a valid URL.") + usedBy(modes),
                SetupCheckFix::keys());
        // The OpenAI-compatible model list sits beside the chat completions.
        QString path = chat->path();
        // Cuts by length without comparing, so it relies on the normalized URL ending in
        // “chat/completions”: “/v1/chat/completions” loses 16 characters, becomes “/v1/” and then
        // “/v1/models”.
        path.chop(QStringLiteral("chat/completions").size());
        url = *chat;
        url.setPath(path + QStringLiteral("models"));
        // `customKey` may be unset, and calling an empty `std::function` throws, hence the test
        // first.
        key = m_config.customKey ? m_config.customKey().value_or(QString()).trimmed() : QString();
        // As for clean-up: no key over plain http beyond the local network unless the user allowed it.
        if (NetworkAddress::sendsInTheClear(url) &&
            m_state.settings().customKeyInTheClearFor() != NetworkAddress::origin(url))
            key.clear();
        if (!key.isEmpty())
            headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8()});
        break;
    }
    case AIProvider::none:
        co_return with(std::move(result), Status::skipped, QString());
    }
    // A custom server may need no key, so it is still asked without one; the other providers can't
    // answer usefully and the check stops here.
    if (key.isEmpty() && provider != AIProvider::custom)
        co_return with(std::move(result),
                       missingStatus(m_state.settings().selectedMode().aiProvider == provider),
                       QStringLiteral("No key is stored.") + usedBy(modes), SetupCheckFix::keys());
    // The clean-up clients let the local machine's own servers through the airgap; so does this.
    if (!HttpTransport::airgapAllows(url, true))
        co_return with(std::move(result), Status::warning,
                       QStringLiteral("Refused by the airgap: nothing is sent to %1 while Airgap is on.")
                               .arg(url.host()) +
                           usedBy(modes),
                       modes.isEmpty() ? SetupCheckFix{} : SetupCheckFix::airgapSettings());

    // Passes the same loopback permission as the airgap test above. The two must agree, or a local
    // server let through there would be refused when the request is sent.
    const LLMResult<QByteArray> answer = co_await reach(url, headers, true, token);
    if (!self || token->isCancelled())
        co_return result;
    // Acceptance of the key is claimed just when one was sent; a custom server asked without a key
    // is reported as having answered, no more.
    if (answer.ok())
        co_return with(std::move(result), Status::passed,
                       key.isEmpty() ? QStringLiteral("%1 answered.").arg(url.host())
                                     : QStringLiteral("%1 answered and accepted the key.").arg(url.host()));
    const LLMError error = answer.error().redacting(key);
    if (error.kind() == LLMError::Kind::badResponse && (error.status() == 401 || error.status() == 403))
        co_return with(std::move(result), Status::failed,
                       QStringLiteral("%1 refused the key (HTTP %2). Enter it again under API Keys.")
                           .arg(url.host())
                           .arg(error.status()),
                       SetupCheckFix::keys());
    // A positive status means an HTTP answer came back, so this is not a network problem. A 404
    // from a custom server passes, while a 500 from Anthropic or OpenAI gives a warning. Refused
    // keys, 401 and 403, were dealt with above and must stay ahead of this, or a custom server
    // rejecting the key would pass.
    if (error.kind() == LLMError::Kind::badResponse && error.status() > 0) {
        // The server is there. A custom server may simply not offer the model list.
        if (provider == AIProvider::custom)
            co_return with(std::move(result), Status::passed,
                           QStringLiteral("%1 answered (HTTP %2 for the model list, which some servers don’t "
                                          "offer).")
                               .arg(url.host())
                               .arg(error.status()));
        co_return with(
            std::move(result), Status::warning,
            QStringLiteral("%1 answered, but with an error: %2").arg(url.host(), error.errorDescription()));
    }
    co_return with(std::move(result), Status::failed,
                   QStringLiteral("%1 couldn’t be reached: %2").arg(url.host(), error.errorDescription()) +
                       kCheckNetwork);
}

} // namespace kelvo
