// Records through the real sound server started by scripts/test-services.sh: a null sink "micsink"
// whose monitor is remapped into the default source "virtmic". Sound played into the sink comes
// back out of the recorder.
#include "Audio/AudioFileDecoder.h"
#include "Audio/AudioRecorder.h"
#include "Platform/Pulse/PulseAudioInput.h"
#include "Platform/Pulse/PulseSourceProbe.h"
#include "support/AudioTestSignals.h"
#include "support/ServiceSkip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

using kelvo::AudioRecorder;
using kelvo::PulseAudioInput;
using kelvo::test::loudSpan;
using kelvo::test::toneAmplitude;

namespace {

// Drives the recorder, the input and the source probe against a live server while command-line
// tools change its devices and play sound. The fixture owns the recorder, counts unexpected stops
// and remembers loaded modules, so that TearDown can put the shared server back. A recording test
// passes its playback to record(), then compares the captured samples with the clock and with the
// sound played. Commands go through run(), which blocks until the tool ends and fails the test on
// a non-zero exit code unless the caller asks for that code. The last test stands outside the
// fixture, because it needs a server address where nothing listens.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    if (exitCode != nullptr) {
        *exitCode = process.exitCode();
    } else {
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString()
                                         << ": " << process.readAllStandardError().toStdString();
    }
    // Trimming removes the newline after pactl's output, so a module index can be passed back as
    // an argument.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString pactl(const QStringList& args) {
    return run(QStringLiteral("pactl"), args);
}

class PulseSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            KELVO_SKIP_WITHOUT_SERVICE(
                "PULSE_SERVER is not set; start scripts/test-services.sh for the system tests");
        }
        ASSERT_TRUE(dir.isValid());
        // Keeps the calling thread as well as the count, so that a test can check both that the
        // stop was reported once and where it was reported.
        recorder.onUnexpectedStop = [this] {
            ++unexpectedStops;
            stopThread = QThread::currentThread();
        };
    }

    // GoogleTest runs this even after SetUp has skipped, hence the second look at PULSE_SERVER.
    // The recorder stops first, so that resetting the default source and unloading modules don't
    // hit a live recording.
    void TearDown() override {
        recorder.stop();
        if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            pactl({"set-default-source", "virtmic"});
            for (const QString& module : modules) {
                int ignored = 0;
                // Taking the exit code keeps run() from failing the test when a module can no
                // longer be unloaded.
                run(QStringLiteral("pactl"), {"unload-module", module}, &ignored);
            }
        }
    }

    // The index that pactl prints is remembered for TearDown. A test that unloads a module itself
    // must take its index out of the list again.
    QString loadModule(const QStringList& args) {
        const QString index = pactl(QStringList{"load-module"} + args);
        modules.push_back(index);
        return index;
    }

    // Plays a file into a sink and waits until it has been played, handling events meanwhile.
    void play(const QString& file, const QString& sink = QStringLiteral("micsink")) {
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=%1").arg(sink), file});
        // A failed ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    }

    // The virtual microphone delivers its first buffer only after a server-side delay; the
    // recording counts from there.
    void waitForFirstSamples() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.sampleCount() > 0; }, 5000))
            << "no audio arrived from the sound server";
    }

    // The tone has an amplitude of 0.5, which the level check relies on. With 440 and 2.0 the
    // source reads "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=2".
    QString makeTone(double frequency, double seconds) {
        const QString file = dir.filePath(QStringLiteral("tone-%1.wav").arg(frequency));
        run(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("aevalsrc=0.5*sin(2*PI*%1*t):s=44100:d=%2").arg(frequency).arg(seconds), file});
        return file;
    }

    // Records while `during` runs, with a margin on each side. Returns the seconds between the first
    // captured buffer and the stop, and leaves `recordedFromFirst` as the samples captured then.
    template <class F>
    double record(F during) {
        const auto started = recorder.start();
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(started) << started.error.toStdString();
        waitForFirstSamples();
        QElapsedTimer clock;
        clock.start();
        // Samples that arrived before the clock started are subtracted later, so that the count
        // and the elapsed time cover the same stretch.
        const std::size_t before = recorder.sampleCount();
        QTest::qWait(300);
        during();
        // Sound still on its way through the server after the player has ended gets time to
        // arrive. With the 300 ms before it, a 2 s tone needs at least 2.8 s of recording, or
        // about 44 800 samples.
        QTest::qWait(500);
        recorder.stop();
        // Counted after stop(), when no more samples are added, and before the test takes the
        // samples away.
        recordedFromFirst = recorder.sampleCount() - before;
        return static_cast<double>(clock.elapsed()) / 1000.0;
    }

    QTemporaryDir dir;
    AudioRecorder recorder{std::make_shared<PulseAudioInput>()};
    int unexpectedStops = 0;
    QThread* stopThread = nullptr;
    std::vector<QString> modules;
    std::size_t recordedFromFirst = 0;
};

TEST_F(PulseSystemTest, RecordsSpeechPlayedIntoTheVirtualMicrophone) {
    const QString speech = dir.filePath("speech.wav");
    run(QStringLiteral("espeak-ng"),
        {"-w", speech, "Please take a note: the quick brown fox jumps over the lazy dog."});
    const auto played = kelvo::AudioFileDecoder::decode(speech);
    const double playedSeconds = static_cast<double>(played.size()) / 16000.0;
    // Guards against a speech file that is empty or cut short, which would make the length
    // comparisons below meaningless.
    ASSERT_GT(playedSeconds, 2.0);

    float loudest = 0.0f;
    QObject::connect(&recorder, &AudioRecorder::levelChanged,
                     [&](float level) { loudest = std::max(loudest, level); });
    const double wallSeconds = record([&] { play(speech); });
    const auto recorded = recorder.takeSamples();

    // The recording covers the whole time it ran, at 16 000 samples per second...
    EXPECT_GT(recorded.size(), static_cast<std::size_t>(playedSeconds * 16000.0));
    // The allowance grows with the length: a 4 s recording may be off by 0.3 + 0.2 = 0.5 s.
    EXPECT_NEAR(static_cast<double>(recordedFromFirst) / 16000.0, wallSeconds, 0.3 + 0.05 * wallSeconds);
    // ...and holds the speech at its length.
    EXPECT_NEAR(static_cast<double>(loudSpan(recorded, 0.02f)), static_cast<double>(loudSpan(played, 0.02f)),
                0.1 * 16000.0);
    EXPECT_GT(loudest, 0.5f);
    // Stopping returns the level to zero, whatever was heard last.
    EXPECT_FLOAT_EQ(recorder.level(), 0.0f);
    EXPECT_EQ(unexpectedStops, 0);
}

TEST_F(PulseSystemTest, ResamplesAFortyEightKilohertzStereoMicrophone) {
    loadModule({"module-null-sink", "sink_name=kelvo_test_sink48", "rate=48000", "channels=2"});
    // The sink has to be loaded first, since its monitor is the master of this source.
    loadModule({"module-remap-source", "master=kelvo_test_sink48.monitor", "source_name=kelvo_test_mic48"});
    // The recorder is given no device name; it follows the server's default source, so this must
    // come before the start.
    pactl({"set-default-source", "kelvo_test_mic48"});
    const QString tone = makeTone(440.0, 2.0);

    const double wallSeconds = record([&] { play(tone, QStringLiteral("kelvo_test_sink48")); });
    const auto recorded = recorder.takeSamples();
    EXPECT_NEAR(static_cast<double>(recordedFromFirst) / 16000.0, wallSeconds, 0.3 + 0.05 * wallSeconds);
    const std::size_t span = loudSpan(recorded, 0.02f);
    // Two seconds at 16 000 samples per second make 32 000, give or take 0.1 s. Samples left at 48
    // 000 per second would make 96 000.
    EXPECT_NEAR(static_cast<double>(span), 32000.0, 1600.0);
    // The middle of the tone is still a 440 Hz tone of about its level.
    const auto first =
        std::find_if(recorded.begin(), recorded.end(), [](float s) { return std::abs(s) > 0.02f; });
    ASSERT_NE(first, recorded.end());
    // Takes 24 000 samples, or 1.5 s, and leaves about 0.25 s of the tone out at each end, so that
    // its edges don't disturb the measurement. At 440 Hz that is 660 whole cycles.
    const std::vector<float> middle(first + 4000, first + 28000);
    EXPECT_NEAR(toneAmplitude(middle, 440.0), 0.5, 0.1);
}

TEST_F(PulseSystemTest, DefaultSourceChangeStopsOnceButNewSourcesAndVolumeDoNot) {
    ASSERT_TRUE(recorder.start());
    // Another input appearing, and the volume of this one changing, are not device changes.
    loadModule({"module-remap-source", "master=micsink.monitor", "source_name=kelvo_test_mic2"});
    pactl({"set-source-volume", "virtmic", "80%"});
    pactl({"set-source-mute", "virtmic", "0"});
    // Gives a wrongly reported stop time to arrive before the checks that there was none.
    QTest::qWait(500);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(unexpectedStops, 0);

    pactl({"set-default-source", "kelvo_test_mic2"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return unexpectedStops > 0; }, 5000));
    // Keeps handling events after the first report, so that a second one would be counted.
    QTest::qWait(300);
    EXPECT_EQ(unexpectedStops, 1);
    // The stop has to be reported on the application's main thread, whichever thread noticed the
    // change.
    EXPECT_EQ(stopThread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(recorder.isRecording());
    // TearDown restores the default source but not volumes, so the test does that itself.
    pactl({"set-source-volume", "virtmic", "100%"});
}

TEST_F(PulseSystemTest, RemovingTheRecordedSourceStopsOnce) {
    const QString module =
        loadModule({"module-remap-source", "master=micsink.monitor", "source_name=kelvo_test_mic3"});
    // Made the default before the start, so that this source is the one recorded and then removed.
    pactl({"set-default-source", "kelvo_test_mic3"});
    ASSERT_TRUE(recorder.start());
    QTest::qWait(300);
    pactl({"unload-module", module});
    // The module is already unloaded and was the last one added, so its index is dropped before
    // TearDown goes through the list.
    modules.pop_back();
    EXPECT_TRUE(QTest::qWaitFor([&] { return unexpectedStops > 0; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(unexpectedStops, 1);
    EXPECT_FALSE(recorder.isRecording());

    // The next recording starts on whatever the server uses now.
    pactl({"set-default-source", "virtmic"});
    ASSERT_TRUE(recorder.start());
    waitForFirstSamples();
    recorder.stop();
    // The count stays readable after stop(), until the samples are taken.
    EXPECT_GT(recorder.sampleCount(), 0u);
}

TEST_F(PulseSystemTest, ProbeFindsTheVirtualMicrophoneButNotMonitors) {
    const auto result = kelvo::PulseSourceProbe::query();
    EXPECT_TRUE(result.serverReachable) << result.error.toStdString();
    EXPECT_TRUE(result.hasMicrophone);
    EXPECT_EQ(kelvo::PulseSourceProbe::microphoneStatus(), kelvo::MicrophoneStatus::authorized);
    // The default microphone is named with its input level and mute switch as the server has them.
    ASSERT_TRUE(result.defaultMicrophone.found());
    pactl({"set-source-volume", "virtmic", "60%"});
    pactl({"set-source-mute", "virtmic", "1"});
    // Only the query runs between changing the source and restoring it; the values are checked
    // afterwards, so a failed check can't leave the microphone muted.
    const auto quiet = kelvo::PulseSourceProbe::query().defaultMicrophone;
    pactl({"set-source-volume", "virtmic", "100%"});
    pactl({"set-source-mute", "virtmic", "0"});
    EXPECT_EQ(quiet.name, result.defaultMicrophone.name);
    EXPECT_EQ(quiet.volumePercent, 60);
    EXPECT_TRUE(quiet.muted);
    const auto restored = kelvo::PulseSourceProbe::query().defaultMicrophone;
    EXPECT_EQ(restored.volumePercent, 100);
    EXPECT_FALSE(restored.muted);

    // A default source that is only a monitor of the speakers is not a microphone to record.
    pactl({"set-default-source", "micsink.monitor"});
    // The default is now a monitor, and the probe reports no default microphone instead of naming
    // another source.
    EXPECT_FALSE(kelvo::PulseSourceProbe::query().defaultMicrophone.found());
    const auto refused = recorder.start();
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("No microphone was found.")))
        << refused.error.toStdString();
    EXPECT_FALSE(recorder.isRecording());

    // The device tried is named for messages, whether it could be recorded or not.
    PulseAudioInput input;
    QString error;
    EXPECT_FALSE(input.start({}, &error));
    // The name outlives the failed start, so an error message can still say which device was
    // tried.
    EXPECT_TRUE(input.deviceName().endsWith(QStringLiteral("(micsink.monitor)")))
        << input.deviceName().toStdString();
    pactl({"set-default-source", "virtmic"});
    // The same object can be started again after a refused start, and it looks up the default
    // source afresh.
    ASSERT_TRUE(input.start({}, &error)) << error.toStdString();
    input.stop();
    // A successful start gives the description in curly quotes followed by the source's name in
    // brackets, and the name remains after stop().
    EXPECT_TRUE(input.deviceName().startsWith(QStringLiteral("\u201c"))) << input.deviceName().toStdString();
    EXPECT_TRUE(input.deviceName().endsWith(QStringLiteral("\u201d (virtmic)")))
        << input.deviceName().toStdString();
}

TEST(PulseUnreachable, StartAndProbeReportTheMissingServer) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        KELVO_SKIP_WITHOUT_SERVICE("PULSE_SERVER is not set");
    }
    const QByteArray saved = qgetenv("PULSE_SERVER");
    QTemporaryDir nowhere;
    // The path lies in a new, empty folder, so no socket can exist there and the connection has to
    // fail.
    qputenv("PULSE_SERVER", "unix:" + nowhere.filePath("no-such.sock").toUtf8());
    // Shared with the recorder, so that the device name can be read from the input after the
    // failed start.
    auto input = std::make_shared<PulseAudioInput>();
    AudioRecorder recorder(input);
    const auto started = recorder.start();
    const QString device = input->deviceName();
    const auto probe = kelvo::PulseSourceProbe::query(1000);
    const auto status = kelvo::PulseSourceProbe::microphoneStatus(1000);
    // The results are collected first and the address is put back before they are checked, so that
    // later tests in this process reach the real server again.
    qputenv("PULSE_SERVER", saved);

    EXPECT_FALSE(started);
    EXPECT_TRUE(started.error.startsWith(QStringLiteral("Couldn\u2019t reach the sound server")))
        << started.error.toStdString();
    // No device was resolved without a server, so there is no name to show, unlike after a refused
    // monitor.
    EXPECT_TRUE(device.isEmpty()) << device.toStdString();
    EXPECT_FALSE(probe.serverReachable);
    EXPECT_FALSE(probe.hasMicrophone);
    // An unreachable server counts as denied, the same status type that reports authorized when a
    // microphone is found.
    EXPECT_EQ(status, kelvo::MicrophoneStatus::denied);
}

} // namespace
