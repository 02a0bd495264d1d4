/*
 * Runs the speech transcriber on a tiny model with random weights, so results are judged by state,
 * error kind and emptiness rather than by which words come out. The fixture writes the model file
 * and hands out a source that counts its calls; load() asks that source for a path, and
 * transcribe() then answers through a QFuture. Errors travel inside the futures and are rethrown
 * by waitForFinished() or result(). A clip needs a finished load before it, and tests wait by
 * turning the event loop, except where they check that the answer is there as soon as the call
 * returns.
 */
#include "Transcription/WhisperTranscriber.h"

#include "Inference/WhisperModel.h"
#include "Inference/WhisperTokenizer.h"
#include "Storage/AppPaths.h"
#include "Transcription/TranscriberError.h"
#include "support/RandomWhisperModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>

namespace kelvo {
namespace {

// Turns the event loop in slices of up to 10 ms instead of blocking, so work queued to the test's
// thread can still be delivered while it waits. It has no time limit: a future that does not
// finish hangs the test. It reads no result, so a stored error stays in the future for the caller
// to check.
template <typename Future>
void waitFor(const Future& future) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// waitForFinished() rethrows the error stored in the future, so a future that ends without one
// reaches ADD_FAILURE. An exception of another type is not caught here and fails the calling test.
void expectCancelled(QFuture<QString> future) {
    try {
        future.waitForFinished();
        ADD_FAILURE() << "the transcription was not cancelled";
    } catch (const TranscriberError& e) {
        EXPECT_EQ(e.kind(), TranscriberError::Kind::cancelled);
    }
}

// A tiny random-weight model file, written once per test.
class WhisperTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal check: without a temporary folder there is nowhere to write the model, and the
        // test body is skipped.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(WhisperTranscriber::modelFileName).toStdString();
        test::RandomWhisperModel model;
        model.width = 32;
        model.heads = 2;
        model.encoderLayers = 1;
        model.decoderLayers = 1;
        model.type = GgmlType::Q5_0;
        model.write(path_);
    }

    // A source that reports two steps of progress and counts its calls; it fails while `failing` is set.
    WhisperTranscriber::ModelSource countingSource() {
        // The lambda reads the fixture through `this`, so a transcriber holding it must not
        // outlive the fixture; the tests keep theirs as locals of the test body.
        return [this](const WhisperTranscriber::Progress& progress) {
            ++sourceCalls_;
            // load() may be called without a callback, and calling an empty std::function would
            // throw bad_function_call.
            if (progress) {
                progress(0.5);
                progress(1.0);
            }
            // The failure comes after the count and both progress reports, so a failed attempt
            // still adds one to `sourceCalls_`.
            if (failing_)
                throw std::runtime_error("The download failed.");
            return path_;
        };
    }

    // Deletes the folder and the model file in it when the fixture goes away.
    QTemporaryDir dir_;
    std::string path_;
    // Atomic, like the flag below, so the test body can read or set them even while the source
    // runs on another thread.
    std::atomic<int> sourceCalls_{0};
    std::atomic<bool> failing_{false};
};

TEST_F(WhisperTranscriberTest, TranscribeBeforeLoadIsNotReadyEvenForAnEmptyClip) {
    WhisperTranscriber transcriber(countingSource());
    // An empty clip needs no model to answer, which makes it the case where a missing load could
    // slip through: the readiness check has to come before the empty-clip answer.
    QFuture<QString> result = transcriber.transcribe({}, std::nullopt, {});
    waitFor(result);
    try {
        result.waitForFinished();
        FAIL() << "no error";
    } catch (const TranscriberError& e) {
        EXPECT_EQ(e.kind(), TranscriberError::Kind::notReady);
        EXPECT_EQ(e.errorDescription(), "The speech model isn't loaded yet.");
    }
    // Asking for a transcription does not start a load on its own.
    EXPECT_EQ(sourceCalls_, 0);

    QFuture<void> load = transcriber.load();
    waitFor(load);
    ASSERT_TRUE(transcriber.isLoaded());
    // The same call as before the load now gives an empty text instead of an error, so only the
    // missing model caused the refusal.
    result = transcriber.transcribe({}, std::nullopt, {});
    waitFor(result);
    EXPECT_EQ(result.result(), "");
}

TEST_F(WhisperTranscriberTest, ConcurrentLoadsShareOneAndOnlyTheFirstSeesProgress) {
    WhisperTranscriber transcriber(countingSource());
    // Guards both vectors, since the callbacks may run on another thread. They capture these
    // locals by reference, so both loads are waited for before the vectors are read.
    std::mutex mutex;
    std::vector<double> first, second;
    QFuture<void> a = transcriber.load([&](double f) {
        std::lock_guard lock(mutex);
        first.push_back(f);
    });
    // Called before any wait, so it joins the load already under way: its future finishes with the
    // first one, but its callback is dropped.
    QFuture<void> b = transcriber.load([&](double f) {
        std::lock_guard lock(mutex);
        second.push_back(f);
    });
    waitFor(a);
    waitFor(b);
    EXPECT_EQ(sourceCalls_, 1);
    EXPECT_EQ(first, (std::vector<double>{0.5, 1.0}));
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(transcriber.isLoaded());

    // No waitFor here: the future has to be finished when load() returns, without a turn of the
    // event loop.
    QFuture<void> again = transcriber.load();
    EXPECT_TRUE(again.isFinished()); // already loaded: nothing to do
    EXPECT_EQ(sourceCalls_, 1);
}

TEST_F(WhisperTranscriberTest, FailedLoadReachesEveryWaiterAndIsRetriedByTheNextCall) {
    WhisperTranscriber transcriber(countingSource());
    failing_ = true;
    QFuture<void> a = transcriber.load();
    // Joins the attempt started above, so a single source call has to fail both futures.
    QFuture<void> b = transcriber.load();
    waitFor(a);
    waitFor(b);
    for (QFuture<void>* f : {&a, &b})
        EXPECT_THROW(f->waitForFinished(), std::runtime_error);
    EXPECT_FALSE(transcriber.isLoaded());
    EXPECT_EQ(sourceCalls_, 1);

    failing_ = false;
    // The failed attempt must not be kept as the shared load, or this call would get the old error
    // back. The source runs again, bringing the count to 2.
    QFuture<void> c = transcriber.load();
    waitFor(c);
    EXPECT_NO_THROW(c.waitForFinished());
    EXPECT_TRUE(transcriber.isLoaded());
    EXPECT_EQ(sourceCalls_, 2);
}

TEST_F(WhisperTranscriberTest, DamagedModelFileFailsTheLoad) {
    // The source succeeds here and returns a path where no file exists, so the error has to come
    // from the step that opens the model, after the source is done.
    WhisperTranscriber transcriber(
        [](const WhisperTranscriber::Progress&) { return std::string("/nonexistent/model.bin"); });
    QFuture<void> load = transcriber.load();
    waitFor(load);
    EXPECT_THROW(load.waitForFinished(), std::exception);
    EXPECT_FALSE(transcriber.isLoaded());
}

TEST_F(WhisperTranscriberTest, CachedModelSourceLooksInTheModelsCacheFolder) {
    const QString expected =
        QDir(AppPaths::cacheDirectory()).filePath(QStringLiteral("models/ggml-large-v3-turbo-q5_0.bin"));
    // This source looks in the cache folder rather than at the fixture's file, so the first load
    // finds nothing there and has to name the full path it looked for.
    WhisperTranscriber transcriber(WhisperTranscriber::cachedModelSource());
    QFuture<void> load = transcriber.load();
    waitFor(load);
    try {
        load.waitForFinished();
        FAIL() << "no error";
    } catch (const TranscriberError& e) {
        EXPECT_EQ(e.kind(), TranscriberError::Kind::engineFailure);
        EXPECT_TRUE(e.errorDescription().contains(expected)) << e.what();
    }

    // QFile::copy() neither creates folders nor overwrites an existing file, so the folder is made
    // first and the copy also proves that no model was there before.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(expected).path()));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(path_), expected));
    load = transcriber.load();
    waitFor(load);
    EXPECT_TRUE(transcriber.isLoaded());
}

TEST_F(WhisperTranscriberTest, TranscribesAClipOnTheWorker) {
    WhisperTranscriber transcriber(countingSource());
    QFuture<void> load = transcriber.load();
    waitFor(load);
    // Three seconds at 16,000 samples a second, 48,000 in all. The sine moves 0.05 radians per
    // sample, about 127 Hz, with a peak of 0.3, loud enough not to count as silence.
    std::vector<float> clip(16000 * 3);
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    QFuture<QString> text = transcriber.transcribe(clip, QStringLiteral("en"), {QStringLiteral("Tallinn")});
    waitFor(text);
    // Random weights: any text, but some text, without surrounding white space.
    const QString result = text.result();
    EXPECT_FALSE(result.isEmpty());
    EXPECT_EQ(result, result.trimmed());
}

// A clip that is all silence — digital zeros, or a steady noise floor — has no text, and the model
// does not run for it: the answer is there at once, before the worker could have taken it.
TEST_F(WhisperTranscriberTest, AllSilenceGivesNoTextWithoutRunningTheModel) {
    WhisperTranscriber transcriber(countingSource());
    waitFor(transcriber.load());
    std::vector<float> noise(16000 * 5);
    // A fixed seed gives the same noise on every run, so the clip cannot drift across the silence
    // limit by chance.
    std::mt19937 rng(2);
    std::normal_distribution<float> n(0.0f, 0.01f);
    for (float& v : noise)
        v = n(rng);
    for (const std::vector<float>& clip : {std::vector<float>(16000 * 5), noise}) {
        QFuture<QString> text = transcriber.transcribe(clip, QStringLiteral("en"), {});
        // Checked without waitFor on purpose: a clip handed to the worker could still be running
        // here.
        ASSERT_TRUE(text.isFinished());
        EXPECT_EQ(text.result(), QString());
    }
    // The same noise with a word in it goes to the model.
    for (size_t i = 16000 * 2; i < 16000 * 3; ++i)
        noise[i] += 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    // The tone fills samples 32,000 to 47,999, the third of the five seconds. Its peak of 0.3 is
    // thirty times the noise's deviation of 0.01, so one loud stretch is enough to send the whole
    // clip to the model.
    QFuture<QString> text = transcriber.transcribe(noise, QStringLiteral("en"), {});
    waitFor(text);
    EXPECT_FALSE(text.result().isEmpty());
}

// Unloading frees the model for later clips, while the clip already running finishes on it; the
// next load reads the file again.
TEST_F(WhisperTranscriberTest, UnloadKeepsTheRunningClipAndTheNextLoadReadsTheFileAgain) {
    WhisperTranscriber transcriber(countingSource());
    waitFor(transcriber.load());
    std::vector<float> clip(16000 * 3);
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    QFuture<QString> running = transcriber.transcribe(clip, QStringLiteral("en"), {});
    // Follows transcribe() with no wait between, so the clip has been accepted but its result not
    // yet collected. isLoaded() must turn false at once, even though that clip still needs the
    // model.
    transcriber.unload();
    EXPECT_FALSE(transcriber.isLoaded());
    waitFor(running);
    EXPECT_FALSE(running.result().isEmpty());

    // Sent after the unload, so it is refused like a clip before the first load and does not bring
    // the model back.
    QFuture<QString> later = transcriber.transcribe(clip, QStringLiteral("en"), {});
    waitFor(later);
    EXPECT_THROW(later.waitForFinished(), TranscriberError);
    waitFor(transcriber.load());
    EXPECT_TRUE(transcriber.isLoaded());
    EXPECT_EQ(sourceCalls_, 2);
}

TEST_F(WhisperTranscriberTest, DestroyingStopsARunningTranscription) {
    // Declared outside the block so that it outlives the transcriber, which is destroyed at the
    // closing brace with the clip still unfinished.
    QFuture<QString> text;
    {
        WhisperTranscriber transcriber(countingSource());
        QFuture<void> load = transcriber.load();
        waitFor(load);
        std::vector<float> clip(16000 * 600); // ten minutes: far longer than the test waits
        for (size_t i = 0; i < clip.size(); ++i)
            clip[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        text = transcriber.transcribe(clip, QStringLiteral("en"), {});
    }
    // No waitFor: the destructor itself has to finish the future, or a caller waiting on it would
    // be left hanging.
    ASSERT_TRUE(text.isFinished());
    expectCancelled(text);
}

// Cancelling a clip's token stops the model on it — the running one and one queued behind it — and
// the next clip runs at once, with nothing left raised from the cancelled ones.
TEST_F(WhisperTranscriberTest, CancellingStopsTheClipAndTheNextOneRuns) {
    WhisperTranscriber transcriber(countingSource());
    QFuture<void> load = transcriber.load();
    waitFor(load);
    std::vector<float> longClip(16000 * 600); // ten minutes: far longer than the test waits
    for (size_t i = 0; i < longClip.size(); ++i)
        longClip[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    const auto running = CancellationToken::create();
    const auto queued = CancellationToken::create();
    QFuture<QString> first = transcriber.transcribe(longClip, QStringLiteral("en"), {}, running);
    QFuture<QString> second = transcriber.transcribe(longClip, QStringLiteral("en"), {}, queued);
    // The waiting clip is cancelled before the running one, so its token is already raised when
    // the worker gets to it.
    queued->cancel();
    running->cancel();
    waitFor(first);
    waitFor(second);
    expectCancelled(first);
    expectCancelled(second);

    const auto cancelledBefore = CancellationToken::create();
    cancelledBefore->cancel();
    QFuture<QString> refused = transcriber.transcribe(longClip, QStringLiteral("en"), {}, cancelledBefore);
    // A token raised before the call is seen in transcribe() itself, so the future comes back
    // finished without a turn of the event loop.
    ASSERT_TRUE(refused.isFinished());
    expectCancelled(refused);

    const std::vector<float> shortClip(longClip.begin(), longClip.begin() + 16000 * 3);
    QFuture<QString> next =
        transcriber.transcribe(shortClip, QStringLiteral("en"), {}, CancellationToken::create());
    waitFor(next);
    // Only the absence of an error is checked, since a cancel flag left over from the earlier
    // clips would show up here as a cancelled error.
    EXPECT_NO_THROW(next.waitForFinished());
}

TEST_F(WhisperTranscriberTest, DecodingOptionsFollowTheHintAndKnownTerms) {
    // Loaded directly, without a transcriber, because only the tokenizer is needed. The tokenizer
    // is a reference into the model, so the model has to stay alive through the test.
    WhisperModel model(path_);
    const WhisperTokenizer& tokenizer = model.tokenizer();

    const WhisperDecodingOptions hinted =
        WhisperTranscriber::decodingOptions(QStringLiteral("et"), {}, &tokenizer);
    EXPECT_EQ(hinted.language, "et");
    EXPECT_FALSE(hinted.detectLanguage);
    EXPECT_TRUE(hinted.usePrefillPrompt);
    EXPECT_TRUE(hinted.promptTokens.empty());

    const QStringList terms = {QStringLiteral("Tallinn"), QStringLiteral("Nadia")};
    // The terms are joined by commas and start with a space, as they would in running text; the
    // same string is what gets encoded below.
    EXPECT_EQ(WhisperTranscriber::knownTermsPrompt(terms), " Tallinn, Nadia");
    // Without a hint the language stays empty, detection is switched on and the prefilled prompt
    // off, the reverse of the hinted case above.
    const WhisperDecodingOptions open = WhisperTranscriber::decodingOptions(std::nullopt, terms, &tokenizer);
    EXPECT_TRUE(open.language.empty());
    EXPECT_TRUE(open.detectLanguage);
    EXPECT_FALSE(open.usePrefillPrompt);
    EXPECT_EQ(open.promptTokens, tokenizer.encode(" Tallinn, Nadia"));
    EXPECT_EQ(tokenizer.decode(open.promptTokens), " Tallinn, Nadia");

    // Terms cannot be turned into tokens without a tokenizer, so they are dropped rather than
    // causing an error.
    EXPECT_TRUE(WhisperTranscriber::decodingOptions(std::nullopt, terms, nullptr).promptTokens.empty());

    // The engine's fixed values.
    EXPECT_FLOAT_EQ(open.temperature, 0.0f);
    // Starting at 0.0, five fallbacks of 0.2 take the temperature up to 1.0 at the last retry.
    EXPECT_FLOAT_EQ(open.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(open.temperatureFallbackCount, 5);
    EXPECT_EQ(open.topK, 5);
    EXPECT_FALSE(open.withoutTimestamps);
    EXPECT_FALSE(open.suppressBlank);
    EXPECT_FALSE(open.maxInitialTimestamp.has_value());
    EXPECT_FLOAT_EQ(open.windowClipTime, 1.0f);
    EXPECT_FLOAT_EQ(open.compressionRatioThreshold, 2.4f);
    EXPECT_FLOAT_EQ(open.logProbThreshold, -1.0f);
    EXPECT_FLOAT_EQ(open.firstTokenLogProbThreshold, -1.5f);
    EXPECT_FLOAT_EQ(open.noSpeechThreshold, 0.6f);
}

} // namespace
} // namespace kelvo
