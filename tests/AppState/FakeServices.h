/*
 * Lets tests script and inspect the services an app is built from, through public fields and with
 * no real engine, network, file dialog or sound. A call that can be held first stores its
 * arguments, then waits at its gate, and only then takes its answer, so a test can look at a
 * pending call and still script its result. Live sessions write to a LiveRecord shared with the
 * fake engine that started them. None of the fields is locked, so calls and checks belong on one
 * thread.
 */
#pragma once

// Scripted stand-ins for the engines, providers and small services that AppState is built with.
// Every fake records what it was asked and answers from a queue (or a default answer); calls can
// be held at a Gate so a test can act while one is in flight.

#include "AppState/CleanupEngine.h"
#include "AppState/Clock.h"
#include "AppState/CloudAccess.h"
#include "AppState/CloudEngine.h"
#include "AppState/FilePicker.h"
#include "AppState/MediaDecoder.h"
#include "AppState/ParakeetEngine.h"
#include "AppState/SoundPlayer.h"
#include "AppState/SpeechServerEngine.h"
#include "AppState/WhisperEngine.h"
#include "Gate.h"
#include "Injection/fakes/FakeSleeper.h"

#include <QTimeZone>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace kelvo::test {

// Answers from a queue, falling back to a default once the queue is empty.
class Script {
public:
    // After push(A) and push(B), three calls give A, B and the fallback, which stays in place for
    // later ones. The default fallback is a success with empty text, so a test has to script any
    // failure it wants.
    TextResult next() {
        if (queue.empty())
            return fallback;
        TextResult r = queue.front();
        queue.pop_front();
        return r;
    }
    void push(TextResult r) { queue.push_back(std::move(r)); }
    std::deque<TextResult> queue;
    TextResult fallback = TextResult::success(QString());
};

class ManualClock final : public Clock {
public:
    // Time and sleeps share the one sleeper, so they can't drift apart. With its count at 90000,
    // this gives 09:01:30 UTC on the default start day.
    QDateTime now() const override { return start.addMSecs(sleeper.now().count()); }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override { return sleeper.sleep(duration); }
    void advance(std::chrono::milliseconds d) { sleeper.advance(d); }

    QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    FakeSleeper sleeper;
};

class FakeSounds final : public SoundPlayer {
public:
    void play(FeedbackSound sound, double volume) override { played.emplace_back(sound, volume); }
    void beep() override { ++beeps; }
    std::vector<std::pair<FeedbackSound, double>> played;
    int beeps = 0;
};

// What a live transcription was handed and asked, kept after the session is dropped.
struct LiveRecord {
    std::optional<QString> hint;
    // Sum of the append sizes alone. Appends of 1600 and 800 give 2400 here and 2 in appends; a
    // finish with 400 more puts 400 in finishRest and leaves this at 2400.
    std::size_t received = 0;
    int appends = 0;
    std::vector<std::size_t> previewWindows;
    std::vector<CancellationToken::Ptr> cancels; // of every preview and finish call, in order
    // Empty until finish is called, which tells a session that was never finished from one
    // finished with no samples left, where it holds 0.
    std::optional<std::size_t> finishRest;
    std::vector<std::optional<QString>> againHints;
    bool dropped = false;
};

class FakeLiveSession final : public ParakeetLiveSession {
public:
    explicit FakeLiveSession(std::shared_ptr<LiveRecord> record) : m_record(std::move(record)) {}
    // Written to the shared record and not to the session, so a test can still read it once the
    // session no longer exists.
    ~FakeLiveSession() override { m_record->dropped = true; }
    void append(std::vector<float> samples) override {
        m_record->received += samples.size();
        ++m_record->appends;
    }
    std::size_t samplesReceived() const override { return m_record->received; }
    // Waits at the same gate as finish, so holding it stops both. The window size and token are
    // stored before that, so a test can check whether a pending preview was cancelled.
    QCoro::Task<TextResult> preview(std::size_t windowSamples, CancellationToken::Ptr cancel) override {
        m_record->previewWindows.push_back(windowSamples);
        m_record->cancels.push_back(std::move(cancel));
        co_await gate.wait();
        co_return previews.next();
    }
    QCoro::Task<TextResult> finish(std::vector<float> rest, CancellationToken::Ptr cancel) override {
        m_record->finishRest = rest.size();
        m_record->cancels.push_back(std::move(cancel));
        co_await gate.wait();
        co_return finished.next();
    }
    // Unlike preview and finish, this neither waits at the gate nor keeps its token, so it can't
    // be held in flight.
    QCoro::Task<TextResult> transcribeAgain(std::optional<QString> hint, CancellationToken::Ptr) override {
        m_record->againHints.push_back(std::move(hint));
        co_return again.next();
    }
    Gate gate;
    // One queue per kind of call, so an extra preview can't use up the answer meant for finish.
    Script previews, finished, again;

private:
    std::shared_ptr<LiveRecord> m_record;
};

class FakeParakeet final : public ParakeetEngine {
public:
    struct Call {
        std::size_t sampleCount;
        std::optional<QString> hint;
        CancellationToken::Ptr cancel;
    };
    // Counts the call before waiting, so loads already includes one still in flight. The result is
    // read after the gate opens and is not used up: later loads give the same one until a test
    // changes it.
    QCoro::Task<TextResult> load() override {
        ++loads;
        co_await loadGate.wait();
        co_return loadResult;
    }
    bool hasModelFile() const override { return modelFilePresent; }
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> hint,
                                       CancellationToken::Ptr cancel) override {
        calls.push_back({samples.size(), hint, std::move(cancel)});
        co_await gate.wait();
        co_return answers.next();
    }
    // With `live` on, dictations are transcribed while recorded, by sessions that `prepareLive`
    // scripts.
    std::shared_ptr<ParakeetLiveSession> startLive(std::optional<QString> hint) override {
        if (!live)
            return nullptr;
        auto record = std::make_shared<LiveRecord>();
        record->hint = std::move(hint);
        liveRecords.push_back(record);
        auto session = std::make_shared<FakeLiveSession>(record);
        // Runs before the caller gets the session, so its gate and answers are in place for the
        // very first call on it.
        if (prepareLive)
            prepareLive(*session);
        return session;
    }
    // Leaves modelFilePresent as it was; a test that needs hasModelFile to change after an import
    // sets the field itself.
    QCoro::Task<TextResult> importModel(QString path) override {
        imports.push_back(path);
        co_return importResult;
    }
    bool modelFilePresent = true;
    int loads = 0;
    Gate loadGate;
    TextResult loadResult = TextResult::success(QString());
    std::vector<QString> imports;
    TextResult importResult = TextResult::success(QString());
    Gate gate;
    Script answers;
    std::vector<Call> calls;
    bool live = false;
    std::function<void(FakeLiveSession&)> prepareLive;
    std::vector<std::shared_ptr<LiveRecord>> liveRecords;
};

class FakeWhisper final : public WhisperEngine {
public:
    // The callback is kept in progress, so a test can report steps while loadGate holds the load.
    // Each load replaces it, and if the caller passed an empty one, calling it throws
    // std::bad_function_call.
    QCoro::Task<TextResult> load(std::function<void(double)> progressCallback) override {
        ++loads;
        progress = std::move(progressCallback);
        co_await loadGate.wait();
        co_return loadResults.next();
    }
    QCoro::Task<TextResult> transcribe(std::vector<float>, std::optional<QString> hint, QStringList terms,
                                       CancellationToken::Ptr cancel, bool shortContext) override {
        // These four lists grow together, so the same index in each describes the same call. The
        // pushes must stay before the wait, or overlapping calls could be recorded out of step.
        hints.push_back(hint);
        knownTerms.push_back(terms);
        cancels.push_back(std::move(cancel));
        shortContexts.push_back(shortContext);
        co_await gate.wait();
        co_return answers.next();
    }
    QCoro::Task<TextResult> importModel(QString path) override {
        imports.push_back(path);
        co_return importResult;
    }
    bool hasModelFile() const override { return modelFilePresent; }
    // Just counted: the fake goes on answering as before.
    void unload() override { ++unloads; }
    bool modelFilePresent = true;
    int loads = 0;
    int unloads = 0;
    std::vector<QString> imports;
    TextResult importResult = TextResult::success(QString());
    std::function<void(double)> progress;
    Gate loadGate;
    Script loadResults;
    Gate gate;
    Script answers;
    std::vector<std::optional<QString>> hints;
    std::vector<QStringList> knownTerms;
    std::vector<CancellationToken::Ptr> cancels;
    std::vector<bool> shortContexts;
};

class FakeCloud final : public CloudEngine {
public:
    struct Call {
        QString credential;
        QUrl endpoint;
        std::optional<QString> hint;
    };
    QCoro::Task<TextResult> transcribe(std::vector<float>, std::optional<QString> hint, QString credential,
                                       QUrl endpoint, CancellationToken::Ptr) override {
        calls.push_back({credential, endpoint, hint});
        co_await gate.wait();
        co_return answers.next();
    }
    Gate gate;
    Script answers;
    std::vector<Call> calls;
};

class FakeCleanup final : public CleanupEngine {
public:
    struct ProcessCall {
        QString transcript;
        QString modeName;
        QStringList spokenLanguages;
        std::optional<QString> appBundleID;
        QStringList knownTerms;
    };
    struct CommandCall {
        QString instruction;
        QString selection;
    };
    QCoro::Task<TextResult> process(QString transcript, Mode mode, QStringList languages,
                                    std::optional<QString> appBundleID, QStringList terms,
                                    CancellationToken::Ptr) override {
        processCalls.push_back({transcript, mode.name, languages, appBundleID, terms});
        co_await gate.wait();
        co_return processAnswers.next();
    }
    QCoro::Task<TextResult> runCommand(QString instruction, QString selection, Mode,
                                       CancellationToken::Ptr) override {
        commandCalls.push_back({instruction, selection});
        co_await gate.wait();
        co_return commandAnswers.next();
    }
    // The text of the setting isn't parsed: an empty one gives no URL, anything else gives
    // chatURL. Clearing chatURL makes every setting count as unusable.
    std::optional<QUrl> normalizedChatURL(const QString& setting) const override {
        if (setting.isEmpty())
            return std::nullopt;
        return chatURL;
    }
    std::optional<QUrl> chatURL = QUrl(QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"));
    // Shared by process and runCommand, so holding it stops both, while their answers come from
    // separate queues.
    Gate gate;
    Script processAnswers;
    Script commandAnswers;
    std::vector<ProcessCall> processCalls;
    std::vector<CommandCall> commandCalls;
};

class FakeCloudAccess final : public CloudAccess {
public:
    std::optional<QUrl> managedBaseURL() const override { return managedBase; }
    std::optional<QString> managedCredential() const override { return credential; }
    std::optional<QString> anthropicKey() const override { return anthropic; }
    std::optional<QString> openAIKey() const override { return openAI; }
    QUrl openAITranscriptionEndpoint() const override {
        return QUrl(QStringLiteral("https://api.openai.example/v1/audio/transcriptions"));
    }
    std::optional<QString> speechServerKey() const override { return serverKey; }
    // These five start empty, so by default there is no managed service and no key; a test fills
    // in just what its case needs.
    std::optional<QUrl> managedBase;
    std::optional<QString> credential;
    std::optional<QString> anthropic;
    std::optional<QString> openAI;
    std::optional<QString> serverKey;
};

class FakeSpeechServer final : public SpeechServerEngine {
public:
    struct Call {
        std::size_t sampleCount;
        std::optional<QString> hint;
        QUrl endpoint;
        QString model;
        QString apiKey;
    };
    QCoro::Task<Answer> transcribe(std::vector<float> samples, std::optional<QString> hint, QUrl endpoint,
                                   QString model, QString apiKey, CancellationToken::Ptr) override {
        calls.push_back({samples.size(), hint, endpoint, model, apiKey});
        co_await gate.wait();
        // Checked after the gate, so an answer can still be queued while the call waits. With none
        // queued, the result is a success with empty text and false as Answer's second value.
        if (answers.empty())
            co_return Answer{TextResult::success(QString()), false};
        Answer answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
    Gate gate;
    std::deque<Answer> answers;
    std::vector<Call> calls;
};

class FakeMediaDecoder final : public MediaDecoder {
public:
    QCoro::Task<DecodedAudio> decode(QString path) override {
        paths.push_back(path);
        co_await gate.wait();
        // A copy: co_return may move from what it is given, and every call answers the same.
        DecodedAudio answer = result;
        co_return answer;
    }
    Gate gate;
    // By default a decode succeeds with 16000 samples of 0.1 and no error. For a failure, a test
    // replaces this before the gate lets the call go on.
    DecodedAudio result{std::vector<float>(16000, 0.1f), std::nullopt};
    QStringList paths;
};

class FakeFilePicker final : public FilePicker {
public:
    std::optional<QString> chooseMediaFile() override {
        ++asked;
        return choice;
    }
    std::optional<QString> chooseModelFile() override {
        ++askedForModel;
        return modelChoice;
    }
    // Both choices start empty, so a picker returns no file unless a test sets one. The counters
    // rise either way, separately for media and model files.
    std::optional<QString> choice;
    std::optional<QString> modelChoice;
    int askedForModel = 0;
    int asked = 0;
};

} // namespace kelvo::test
