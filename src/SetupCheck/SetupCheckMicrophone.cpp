// The microphone check of SetupCheckRunner: a short recording through the dictation recorder.
#include "AppState/AppState.h"
#include "Audio/AudioRecorder.h"
#include "SetupCheck/SetupCheckRunner.h"

#include <QPointer>

#include <cmath>

namespace kelvo {

namespace {

QString decibels(float peak) {
    if (peak <= 0.0f)
        return QStringLiteral("−∞ dBFS");
    const double db = 20.0 * std::log10(double(peak));
    // A typographic minus, as the level is shown to the user.
    return QString::number(db, 'f', 0).replace(QLatin1Char('-'), QStringLiteral("−")) +
           QStringLiteral(" dBFS");
}

} // namespace

// Judges a finished recording from its samples alone. The tests run from the most to the least
// serious, and the first that applies decides: no samples, silence, clipping, too quiet, passed.
SetupCheckResult SetupCheckRunner::microphoneVerdict(const std::vector<float>& samples,
                                                     const QString& device) {
    SetupCheckResult result;
    result.kind = SetupCheckResult::Kind::microphone;
    result.name = QStringLiteral("Microphone");
    const QString source = device.isEmpty() ? QStringLiteral("the microphone") : device;
    // An empty recording differs from a silent one, since the device delivered nothing at all.
    // Returning here also keeps the division by the sample count below from dividing by zero.
    if (samples.empty()) {
        result.status = SetupCheckStatus::failed;
        result.detail =
            QStringLiteral("No sound at all arrived from %1 while it was recording. Choose another "
                           "input device in your sound settings, or reconnect this one.")
                .arg(source);
        result.fix = SetupCheckFix::soundSettings();
        return result;
    }
    float peak = 0.0f;
    std::size_t clipped = 0;
    for (const float sample : samples) {
        // Samples swing both ways around zero, so −0.8 is as loud as 0.8.
        const float magnitude = std::fabs(sample);
        peak = std::max(peak, magnitude);
        clipped += magnitude >= clipLevel ? 1 : 0;
    }
    // A fraction from 0 to 1, turned into a percentage only for the message: 80 clipped samples
    // out of 16000 give 0.005, shown as 0.5%.
    const double clippedShare = double(clipped) / double(samples.size());
    if (peak < silencePeak) {
        result.status = SetupCheckStatus::failed;
        result.detail =
            QStringLiteral("Only silence came from %1 (loudest sample %2). Check that it isn’t muted, "
                           "that its input level is up, and that it is the input chosen in your sound "
                           "settings.")
                .arg(source, decibels(peak));
        result.fix = SetupCheckFix::soundSettings();
    } else if (clippedShare >= clippingShare) {
        result.status = SetupCheckStatus::warning;
        result.detail = QStringLiteral("Clipping: %1% of the samples from %2 hit full scale, which distorts "
                                       "speech. Lower its input level in your sound settings.")
                            .arg(QString::number(clippedShare * 100.0, 'f', 1), source);
        result.fix = SetupCheckFix::soundSettings();
    } else if (peak < quietPeak) {
        result.status = SetupCheckStatus::warning;
        result.detail = QStringLiteral("Very quiet: the loudest sample from %1 was %2. Speak while the check "
                                       "listens, or raise its input level in your sound settings.")
                            .arg(source, decibels(peak));
        result.fix = SetupCheckFix::soundSettings();
    } else {
        result.status = SetupCheckStatus::passed;
        result.detail =
            QStringLiteral("Recorded from %1; loudest sample %2, no clipping.").arg(source, decibels(peak));
    }
    return result;
}

QCoro::Task<SetupCheckResult> SetupCheckRunner::checkMicrophone(SetupCheckResult result,
                                                                CancellationToken::Ptr token) {
    QPointer<SetupCheckRunner> self(this);
    AppState& state = m_state;
    // The check records through the same recorder as dictation and training, so it must not start
    // while either is using it.
    if (state.phase().isRecording() || state.isTrainingRecording()) {
        result.status = SetupCheckStatus::warning;
        result.detail =
            QStringLiteral("Not checked: a dictation was recording. Run the check again once it has "
                           "finished.");
        co_return result;
    }
    // An empty string means the recording started. From then on, each way out of this method has
    // to call stopCheckRecording.
    const QString error = state.startCheckRecording();
    const QString device = state.audioInput().deviceName();
    const QString source = device.isEmpty() ? QStringLiteral("the microphone") : device;
    if (!error.isEmpty()) {
        result.status = SetupCheckStatus::failed;
        result.detail = QStringLiteral("Couldn’t record from %1: %2").arg(source, error);
        result.fix = SetupCheckFix::soundSettings();
        co_return result;
    }

    const QMetaObject::Connection meter =
        connect(&state.recorder(), &AudioRecorder::levelChanged, this, &SetupCheckRunner::setLevel);
    // The recording is watched in short steps so that a cancelled check or a lost device is
    // noticed within about 100 ms. The default 2000 ms makes 20 steps.
    constexpr std::chrono::milliseconds step{100};
    bool lost = false;
    for (std::chrono::milliseconds recorded{0}; recorded < m_config.recordFor; recorded += step) {
        co_await state.clock().sleep(step);
        // The runner may be gone here, so the recording is stopped through the local state
        // reference and no member is used.
        if (!self || token->isCancelled()) {
            // The window closed: the recording ends with the check, its samples dropped.
            (void)state.stopCheckRecording();
            co_return result;
        }
        if (!state.recorder().isRecording()) {
            // Leaves the loop instead of returning, so that the meter and the recording are still
            // wound up below.
            lost = true;
            break;
        }
    }
    // Disconnected before the level is set to zero, so that a late level signal cannot move the
    // meter up again.
    disconnect(meter);
    const std::vector<float> samples = state.stopCheckRecording();
    setLevel(0.0f);
    // A lost device is reported ahead of any verdict on the samples, as a recording cut short says
    // little about the level.
    if (lost) {
        result.status = SetupCheckStatus::failed;
        result.detail =
            QStringLiteral("The recording from %1 stopped by itself: the device went away or changed "
                           "while the check listened.")
                .arg(source);
        result.fix = SetupCheckFix::soundSettings();
        co_return result;
    }
    SetupCheckResult verdict = microphoneVerdict(samples, device);
    // The verdict is built from scratch with a fixed name; the name the check was started with is
    // put back.
    verdict.name = result.name;
    co_return verdict;
}

} // namespace kelvo
