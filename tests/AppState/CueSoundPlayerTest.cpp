// The feedback sounds as handed to the audio output: the right cue, scaled by the volume, and the
// alert that falls back to the desktop bell when there is no sound server.
#include "AppState/CueSoundPlayer.h"

#include "Audio/CueSynthesizer.h"
#include "Audio/FakeAudioOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kelvo::CueSoundPlayer;
using kelvo::CueSynthesizer;
using kelvo::FakeAudioOutput;
using kelvo::FeedbackSound;

namespace {

struct Fixture {
    Fixture() {
        auto fake = std::make_unique<FakeAudioOutput>();
        output = fake.get();
        player = std::make_unique<CueSoundPlayer>(std::move(fake), [this] { ++bells; });
    }
    FakeAudioOutput* output = nullptr;
    std::unique_ptr<CueSoundPlayer> player;
    int bells = 0;
};

std::vector<float> scaled(std::vector<float> samples, float gain) {
    for (float& s : samples) {
        s *= gain;
    }
    return samples;
}

TEST(CueSoundPlayer, PlaysEachCueScaledByItsVolume) {
    const int rate = CueSoundPlayer::kSampleRate;
    const struct {
        FeedbackSound sound;
        double volume;
        std::vector<float> expected;
    } cases[] = {
        {FeedbackSound::pop, 0.5, scaled(CueSynthesizer::pop(rate), 0.5f)},
        {FeedbackSound::pop, 0.75, scaled(CueSynthesizer::pop(rate), 0.75f)},
        {FeedbackSound::tink, 0.6, scaled(CueSynthesizer::tink(rate), 0.6f)},
        {FeedbackSound::tink, 0.4, scaled(CueSynthesizer::tink(rate), 0.4f)},
        // Out-of-range volumes are held to 0..1; silence is not sent at all.
        {FeedbackSound::tink, 1.5, CueSynthesizer::tink(rate)},
        {FeedbackSound::pop, 0.0, {}},
        {FeedbackSound::pop, -0.3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        Fixture f;
        f.player->play(c.sound, c.volume);
        const auto played = f.output->played();
        if (c.expected.empty()) {
            EXPECT_TRUE(played.empty());
            continue;
        }
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].sampleRate, rate);
        EXPECT_EQ(played[0].samples, c.expected);
    }
}

TEST(CueSoundPlayer, AlertPlaysAtFullLevelOrRingsTheBellWithoutASoundServer) {
    Fixture f;
    f.player->beep();
    ASSERT_EQ(f.output->played().size(), 1u);
    EXPECT_EQ(f.output->played()[0].samples, CueSynthesizer::alert(CueSoundPlayer::kSampleRate));
    EXPECT_EQ(f.bells, 0);

    f.output->setAvailable(false);
    f.player->beep();
    EXPECT_EQ(f.bells, 1);
    EXPECT_EQ(f.output->played().size(), 1u);

    // The cues still go to the output, which retries the server with each of them.
    f.player->play(FeedbackSound::pop, 0.5);
    EXPECT_EQ(f.output->played().size(), 2u);
}

} // namespace
