// Plays the feedback sounds through the real sound server started by scripts/test-services.sh: the
// default sink "micsink" is looped back into the default source "virtmic", so what the player sends
// is recorded again and measured.
#include "AppState/CueSoundPlayer.h"
#include "Audio/AudioRecorder.h"
#include "Audio/CueSynthesizer.h"
#include "Platform/Pulse/PulseAudioInput.h"
#include "Platform/Pulse/PulseAudioOutput.h"
#include "support/AudioTestSignals.h"
#include "support/ServiceSkip.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

using kelvo::AudioRecorder;
using kelvo::CueSoundPlayer;
using kelvo::CueSynthesizer;
using kelvo::FeedbackSound;
using kelvo::PulseAudioInput;
using kelvo::PulseAudioOutput;
using kelvo::test::energy;
using kelvo::test::loudSpan;

namespace {

class PulseOutputSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            KELVO_SKIP_WITHOUT_SERVICE(
                "PULSE_SERVER is not set; start scripts/test-services.sh for the system tests");
        }
    }

    // Records the loopback while `during` runs; the sink is silent otherwise, so everything
    // recorded is what was played.
    template <class F>
    std::vector<float> record(F during) {
        AudioRecorder recorder{std::make_shared<PulseAudioInput>()};
        const auto started = recorder.start();
        EXPECT_TRUE(started) << started.error.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.sampleCount() > 0; }, 5000))
            << "no audio arrived from the sound server";
        QTest::qWait(200);
        during();
        QTest::qWait(1000);
        recorder.stop();
        return recorder.takeSamples();
    }

    CueSoundPlayer player{std::make_unique<PulseAudioOutput>(), [this] { ++bells; }};
    int bells = 0;
};

TEST_F(PulseOutputSystemTest, CuesArriveAtTheirVolume) {
    const auto loud = record([&] { player.play(FeedbackSound::pop, 0.75); });
    const auto soft = record([&] { player.play(FeedbackSound::pop, 0.4); });

    // The pop, recorded at 16 kHz, keeps its length and its energy: the recorder sees a third of
    // the samples of the 48 kHz cue, each as loud.
    const auto cue = CueSynthesizer::pop(CueSoundPlayer::kSampleRate);
    const double expected = energy(cue) / 3.0;
    EXPECT_NEAR(energy(loud), expected * 0.75 * 0.75, expected * 0.75 * 0.75 * 0.2);
    EXPECT_NEAR(static_cast<double>(loudSpan(loud, 0.01f)), static_cast<double>(loudSpan(cue, 0.01f)) / 3.0,
                0.02 * 16000.0);
    // Volume scales the amplitude linearly.
    EXPECT_NEAR(std::sqrt(energy(loud) / energy(soft)), 0.75 / 0.4, 0.05 * 0.75 / 0.4);
}

TEST_F(PulseOutputSystemTest, OverlappingCuesAndTheAlertAllArrive) {
    const double pop = energy(record([&] { player.play(FeedbackSound::pop, 0.5); }));
    const double tink = energy(record([&] { player.play(FeedbackSound::tink, 0.6); }));
    const double both = energy(record([&] {
        player.play(FeedbackSound::pop, 0.5);
        player.play(FeedbackSound::tink, 0.6);
    }));
    ASSERT_GT(pop, 0.0);
    ASSERT_GT(tink, 0.0);
    // Pop and tink share no frequencies, so mixed their energies add up.
    EXPECT_NEAR(both, pop + tink, 0.2 * (pop + tink));

    const double alert = energy(record([&] { player.beep(); }));
    const double expected = energy(CueSynthesizer::alert(CueSoundPlayer::kSampleRate)) / 3.0;
    EXPECT_NEAR(alert, expected, 0.2 * expected);
    EXPECT_EQ(bells, 0);
}

TEST_F(PulseOutputSystemTest, StreamsCarryTheEventRole) {
    // The desktop files the cues under notification sounds; catch one of the short-lived streams.
    bool seen = false;
    for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
        player.play(FeedbackSound::tink, 0.4);
        QElapsedTimer clock;
        clock.start();
        while (!seen && clock.elapsed() < 400) {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
            pactl.waitForFinished(5000);
            seen = pactl.readAllStandardOutput().contains("media.role = \"event\"");
        }
    }
    EXPECT_TRUE(seen);
}

std::atomic<int> soundWarnings{0};

void countSoundWarnings(QtMsgType type, const QMessageLogContext& context, const QString&) {
    if (type == QtWarningMsg && context.category != nullptr &&
        QByteArray(context.category) == "com.brisklander.kelvo.sounds") {
        ++soundWarnings;
    }
}

TEST(PulseOutputUnreachable, CuesAreDroppedQuietlyAndTheAlertRingsTheBell) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        KELVO_SKIP_WITHOUT_SERVICE("PULSE_SERVER is not set");
    }
    const QByteArray saved = qgetenv("PULSE_SERVER");
    QTemporaryDir nowhere;
    qputenv("PULSE_SERVER", "unix:" + nowhere.filePath("no-such.sock").toUtf8());
    const QtMessageHandler previous = qInstallMessageHandler(&countSoundWarnings);
    int bells = 0;
    {
        auto output = std::make_unique<PulseAudioOutput>();
        PulseAudioOutput* raw = output.get();
        CueSoundPlayer player(std::move(output), [&] { ++bells; });

        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i) {
            player.play(i % 2 == 0 ? FeedbackSound::pop : FeedbackSound::tink, 0.5);
        }
        EXPECT_LT(clock.elapsed(), 200) << "play() waited for the sound server";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !raw->available(); }, 5000));
        for (int i = 0; i < 5; ++i) {
            player.play(FeedbackSound::pop, 0.75);
            QTest::qWait(100);
        }
        player.beep();
    }
    qInstallMessageHandler(previous);
    qputenv("PULSE_SERVER", saved);

    EXPECT_EQ(bells, 1);
    EXPECT_EQ(soundWarnings.load(), 1) << "one warning per outage, not one per cue";
}

} // namespace
