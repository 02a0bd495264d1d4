/*
 * Drives an AudioRecorder through a fake audio input and checks what it stores, which level it
 * reports and how it ends. Buffers go in through the fake's push(), mostly from a short-lived
 * capture thread, and come out as 16 kHz mono samples that the tests read by snapshot or take.
 * Level changes and device loss reach the main thread through the Qt event loop, so a test sees
 * them after QCoreApplication::processEvents(). The sample count and isRecording() are checked
 * straight after stop(), with no event processing in between.
 */
#include "Audio/AudioRecorder.h"

#include "Audio/FakeAudioInput.h"
#include "support/AudioTestSignals.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using kelvo::AudioBufferView;
using kelvo::AudioRecorder;
using kelvo::AudioStreamFormat;
using kelvo::FakeAudioInput;

namespace {

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        // There is no receiver object, so the lambda runs directly in whichever thread emits the
        // signal. levels has no lock and therefore relies on the recorder emitting on the test's
        // own thread.
        QObject::connect(&recorder, &AudioRecorder::levelChanged,
                         [this](float level) { levels.push_back(level); });
    }

    // Pushes `seconds` of a sine in 2048-frame buffers from a separate thread, as the sound server's
    // capture thread does.
    void pushSine(double seconds, double amplitude = 0.5) {
        // The join below makes pushSine() return after the last buffer went in. The main event
        // loop does not turn meanwhile, so anything posted to it waits for processEvents().
        std::thread capture([&] {
            const AudioStreamFormat format = input->format();
            const auto total = static_cast<std::size_t>(seconds * format.sampleRate);
            // At 48 kHz, 0.5 seconds is 24000 frames: eleven full buffers and a last one of 1472.
            // Passing first as the start frame lets the sine run on from one buffer to the next.
            for (std::size_t first = 0; first < total; first += 2048) {
                const std::size_t frames = std::min<std::size_t>(2048, total - first);
                input->push(
                    kelvo::test::sine(440.0, amplitude, format.sampleRate, format.channels, frames, first));
            }
        });
        capture.join();
    }

    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>(AudioStreamFormat{48000, 2});
    AudioRecorder recorder{input};
    std::vector<float> levels;
};

TEST(RecorderLevel, IsRmsOfChannelZeroTimesTwentyCappedAtOne) {
    struct Case {
        const char* name;
        std::vector<float> interleaved;
        int channels;
        float expected;
    };
    // A full-scale sine has an RMS of about 0.707, which times 20 is far above 1 and gets capped;
    // 0.025 times 20 gives 0.5. The empty buffer must give 0 and not the NaN of a division by zero
    // frames.
    const std::vector<Case> cases = {
        {"full-scale sine", kelvo::test::sine(440.0, 1.0, 48000, 1, 4800), 1, 1.0f},
        {"silence", std::vector<float>(4800, 0.0f), 1, 0.0f},
        {"rms 0.025 reads half", std::vector<float>(4800, 0.025f), 1, 0.5f},
        {"only channel 0 counts", {0.0f, 0.9f, 0.0f, -0.9f, 0.0f, 0.9f}, 2, 0.0f},
        {"no frames", {}, 1, 0.0f},
    };
    for (const auto& c : cases) {
        const AudioBufferView view{c.interleaved.data(),
                                   c.interleaved.size() / static_cast<std::size_t>(c.channels),
                                   {48000, c.channels}};
        EXPECT_NEAR(AudioRecorder::levelOf(view), c.expected, 1e-4) << c.name;
    }
}

TEST_F(RecorderTest, RecordsSixteenKilohertzMonoAndKeepsSamplesAfterStop) {
    for (const AudioStreamFormat format : {AudioStreamFormat{48000, 2}, AudioStreamFormat{44100, 1}}) {
        input->setFormat(format);
        ASSERT_TRUE(recorder.start(false));
        EXPECT_TRUE(recorder.isRecording());
        pushSine(2.0);
        recorder.stop();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(input->isCapturing());
        // 2 seconds at 16 kHz are 32000 samples, whatever the input rate; the tolerance of 320 is
        // 1 percent.
        EXPECT_NEAR(static_cast<double>(recorder.sampleCount()), 32000.0, 320.0) << format.sampleRate;
        EXPECT_EQ(recorder.snapshotLastSamples(100).size(), 100u);
        const auto all = recorder.snapshotSamples();
        const auto tail = recorder.snapshotSamplesFrom(all.size() - 100);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.end() - 100, all.end()));
        EXPECT_TRUE(recorder.snapshotSamplesFrom(all.size() + 5).empty());
        const auto taken = recorder.takeSamples();
        // Leaves out 2000 samples, 125 ms, at both ends so that the edges of the recording do not
        // affect the measured amplitude.
        EXPECT_NEAR(kelvo::test::toneAmplitude({taken.begin() + 2000, taken.end() - 2000}, 440.0), 0.5, 0.02);
        EXPECT_EQ(recorder.sampleCount(), 0u);
    }
}

TEST_F(RecorderTest, LevelFollowsNewestBufferAndFallsToZeroOnStop) {
    ASSERT_TRUE(recorder.start());
    pushSine(1.0, 1.0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(levels.empty());
    // Two dozen buffers were captured while the main thread was busy: it sees the newest level
    // once, not a backlog.
    EXPECT_LE(levels.size(), 2u);
    EXPECT_FLOAT_EQ(levels.back(), 1.0f);

    pushSine(0.1, 0.0);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(levels.back(), 0.0f);

    // The main thread has not yet handled these loud buffers when stop() runs. Their pending level
    // must not reach the listener after the final 0.
    pushSine(0.1, 1.0);
    recorder.stop();
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(levels.back(), 0.0f);
    EXPECT_FLOAT_EQ(recorder.level(), 0.0f);
}

TEST_F(RecorderTest, StopTwiceAndRestartWhileRecording) {
    ASSERT_TRUE(recorder.start());
    pushSine(0.5);
    recorder.stop();
    recorder.stop();
    EXPECT_EQ(input->stopCount(), 1);
    EXPECT_GT(recorder.sampleCount(), 0u);

    ASSERT_TRUE(recorder.start());
    pushSine(0.5);
    // Starting again while recording ends the running recording and begins with no samples.
    const auto second = recorder.start();
    ASSERT_TRUE(second);
    EXPECT_EQ(input->startCount(), 3);
    EXPECT_EQ(input->stopCount(), 2);
    EXPECT_EQ(recorder.sampleCount(), 0u);
    EXPECT_TRUE(recorder.isRecording());
}

TEST_F(RecorderTest, FailedStartStaysIdleAndNextStartWorks) {
    input->failNextStart(QStringLiteral("No input device is available."));
    const auto failed = recorder.start();
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error, QStringLiteral("No input device is available."));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(input->isCapturing());

    ASSERT_TRUE(recorder.start());
    pushSine(0.2);
    EXPECT_GT(recorder.sampleCount(), 0u);
}

TEST_F(RecorderTest, ForwardsExactBufferCopiesOnlyWhenAsked) {
    const auto forwarded = recorder.start(true);
    ASSERT_TRUE(forwarded);
    const auto buffer = kelvo::test::sine(440.0, 0.5, 48000, 2, 2048);
    input->push(buffer);
    input->push(buffer);
    recorder.stop();
    // Finished means that no more buffers will come, not that the queue is empty: the two copies
    // are still read below.
    EXPECT_TRUE(forwarded.buffers->isFinished());
    for (int i = 0; i < 2; ++i) {
        const auto copy = forwarded.buffers->next();
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->format, (AudioStreamFormat{48000, 2}));
        EXPECT_EQ(copy->interleaved, buffer);
    }
    EXPECT_FALSE(forwarded.buffers->next().has_value());

    const auto plain = recorder.start(false);
    input->push(buffer);
    recorder.stop();
    // buffers is dereferenced here, so start(false) must also hand out a queue, one that stays
    // empty.
    EXPECT_FALSE(plain.buffers->tryNext().has_value());
}

TEST_F(RecorderTest, DeviceLossStopsOnceAndCallsBackOnMainThread) {
    int calls = 0;
    QThread* calledOn = nullptr;
    recorder.onUnexpectedStop = [&] {
        ++calls;
        calledOn = QThread::currentThread();
        EXPECT_FALSE(recorder.isRecording());
    };
    ASSERT_TRUE(recorder.start());
    pushSine(0.5, 1.0);
    std::thread server([&] { input->simulateDeviceLost(); });
    server.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FLOAT_EQ(levels.back(), 0.0f);
    // What was captured before the change stays for the owner.
    EXPECT_NEAR(static_cast<double>(recorder.sampleCount()), 8000.0, 160.0);

    // A report that arrives after the owner already stopped, or from an earlier recording after a
    // new one started, is ignored.
    ASSERT_TRUE(recorder.start());
    std::thread late([&] { input->simulateDeviceLost(); });
    late.join();
    // The report from the second recording is still waiting while a third one starts.
    // isRecording() is true again by the time it is handled, so the recorder has to tell which
    // recording a report belongs to.
    recorder.stop();
    ASSERT_TRUE(recorder.start());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(recorder.isRecording());
}

} // namespace
