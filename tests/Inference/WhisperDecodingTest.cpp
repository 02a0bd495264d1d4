#include "Inference/WhisperAudioChunker.h"
#include "Inference/WhisperDecodingBudget.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperRecognizer.h"
#include "Inference/WhisperTokenizer.h"
#include "Inference/WhisperWindowDecoder.h"
#include "ScriptedWhisperModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kelvo {
namespace {

using test::PlannedStep;

// The word ids follow the 256 single-byte tokens that makeTokenizer puts first, so they must stay
// in step with its word list.
constexpr int32_t kHello = 256; // " Hello"
constexpr int32_t kWorld = 257; // " world"
constexpr int32_t kThe = 258;   // " the"
constexpr int32_t kTs0 = 50365; // <|0.00|>

// Timestamp tokens are 0.02 s apart: ts(1.0) is 50365 + 50 = 50415. Rounding is needed because a
// quotient such as 1.02 / 0.02 may come out just below the whole number.
int32_t ts(double seconds) {
    return kTs0 + static_cast<int32_t>(std::lround(seconds / 0.02));
}

// Ids 0 to 255 are the single bytes and the words follow in list order, so " Hello" is 256 and "
// A" is 259.
WhisperTokenizer makeTokenizer() {
    std::vector<std::string> vocab;
    for (int b = 0; b < 256; ++b)
        vocab.emplace_back(1, static_cast<char>(b));
    for (const char* word : {" Hello", " world", " the", " A", " B", " C", " D"})
        vocab.emplace_back(word);
    return WhisperTokenizer(vocab);
}

std::vector<PlannedStep> steps(std::initializer_list<int32_t> tokens, float margin = 30.0f) {
    std::vector<PlannedStep> out;
    for (int32_t t : tokens)
        out.push_back({t, margin});
    return out;
}

// Forty times the same word between two timestamps: every token is likely, so the compression
// ratio is what gives this output away.
std::vector<PlannedStep> repetition() {
    std::vector<PlannedStep> out{{kTs0}};
    for (int i = 0; i < 40; ++i)
        out.push_back({kThe});
    out.push_back({ts(5.0)});
    return out;
}

// A timestamp, then `count` letter tokens in an order that does not repeat itself (its text compresses
// less than 2), then end of text.
std::vector<PlannedStep> letters(int count) {
    std::vector<PlannedStep> out{{kTs0}};
    uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back({static_cast<int32_t>('a' + (x >> 16) % 26)});
    }
    return out;
}

// Fixes the language and turns detection off, so the start tokens are known before the first
// decoder call.
WhisperDecodingOptions withHint(const std::string& language) {
    WhisperDecodingOptions o;
    o.language = language;
    o.detectLanguage = false;
    o.usePrefillPrompt = true;
    return o;
}

class WhisperWindowDecoding : public ::testing::Test {
protected:
    WhisperWindowResult run(const WhisperDecodingOptions& options, const WhisperWindowContext& context = {},
                            int32_t positions = 1500) {
        model.encode({}, positions);
        WhisperWindowDecoder decoder(model, tokenizer, model.special);
        std::mt19937_64 rng(1);
        return decoder.decode(options, rng, context);
    }
    // A window of `seconds` of audio encoded on a shortened context, with the whole window to fall
    // back on.
    WhisperWindowResult runShortened(const WhisperDecodingOptions& options, double seconds) {
        WhisperWindowContext context;
        context.audioSamples = static_cast<size_t>(seconds * 16000);
        context.encodeWholeWindow = [this] { model.encode({}, 1500); };
        context.log = [this](bool warning, const std::string& message) {
            notes.push_back({warning, message});
        };
        return run(options, context, 384);
    }
    std::vector<int32_t> prefixFed() const {
        const auto task = std::find(model.sequence.begin(), model.sequence.end(), model.special.transcribe);
        return {model.sequence.begin(), task + 1};
    }

    test::ScriptedWhisperModel model;
    WhisperTokenizer tokenizer = makeTokenizer();
    std::vector<std::pair<bool, std::string>> notes; // (warning, message) the decoder logged
};

TEST_F(WhisperWindowDecoding, HintPrefillsLanguageAndTask) {
    model.plan = [](int, int) { return steps({kTs0, kHello, kWorld, ts(1.0)}); };
    const WhisperWindowResult r = run(withHint("et"));
    const int32_t et = *model.special.languageToken("et");
    EXPECT_EQ(prefixFed(), (std::vector<int32_t>{50258, et, 50360}));
    EXPECT_EQ(r.language, et);
    EXPECT_EQ(r.tokens, (std::vector<int32_t>{kTs0, kHello, kWorld, ts(1.0)}));
    EXPECT_EQ(r.text, " Hello world");
    EXPECT_EQ(r.attempts, 1);
    EXPECT_FALSE(r.silent);
    // A margin of 30 outweighs all other tokens together (e^30 ≈ 10^13 against about 52000), so
    // the log-probabilities are close to 0.
    EXPECT_NEAR(r.averageLogProb, 0.0, 1e-3);
}

// At the start token the model rates text token 100 at 40, its language at 20 and the other
// languages at 5. A plain maximum would pick the text token, so the choice has to be limited to
// language tokens.
TEST_F(WhisperWindowDecoding, DetectsLanguageAmongLanguageTokensOnly) {
    model.plan = [](int, int) { return steps({kTs0, kHello, ts(1.0)}); };
    for (const std::string hint : {"", "xx"}) { // no hint, or one the model does not know
        WhisperDecodingOptions o;
        o.language = hint;
        const WhisperWindowResult r = run(o);
        EXPECT_EQ(r.language, model.language) << hint;
        EXPECT_EQ(prefixFed(), (std::vector<int32_t>{50258, model.language, 50360})) << hint;
        EXPECT_EQ(r.text, " Hello");
    }
}

// Of the prompt tokens 1000 to 1299 the last 223 are kept, which is 448 / 2 - 1 for the model's
// text context of 448. The first one kept is 1000 + 300 - 223 = 1077.
TEST_F(WhisperWindowDecoding, PromptPrecedesStartAndKeepsItsTail) {
    model.plan = [](int, int) { return steps({kTs0, kHello, ts(1.0)}); };
    WhisperDecodingOptions o = withHint("en");
    for (int i = 0; i < 300; ++i)
        o.promptTokens.push_back(1000 + i);
    run(o);
    const std::vector<int32_t> prefix = prefixFed();
    ASSERT_EQ(prefix.size(), 1u + 223u + 3u);
    EXPECT_EQ(prefix.front(), 50362);
    EXPECT_EQ(prefix[1], 1000 + 300 - 223);
    EXPECT_EQ(prefix[223], 1299);
    EXPECT_EQ((std::vector<int32_t>(prefix.end() - 3, prefix.end())),
              (std::vector<int32_t>{50258, 50259, 50360}));
}

// Each bad first attempt is meant to fail for its own reason, and the second attempt is good. The
// result must therefore come from attempt two, one temperature step of 0.2 up, where a margin of
// 30 still makes sampling pick the planned tokens.
TEST_F(WhisperWindowDecoding, FallbackReasons) {
    struct Case {
        const char* name;
        std::vector<PlannedStep> firstAttempt;
    };
    const std::vector<PlannedStep> good = steps({kTs0, kHello, kWorld, ts(1.0)});
    std::vector<PlannedStep> unlikelyTokens = steps({kTs0, kHello, kWorld, kHello, ts(2.0)}, 8.0f);
    std::vector<PlannedStep> unlikelyFirst = good;
    unlikelyFirst[0] = {-1}; // every timestamp equally likely: log(1/1501) < −1.5
    const Case cases[] = {{"repetition compresses too well", repetition()},
                          {"average log-probability below −1", unlikelyTokens},
                          {"first token log-probability below −1.5", unlikelyFirst}};
    for (const Case& c : cases) {
        model.plan = [&](int, int attempt) { return attempt == 0 ? c.firstAttempt : good; };
        const WhisperWindowResult r = run(withHint("en"));
        EXPECT_EQ(r.attempts, 2) << c.name;
        EXPECT_FLOAT_EQ(r.temperature, 0.2f) << c.name;
        EXPECT_EQ(r.text, " Hello world") << c.name;
    }
}

TEST_F(WhisperWindowDecoding, UnlikelyFirstTokenStopsTheAttemptEarly) {
    model.plan = [](int, int attempt) {
        std::vector<PlannedStep> s = steps({kTs0, kHello, kWorld, kHello, kWorld, ts(1.0)});
        if (attempt == 0)
            s[0] = {-1};
        return s;
    };
    const WhisperWindowResult r = run(withHint("en"));
    EXPECT_EQ(r.attempts, 2);
    // The first sampled token comes from the call that feeds the task token, which is not counted
    // here. The second attempt then feeds its six tokens one by one, and the last of these calls
    // yields end of text.
    EXPECT_EQ(model.sampledDecodes, 6); // none in the first attempt, six in the second
}

// Temperatures run 0, 0.2, 0.4, 0.6, 0.8 and 1.0, which makes six attempts. The output stays bad,
// yet it is returned with its ratio and not replaced by silence.
TEST_F(WhisperWindowDecoding, GivesUpAfterFiveFallbacksKeepingTheLastAttempt) {
    model.plan = [](int, int) { return repetition(); };
    const WhisperWindowResult r = run(withHint("en"));
    EXPECT_EQ(r.attempts, 6);
    EXPECT_NEAR(r.temperature, 1.0f, 1e-6);
    EXPECT_GT(r.compressionRatio, 2.4);
    EXPECT_FALSE(r.silent);
}

// A decode on a shortened window that runs away — (a) its text repeats itself, (b) it holds more tokens
// than 5 s of speech can, (c) it ends at the token limit without end of text — is decoded again on the
// whole window, at temperature 0 before any fallback, and the whole window's result stands. A clean
// decode stays on the shortened window, and a full window never takes this path.
TEST_F(WhisperWindowDecoding, RunawayOnAShortenedWindowIsDecodedAgainOnTheWholeWindow) {
    const std::vector<PlannedStep> good = steps({kTs0, kHello, kWorld, ts(1.0)});
    WhisperDecodingOptions shortLimit = withHint("en");
    shortLimit.sampleLength = 40; // below the 88 tokens of the runaway bound: only (c) can trip
    const struct {
        const char* name;
        std::vector<PlannedStep> shortened;
        WhisperDecodingOptions options;
        bool retried;
    } cases[] = {
        {"(a) compression ratio", repetition(), withHint("en"), true},
        {"(b) more tokens than 5 s can hold", letters(95), withHint("en"), true},
        {"(c) no end of text", letters(60), shortLimit, true},
        {"clean", good, withHint("en"), false},
    };
    EXPECT_EQ(WhisperWindowDecoder::runawayTokens(5 * 16000), 88);
    for (const auto& c : cases) {
        model = {};
        notes.clear();
        int shortenedAttempts = 0;
        model.plan = [&](int window, int attempt) {
            if (window == 0)
                shortenedAttempts = std::max(shortenedAttempts, attempt + 1);
            return window == 0 ? c.shortened : good;
        };
        const WhisperWindowResult r = runShortened(c.options, 5.0);
        EXPECT_EQ(r.wholeWindowRetry, c.retried) << c.name;
        EXPECT_EQ(model.encodedPositions,
                  c.retried ? std::vector<int32_t>({384, 1500}) : std::vector<int32_t>({384}))
            << c.name;
        EXPECT_EQ(shortenedAttempts, 1) << c.name; // no fallback on the shortened window
        EXPECT_EQ(r.text, " Hello world") << c.name;
        EXPECT_EQ(r.attempts, 1) << c.name;
        EXPECT_FLOAT_EQ(r.temperature, 0.0f) << c.name;
        ASSERT_EQ(notes.size(), c.retried ? 1u : 0u) << c.name;
        if (c.retried)
            EXPECT_FALSE(notes[0].first) << c.name; // a debug note, not a warning
    }

    // On the whole window the same runaway goes through the fallbacks as before.
    model = {};
    model.plan = [](int, int attempt) {
        return attempt == 0 ? repetition() : steps({kTs0, kHello, ts(1.0)});
    };
    const WhisperWindowResult whole = run(withHint("en"));
    EXPECT_FALSE(whole.wholeWindowRetry);
    EXPECT_EQ(model.encodes, 1);
    EXPECT_EQ(whole.attempts, 2);
}

// A window that never emits end of text stops at a token limit that follows its audio, and the
// fallbacks stop when the clip's time budget is spent; the first attempt always runs, and the best
// attempt so far stands, with one warning.
TEST_F(WhisperWindowDecoding, NeverEndingWindowIsBoundedByTokensAndTime) {
    const struct {
        double seconds;
        int limit;
    } bounds[] = {{1.5, 52}, {5.0, 136}, {8.0, 208}, {30.0, 224}};
    for (const auto& b : bounds) {
        model = {};
        model.plan = [](int, int) { return letters(1000); };
        WhisperWindowContext context;
        context.audioSamples = static_cast<size_t>(b.seconds * 16000);
        const WhisperWindowResult r = run(withHint("en"), context);
        EXPECT_EQ(WhisperWindowDecoder::maxTokens(context.audioSamples, 224), b.limit) << b.seconds;
        EXPECT_EQ(static_cast<int>(r.tokens.size()), b.limit) << b.seconds;
        EXPECT_TRUE(r.reachedTokenLimit) << b.seconds;
        EXPECT_FALSE(r.endOfText) << b.seconds;
        EXPECT_EQ(r.attempts, 1) << b.seconds; // varied text at full confidence: no fallback
    }

    // Repeating itself without end: every attempt asks for a fallback. Each decoder call takes 10 ms on
    // the budget's clock.
    const struct {
        double budget;
        int attempts; // attempts made
        bool overBudget;
    } budgets[] = {{0.0, 1, true}, {3.0, 3, true}, {1000.0, 6, false}};
    for (const auto& b : budgets) {
        model = {};
        notes.clear();
        double now = 0.0;
        model.plan = [](int, int attempt) {
            std::vector<PlannedStep> s{{kTs0}};
            for (int i = 0; i < 1000; ++i)
                s.push_back({attempt % 2 ? kHello : kThe});
            return s;
        };
        model.onDecode = [&now] { now += 0.01; };
        WhisperDecodingBudget budget(b.budget, [&now] { return now; });
        WhisperWindowContext context;
        context.audioSamples = 5 * 16000;
        context.budget = &budget;
        context.log = [this](bool warning, const std::string& message) {
            notes.push_back({warning, message});
        };
        const WhisperWindowResult r = run(withHint("en"), context);
        EXPECT_EQ(model.attemptsInWindow, b.attempts) << b.budget;
        EXPECT_EQ(r.overBudget, b.overBudget) << b.budget;
        EXPECT_EQ(static_cast<int>(r.tokens.size()), 136) << b.budget; // a whole attempt, not a cut one
        // The clock stops within one decoder call of the budget, or after the first attempt.
        EXPECT_LE(now, std::max(b.budget, 1.4) + 0.011) << b.budget;
        EXPECT_EQ(notes.size(), b.overBudget ? 1u : 0u) << b.budget;
        if (b.overBudget)
            EXPECT_TRUE(notes[0].first) << b.budget;
    }
}

// The first plan is unsure of its text, so a high no-speech probability makes the window silent.
// The second has the same no-speech probability but sure tokens, and its text is kept.
TEST_F(WhisperWindowDecoding, NoSpeechNeedsAlsoLowConfidence) {
    model.noSpeechLogit = 60.0f; // no-speech probability ≈ 1
    model.plan = [](int, int) { return steps({kTs0, kHello, kWorld, kHello, ts(2.0)}, 8.0f); };
    WhisperWindowResult r = run(withHint("en"));
    EXPECT_GT(r.noSpeechProb, 0.99);
    EXPECT_TRUE(r.silent);
    EXPECT_EQ(r.attempts, 1); // silence is not retried

    model.plan = [](int, int) { return steps({kTs0, kHello, ts(1.0)}); };
    r = run(withHint("en"));
    EXPECT_FALSE(r.silent);
    EXPECT_EQ(r.text, " Hello");
}

TEST_F(WhisperWindowDecoding, FilterRules) {
    WhisperWindowDecoder decoder(model, tokenizer, model.special);
    const int32_t eot = 50257;
    // `sampled` holds the tokens chosen since the task token. After filtering, allowed tokens must
    // keep a finite logit and suppressed ones must not.
    struct Case {
        const char* name;
        std::vector<int32_t> sampled;
        std::vector<int32_t> allowed;
        std::vector<int32_t> suppressed;
        WhisperDecodingOptions options = {};
    };
    WhisperDecodingOptions extra;
    extra.suppressTokens = {kWorld};
    WhisperDecodingOptions initial;
    initial.maxInitialTimestamp = 1.0f;
    WhisperDecodingOptions plain;
    plain.withoutTimestamps = true;
    const Case cases[] = {
        {"first token is a timestamp", {}, {kTs0, ts(29.0)}, {kHello, eot, 50364}},
        {"standard and extra suppression", {kTs0}, {kHello}, {1, 50254, 50359, 50360, 50363, kWorld}, extra},
        {"timestamps do not go back", {ts(1.0), kHello}, {ts(1.02), eot}, {ts(1.0), ts(0.5)}},
        {"a segment end is followed by its pair or the end",
         {kTs0, kHello, ts(1.0)},
         {ts(1.0), ts(2.0), eot},
         {kHello, ts(0.98)}},
        {"a closed pair is followed by text",
         {kTs0, kHello, ts(1.0), ts(1.0)},
         {kHello, eot},
         {ts(1.0), ts(2.0)}},
        {"latest first timestamp", {}, {ts(1.0)}, {ts(1.02)}, initial},
        {"no timestamps at all", {}, {kHello, eot}, {kTs0, ts(10.0)}, plain},
    };
    for (const Case& c : cases) {
        // Filtering changes the logits in place, so each case starts from a fresh set.
        std::vector<float> logits(51866, 0.0f);
        for (int32_t id : c.allowed) {
            // End of text (50257) lies below the timestamps and is raised too. Without this, the
            // rule that forces a timestamp would suppress the text that a case expects to be
            // allowed.
            if (id < kTs0)
                logits[static_cast<size_t>(id)] = 8.0f; // text outweighs all timestamps (1501 · e⁰ < e⁸)
        }
        decoder.applyFilters(c.options, c.sampled, logits);
        for (int32_t id : c.allowed)
            EXPECT_TRUE(std::isfinite(logits[static_cast<size_t>(id)])) << c.name << " token " << id;
        for (int32_t id : c.suppressed)
            EXPECT_FALSE(std::isfinite(logits[static_cast<size_t>(id)])) << c.name << " token " << id;
    }

    // When the timestamps together outweigh the best text token, a timestamp is forced.
    std::vector<float> logits(51866, 0.0f);
    // No single timestamp beats the word (0 against 5), but about 1500 of them at e^0 outweigh e^5
    // ≈ 148, so the rule must compare their sum.
    logits[kHello] = 5.0f;
    decoder.applyFilters({}, {kTs0, kHello}, logits);
    EXPECT_FALSE(std::isfinite(logits[kHello]));
    EXPECT_TRUE(std::isfinite(logits[static_cast<size_t>(ts(1.0))]));
}

// Ids 10 to 15 are the only possible tokens. Temperature 0 takes the best, 10; at 1.0 a top-k of 5
// must leave out 15, which would otherwise get about 13 % of the draws. 500 draws are plenty to
// see each of the other five.
TEST(WhisperWindowDecoder, PickTokenIsGreedyAtZeroAndTopKAbove) {
    std::vector<float> logits(100, -std::numeric_limits<float>::infinity());
    const float values[] = {5.0f, 4.9f, 4.8f, 4.7f, 4.6f, 4.5f};
    for (int i = 0; i < 6; ++i)
        logits[static_cast<size_t>(10 + i)] = values[i];
    std::mt19937_64 rng(3);
    EXPECT_EQ(WhisperWindowDecoder::pickToken(logits, 0.0f, 5, rng), 10);
    std::map<int32_t, int> seen;
    for (int i = 0; i < 500; ++i)
        ++seen[WhisperWindowDecoder::pickToken(logits, 1.0f, 5, rng)];
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.count(15), 0u);
}

TEST(WhisperWindowDecoder, CompressionRatio) {
    // Empty text has a defined ratio of 0, so it does not count as repetitive.
    EXPECT_EQ(WhisperWindowDecoder::compressionRatio(""), 0.0);
    EXPECT_LT(WhisperWindowDecoder::compressionRatio(" And so, my fellow Americans, ask not."), 2.4);
    std::string repeated;
    for (int i = 0; i < 30; ++i)
        repeated += " the";
    EXPECT_GT(WhisperWindowDecoder::compressionRatio(repeated), 2.4);
}

// --- whole clips ---

class WhisperClipDecoding : public ::testing::Test {
protected:
    // Each call builds a new recognizer around the same model, so the number of encodes adds up
    // over the calls in a test.
    std::string run(const std::vector<float>& samples, WhisperDecodingOptions options = withHint("en"),
                    bool shortContext = true) {
        WhisperRecognizer recognizer(model, mel, tokenizer, model.special);
        recognizer.setShortContext(shortContext);
        return recognizer.transcribe(samples, options);
    }
    // Evenly loud noise at 16000 samples per second, the same on each call; a stretch set to zero
    // is then clearly the quietest place.
    static std::vector<float> noise(double seconds) {
        std::vector<float> s(static_cast<size_t>(seconds * 16000));
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-0.3f, 0.3f);
        for (float& v : s)
            v = u(rng);
        return s;
    }

    test::ScriptedWhisperModel model;
    WhisperTokenizer tokenizer = makeTokenizer();
    // The filter values do not affect the text, since the scripted model ignores the features it
    // is given.
    WhisperLogMel mel{std::vector<float>(201, 0.01f), 1};
};

TEST_F(WhisperClipDecoding, ClipsUpToTheClipTimeGiveNoText) {
    model.plan = [](int, int) { return steps({kTs0, kHello, ts(0.5)}); };
    EXPECT_EQ(run({}), "");
    // Exactly 1.0 s still counts as too short, and such clips must not reach the encoder at all.
    EXPECT_EQ(run(noise(1.0)), "");
    EXPECT_EQ(model.encodes, 0);
    EXPECT_EQ(run(noise(1.5)), "Hello");
    EXPECT_EQ(model.encodes, 1);
}

// With the short context, only the window that ends the clip is shortened when it holds less than
// 30 s: on its audio's positions plus at least 128, in multiples of 16. Every other window (the pieces
// of a long clip before its last) and every window with the short context off is encoded on all 1500.
// Decoding (here: the text) is the same.
TEST_F(WhisperClipDecoding, OnlyTheLastShortWindowIsShortened) {
    model.plan = [](int, int) { return steps({kTs0, kHello, ts(0.5)}); };
    std::vector<float> long40 = noise(40.0);
    std::fill(long40.begin() + 25 * 16000, long40.begin() + 26 * 16000, 0.0f); // cut at 25.5 s
    const struct {
        const char* name;
        std::vector<float> samples;
        bool shortContext;
        std::vector<int32_t> positions;
        const char* text;
    } cases[] = {
        {"5 s", noise(5.0), true, {384}, "Hello"},          // 250 + 128 = 378 → 384
        {"5.12 s", noise(5.12), true, {384}, "Hello"},      // 256 + 128
        {"5.13 s", noise(5.13), true, {400}, "Hello"},      // a partial position counts whole
        {"20 s", noise(20.0), true, {1136}, "Hello"},       // 1000 + 128 = 1128 → 1136
        {"28 s", noise(28.0), true, {1500}, "Hello"},       // the margin is capped by the window
        {"5 s, off", noise(5.0), false, {1500}, "Hello"},   // short context off
        {"40 s", long40, true, {1500, 864}, "Hello Hello"}, // 25.5 s whole; 14.5 s: 725 + 128 → 864
        {"40 s, off", long40, false, {1500, 1500}, "Hello Hello"},
    };
    for (const auto& c : cases) {
        model.encodedPositions.clear();
        EXPECT_EQ(run(c.samples, withHint("en"), c.shortContext), c.text) << c.name;
        EXPECT_EQ(model.encodedPositions, c.positions) << c.name;
    }
}

// The time budget is the whole clip's: 2 s + 0.5 s per second of audio, spent across its windows. A
// 40 s clip whose windows repeat themselves without end: the first window uses all six attempts, the
// shortened last one runs away, is decoded again on the whole window, and its fallbacks stop when the
// budget is spent — with one warning for the clip.
TEST_F(WhisperClipDecoding, TheTimeBudgetSpansTheWholeClip) {
    std::vector<float> samples = noise(40.0);
    std::fill(samples.begin() + 25 * 16000, samples.begin() + 26 * 16000, 0.0f);
    model.plan = [](int, int attempt) {
        std::vector<PlannedStep> s{{kTs0}};
        for (int i = 0; i < 1000; ++i)
            s.push_back({attempt % 2 ? kHello : kThe});
        return s;
    };
    double now = 0.0;
    model.onDecode = [&now] { now += 0.01; };
    std::vector<std::pair<bool, std::string>> notes;
    WhisperRecognizer recognizer(model, mel, tokenizer, model.special);
    recognizer.setClock([&now] { return now; });
    recognizer.setLog([&notes](bool warning, const std::string& message) {
        notes.push_back({warning, message});
    });
    const std::string text = recognizer.transcribe(samples, withHint("en"));
    EXPECT_FALSE(text.empty()); // the best attempts stand
    EXPECT_EQ(WhisperDecodingBudget::limitFor(samples.size()), 22.0);
    EXPECT_EQ(model.encodedPositions, (std::vector<int32_t>{1500, 864, 1500}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_FALSE(notes[0].first); // the retry on the whole window
    EXPECT_NE(notes[0].second.find("ran away"), std::string::npos) << notes[0].second;
    EXPECT_TRUE(notes[1].first); // the spent budget
    // Beyond the budget: at most the retry's first attempt (226 decoder calls of 10 ms).
    EXPECT_LE(now, 22.0 + 2.27);
    EXPECT_GT(now, 22.0);
}

TEST_F(WhisperClipDecoding, WindowEndingInsideASegmentContinuesFromItsStart) {
    const int32_t a = 259, b = 260, c = 261, d = 262;
    model.plan = [&](int window, int) {
        // The third segment starts at 10.0 s and has no end, so its text is dropped and the next
        // window starts there. Keeping it as well would give "A B C C D".
        if (window == 0) // two closed segments, then one cut off by the window's end
            return steps({kTs0, a, ts(5.0), ts(5.0), b, ts(10.0), ts(10.0), c});
        return steps({kTs0, c, d, ts(14.0)});
    };
    EXPECT_EQ(run(noise(25.0)), "A B C D");
    EXPECT_EQ(model.encodes, 2);
}

// Going on from 2.0 s would leave 0.5 s of audio, which is too short to be decoded, so dropping
// the open segment as in the test above would lose "world".
TEST_F(WhisperClipDecoding, UnfinishedSegmentAtTheVeryEndIsKept) {
    model.plan = [&](int, int) { return steps({kTs0, kHello, ts(2.0), ts(2.0), kWorld}); };
    EXPECT_EQ(run(noise(2.5)), "Hello world"); // 0.5 s left after the last timestamp: not decoded again
    EXPECT_EQ(model.encodes, 1);
}

TEST_F(WhisperClipDecoding, SilentWindowsAreDropped) {
    model.noSpeechLogit = 60.0f;
    model.plan = [](int, int) { return steps({kTs0, kHello, kWorld, kHello, ts(2.0)}, 8.0f); };
    // The model does produce words here, but the window is judged silent, so none of them reach
    // the result.
    EXPECT_EQ(run(noise(5.0)), "");
}

TEST_F(WhisperClipDecoding, LongAudioIsSplitAndPiecesJoined) {
    std::vector<float> samples = noise(70.0);
    // Cutting in the middle of the pause, at 25.5 s, leaves 44.5 s, which needs two more pieces of
    // at most 30 s.
    std::fill(samples.begin() + 25 * 16000, samples.begin() + 26 * 16000, 0.0f); // a pause at 25–26 s
    const auto pieces = WhisperAudioChunker::split(samples);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].second, 25 * 16000 + 8000); // the middle of the pause
    EXPECT_EQ(pieces[1].first, pieces[0].second);
    EXPECT_EQ(pieces[2].second, samples.size());
    for (const auto& [begin, end] : pieces)
        EXPECT_LE(end - begin, 30u * 16000u);

    // Windows are numbered across pieces, so window 1 is the second piece. Three encodes show that
    // each piece took a single window.
    model.plan = [](int window, int) { return steps({kTs0, window == 1 ? kWorld : kHello, ts(1.0)}); };
    EXPECT_EQ(run(samples), "Hello world Hello");
    EXPECT_EQ(model.encodes, 3);
}

TEST(WhisperRecognizer, JoinsResultTextsWithOneSpace) {
    EXPECT_EQ(WhisperRecognizer::joinResults({"Hello", "world."}), "Hello world.");
    // Texts are trimmed before joining and blank ones are left out; otherwise the empty string and
    // the newline would leave extra spaces between the words.
    EXPECT_EQ(WhisperRecognizer::joinResults({" Hello ", "", "\n", " world.\n"}), "Hello world.");
    EXPECT_EQ(WhisperRecognizer::joinResults({}), "");
}

} // namespace
} // namespace kelvo
