#pragma once

#include "AI/CancellationToken.h"
#include "AI/LLMResult.h"
#include "Models/AIProvider.h"
#include "Models/TranscriptionModel.h"
#include "SetupCheck/SetupCheckConfig.h"
#include "SetupCheck/SetupCheckResult.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace kelvo {

class AppState;
struct Mode;

// "Check my setup": runs the checks one after another against the application's real services —
// the microphone through the dictation recorder, the shortcut monitor's state, a paste through the
// dictation's text injector into a window of our own, a clipboard round trip, each speech engine
// and each configured AI provider — and reports a line per check with a fix for what fails.
//
// The list of checks is planned when a run starts (engines and providers depend on the settings).
// Cancelling (the window closes) stops the running check at its next step: the recording ends,
// requests are aborted, the user's clipboard is put back; the checks not finished read "skipped".
// Lives on the main thread; the state and the config's network and typing target must outlive it.
class SetupCheckRunner : public QObject {
    Q_OBJECT
public:
    // Loudest sample below this over the whole recording: the microphone gave only silence.
    static constexpr float silencePeak = 1e-4f; // −80 dBFS
    // Loudest sample below this: very quiet (a muted or far-away microphone, a low input level).
    static constexpr float quietPeak = 0.01f; // −40 dBFS
    // Samples at or above this magnitude count as clipped, and this share of them as clipping.
    static constexpr float clipLevel = 0.98f;
    static constexpr double clippingShare = 0.002;

    SetupCheckRunner(AppState& state, SetupCheckConfig config, QObject* parent = nullptr);
    ~SetupCheckRunner() override;

    // Plans the checks and runs them; a run still going is cancelled first.
    void start();
    // Stops the run; the remaining checks read "skipped". Harmless when none runs.
    void cancel();
    bool isRunning() const { return m_running; }

    const QList<SetupCheckResult>& results() const { return m_results; }
    // The microphone's level (0–1) while it records, for the meter.
    float level() const { return m_level; }
    // The stored keys, for the report to mask (never shown).
    QStringList secrets() const;

    // The verdict on a recording from `device` (16 kHz mono samples): silence, very quiet,
    // clipping, or fine.
    static SetupCheckResult microphoneVerdict(const std::vector<float>& samples, const QString& device);

signals:
    // The list was planned anew (its length may have changed).
    void resultsReset();
    void resultChanged(int index);
    void levelChanged(float level);
    void finished();

private:
    QList<SetupCheckResult> plan() const;
    void setResult(int index, SetupCheckResult result);
    void setLevel(float level);
    QCoro::Task<> run(CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> runCheck(SetupCheckResult planned, CancellationToken::Ptr token);

    QCoro::Task<SetupCheckResult> checkMicrophone(SetupCheckResult result, CancellationToken::Ptr token);
    SetupCheckResult checkShortcut(SetupCheckResult result) const;
    QCoro::Task<SetupCheckResult> checkTyping(SetupCheckResult result, CancellationToken::Ptr token);
    QCoro::Task<QString> pasteInto(QString phrase, bool focusElsewhereFirst, CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> checkClipboard(SetupCheckResult result, CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> checkParakeet(SetupCheckResult result, CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> checkWhisper(SetupCheckResult result, CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> checkCloudEngine(SetupCheckResult result, CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> checkSpeechServer(SetupCheckResult result, CancellationToken::Ptr token);
    QCoro::Task<SetupCheckResult> checkProvider(SetupCheckResult result, CancellationToken::Ptr token);
    // GET `url` with the headers (a model list or the usage: no tokens are spent).
    QCoro::Task<LLMResult<QByteArray>> reach(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                             bool loopbackPasses, CancellationToken::Ptr token);
    // The names of the modes that transcribe with the engine / clean up with the provider.
    // The names of the modes for which `uses` holds.
    QStringList modesWhere(const std::function<bool(const Mode&)>& uses) const;
    QStringList modesUsing(TranscriptionModel engine) const;
    QStringList modesUsing(AIProvider provider) const;
    QStringList modesUsingSpeechServer() const;
    // The subject of the speech-server line.
    static QString speechServerSubject() { return QStringLiteral("speechServer"); }

    AppState& m_state;
    SetupCheckConfig m_config;
    QList<SetupCheckResult> m_results;
    CancellationToken::Ptr m_token;
    bool m_running = false;
    float m_level = 0.0f;
};

} // namespace kelvo
