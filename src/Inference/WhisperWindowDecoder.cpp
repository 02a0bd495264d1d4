/*
 * Decodes one encoded window into tokens, text and quality figures. decode() runs attempts(),
 * which feeds the prompt tokens and calls sample() at rising temperatures until a result passes
 * the thresholds. Within sample(), each step filters the logits, picks a token and feeds it back
 * to the model. The model's decoder cache is shared state: each attempt needs it to hold exactly
 * the head tokens before the tail is fed. A window encoded on a shortened context gets one extra
 * pass on the whole context when its decode runs away.
 */
#include "Inference/WhisperWindowDecoder.h"

#include "Inference/WhisperDecodingBudget.h"
#include "Inference/WhisperInference.h"
#include "Inference/WhisperTokenizer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace kelvo {

namespace {

// The logit of a forbidden token: its exponential is 0, so it adds nothing to a sum of
// probabilities and cannot win while any finite logit is left.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Punctuation and symbol tokens that stand for no speech ("♪", "[", "(", "--"…), suppressed by default.
constexpr int32_t kNonSpeechTokens[] = {
    1,     2,     7,     8,     9,     10,    14,    25,    26,    27,    28,    29,    31,    58,
    59,    60,    61,    62,    63,    90,    91,    92,    93,    359,   503,   522,   542,   873,
    893,   902,   918,   922,   931,   1350,  1853,  1982,  2460,  2627,  3246,  3253,  3268,  3536,
    3846,  3961,  4183,  4667,  6585,  6647,  7273,  9061,  9383,  10428, 10929, 11938, 12033, 12331,
    12562, 13793, 14157, 14635, 15265, 15618, 16553, 16604, 18362, 18956, 20075, 21675, 22520, 26130,
    26161, 26435, 28279, 29464, 31650, 32302, 32470, 36865, 42863, 47425, 49870, 50254};

// log Σ exp(x) over the finite values of `values`; −∞ when there are none.
double logSumExp(std::span<const float> values) {
    // The largest value is taken out before exponentiating, so large logits do not overflow: for
    // 1000 and 1000 the sum is 1 + 1 and the result 1000 + ln 2, about 1000.69.
    float top = kNegInf;
    for (float v : values)
        top = std::max(top, v);
    // Subtracting −∞ from −∞ below would give NaN.
    if (top == kNegInf)
        return kNegInf;
    double sum = 0.0;
    for (float v : values)
        sum += std::exp(static_cast<double>(v) - top);
    return top + std::log(sum);
}

// Sets [begin, end) to −∞. Both bounds are clamped to the logits, and an end before begin gives an
// empty range, so callers may pass computed ids that lie past the vocabulary.
void suppressRange(std::span<float> logits, int32_t begin, int32_t end) {
    begin = std::clamp<int32_t>(begin, 0, static_cast<int32_t>(logits.size()));
    end = std::clamp<int32_t>(end, begin, static_cast<int32_t>(logits.size()));
    std::fill(logits.begin() + begin, logits.begin() + end, kNegInf);
}

} // namespace

WhisperWindowDecoder::WhisperWindowDecoder(WhisperInference& model, const WhisperTokenizer& tokenizer,
                                           const WhisperSpecialTokens& special)
    : m_model(model), m_tokenizer(tokenizer), m_special(special) {
    m_standardSuppressed.assign(std::begin(kNonSpeechTokens), std::end(kNonSpeechTokens));
    m_standardSuppressed.insert(m_standardSuppressed.end(),
                                {m_special.translate, m_special.transcribe, m_special.startOfTranscript,
                                 m_special.startOfPrevious, m_special.startOfLm, m_special.noSpeech});
    // The ids in m_special index the model's logits directly, so a layout of another size would
    // read and suppress the wrong entries.
    if (m_model.vocabularySize() != m_special.vocabularySize)
        throw std::invalid_argument(
            "Whisper decoder: the model has " + std::to_string(m_model.vocabularySize()) +
            " tokens but its vocabulary layout " + std::to_string(m_special.vocabularySize));
}

// Size of the text divided by its zlib-compressed size, a measure of repetition: 300 bytes that
// shrink to 100 give 3.0. Very short texts come out below 1 because of zlib's own overhead. Empty
// text and a failed compression give 0.
double WhisperWindowDecoder::compressionRatio(const std::string& text) {
    if (text.empty())
        return 0.0;
    // compress2 takes the buffer's capacity in size and replaces it with the number of bytes
    // written.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> buffer(size);
    if (compress2(buffer.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0.0;
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

// Feeds only the start token and takes the language token with the highest logit; on a tie the
// lower id wins. On return the decoder cache still holds that start token, which attempts() relies
// on when it reuses the pass. The logits are handed over unfiltered, because the no-speech
// probability is read from them.
int32_t WhisperWindowDecoder::detectLanguage(std::vector<float>* startLogits) {
    std::vector<float> logits(static_cast<size_t>(m_model.vocabularySize()));
    m_model.resetDecoder();
    const int32_t start[] = {m_special.startOfTranscript};
    m_model.decode(start, logits);
    int32_t best = m_special.firstLanguage;
    for (int32_t id = m_special.firstLanguage; id < m_special.firstLanguage + m_special.languageCount; ++id) {
        if (logits[static_cast<size_t>(id)] > logits[static_cast<size_t>(best)])
            best = id;
    }
    if (startLogits)
        *startLogits = std::move(logits);
    return best;
}

// Sets the logits of tokens that may not come next to −∞, judging by the tokens sampled so far.
// The prompt is not part of `sampled`, so an empty list means the first token of the window. The
// last rule compares probabilities and therefore has to run after all the others.
void WhisperWindowDecoder::applyFilters(const WhisperDecodingOptions& options,
                                        const std::vector<int32_t>& sampled, std::span<float> logits) const {
    const auto vocab = static_cast<int32_t>(logits.size());
    auto suppress = [&](int32_t id) {
        if (id >= 0 && id < vocab)
            logits[static_cast<size_t>(id)] = kNegInf;
    };
    // Keeps the window from opening with a blank or ending at once. It matters when timestamps are
    // off; with them on, the first token has to be a timestamp anyway.
    if (options.suppressBlank && sampled.empty()) {
        for (int32_t id : m_tokenizer.encode(" "))
            suppress(id);
        suppress(m_special.endOfText);
    }
    for (int32_t id : m_standardSuppressed)
        suppress(id);
    for (int32_t id : options.suppressTokens)
        suppress(id);

    const int32_t tsBegin = m_special.timestampBegin;
    if (options.withoutTimestamps) {
        suppressRange(logits, tsBegin, vocab);
        return;
    }
    suppress(m_special.noTimestamps);

    const size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && m_special.isTimestamp(sampled[n - 1]);
    // A lone first timestamp counts as a closed pair, so text or the end follows the timestamp
    // that opens the window.
    const bool penultimateWasTimestamp = n < 2 || m_special.isTimestamp(sampled[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            suppressRange(logits, tsBegin, vocab); // a pair just closed: text (or the end) follows
        else
            suppressRange(logits, 0, m_special.endOfText); // a segment end: its pair or the end follows
    }
    const auto lastTimestamp =
        std::find_if(sampled.rbegin(), sampled.rend(), [&](int32_t id) { return m_special.isTimestamp(id); });
    // With 50365 as the first timestamp, 2.00 s is 50465. After "<0.00> a <2.00>" the lowest
    // allowed id is 50465, so the next segment may open at the same moment; once text follows that
    // opening timestamp it is 50466, so no segment has zero length.
    if (lastTimestamp != sampled.rend()) {
        // Timestamps never decrease, and a segment's end lies after its start.
        const int32_t lowest =
            lastWasTimestamp && !penultimateWasTimestamp ? *lastTimestamp : *lastTimestamp + 1;
        suppressRange(logits, tsBegin, lowest);
    }
    if (n == 0) {
        suppressRange(logits, 0, tsBegin);
        if (options.maxInitialTimestamp) {
            // A limit of 1.0 s gives step 50, which stays allowed; suppression starts at step 51.
            // Rounding absorbs the inexact division by 0.02.
            const auto last = static_cast<int32_t>(
                std::lround(*options.maxInitialTimestamp / WhisperSpecialTokens::secondsPerTimestamp));
            suppressRange(logits, tsBegin + last + 1, vocab);
        }
    }

    // Timestamps compete as a group against the best single other token. Three timestamps at 0.15
    // each add up to 0.45 and beat a word at 0.40, although the word is the likeliest single
    // token; everything below the timestamps is then suppressed.
    const double total = logSumExp(logits);
    if (total == kNegInf)
        return;
    const double timestampMass = logSumExp(logits.subspan(static_cast<size_t>(tsBegin))) - total;
    float bestText = kNegInf;
    for (int32_t id = 0; id < tsBegin && id < vocab; ++id)
        bestText = std::max(bestText, logits[static_cast<size_t>(id)]);
    if (bestText == kNegInf || timestampMass > bestText - total)
        suppressRange(logits, 0, tsBegin);
}

// Returns the likeliest token at temperature 0 or with topK of 1 or less, and leaves the generator
// untouched in that case. Otherwise it draws from the topK likeliest tokens.
int32_t WhisperWindowDecoder::pickToken(std::span<const float> logits, float temperature, int topK,
                                        std::mt19937_64& rng) {
    const auto argmax = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (temperature <= 0.0f || topK <= 1 || logits[static_cast<size_t>(argmax)] == kNegInf)
        return argmax;
    const size_t k = std::min<size_t>(static_cast<size_t>(topK), logits.size());
    std::vector<int32_t> ids(logits.size());
    std::iota(ids.begin(), ids.end(), 0);
    std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(k), ids.end(),
                      [&](int32_t a, int32_t b) {
                          return logits[static_cast<size_t>(a)] > logits[static_cast<size_t>(b)];
                      });
    // Weights are relative to the best token, which gets 1, so the exponentials cannot overflow;
    // discrete_distribution normalises them. With logits 2.0 and 1.0 at temperature 0.5 the second
    // token weighs exp(−2), about 0.14. Suppressed tokens that fall within the top k weigh 0.
    std::vector<double> weights(k);
    const double top = logits[static_cast<size_t>(ids[0])];
    for (size_t i = 0; i < k; ++i) {
        const float l = logits[static_cast<size_t>(ids[i])];
        weights[i] = l == kNegInf ? 0.0 : std::exp((l - top) / temperature);
    }
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    return ids[pick(rng)];
}

// The limit grows with the audio in the window, rounded up, plus a fixed margin, and sampleLength
// caps it. A sampleLength of 0 or less still allows one token, which also keeps the clamp's bounds
// in order.
int WhisperWindowDecoder::maxTokens(size_t audioSamples, int sampleLength) {
    const double seconds = static_cast<double>(audioSamples) / 16000.0;
    const auto bound = static_cast<long>(std::ceil(kMaxTokensPerSecond * seconds)) + kTokenMargin;
    return static_cast<int>(std::clamp<long>(bound, 1, std::max(1, sampleLength)));
}

int WhisperWindowDecoder::runawayTokens(size_t audioSamples) {
    const double seconds = static_cast<double>(audioSamples) / 16000.0;
    return static_cast<int>(std::ceil(kRunawayTokensPerSecond * seconds)) + kRunawayTokenAllowance;
}

// Tests repetition, then token count against audio length, then a missing end of text; the first
// that applies supplies the reason. An attempt without tokens never counts. The result depends on
// the arguments alone, so decode() can call it again just to get the reason for its log line.
bool WhisperWindowDecoder::runsAway(const WhisperWindowResult& result, size_t audioSamples,
                                    const WhisperDecodingOptions& options, std::string* reason) {
    if (result.tokens.empty())
        return false;
    char text[160];
    const double seconds = static_cast<double>(audioSamples) / 16000.0;
    if (result.compressionRatio > options.compressionRatioThreshold) {
        std::snprintf(text, sizeof text, "its text compresses %.1f times (more than %.1f)",
                      result.compressionRatio, static_cast<double>(options.compressionRatioThreshold));
    } else if (static_cast<long>(result.tokens.size()) > runawayTokens(audioSamples)) {
        std::snprintf(text, sizeof text, "%zu tokens for %.1f s of audio (more than %d)",
                      result.tokens.size(), seconds, runawayTokens(audioSamples));
    } else if (result.reachedTokenLimit) {
        std::snprintf(text, sizeof text, "no end of text within %zu tokens", result.tokens.size());
    } else {
        return false;
    }
    if (reason)
        *reason = text;
    return true;
}

// Continues from the logits that follow the prompt until end of text, the token limit, a spent
// budget or an unlikely first token. It takes the logits by value because filtering changes them
// in place and each decode step overwrites them. If the prefix already fills the text context, no
// step runs and the attempt counts as having reached its limit.
WhisperWindowDecoder::Attempt
WhisperWindowDecoder::sample(const WhisperDecodingOptions& options, size_t prefixLength, long tokenLimit,
                             std::vector<float> logits, float temperature, bool stopOnUnlikelyFirstToken,
                             const WhisperDecodingBudget* budget, std::mt19937_64& rng) {
    Attempt attempt;
    const auto room = static_cast<long>(m_model.textContext()) - static_cast<long>(prefixLength);
    const long maxTokens = std::min(tokenLimit, room);
    for (long step = 0; step < maxTokens; ++step) {
        if (budget && budget->exhausted()) {
            attempt.stoppedByBudget = true;
            return attempt;
        }
        applyFilters(options, attempt.tokens, logits);
        const int32_t token = pickToken(logits, temperature, options.topK, rng);
        // The log probability is taken over the filtered logits and without the temperature, so
        // attempts at different temperatures can be compared.
        const double logProb = static_cast<double>(logits[static_cast<size_t>(token)]) - logSumExp(logits);
        attempt.sumLogProb += logProb;
        if (step == 0) {
            attempt.firstLogProb = logProb;
            attempt.firstTooUnlikely = logProb < options.firstTokenLogProbThreshold;
            if (attempt.firstTooUnlikely && stopOnUnlikelyFirstToken) {
                attempt.tokens.push_back(token);
                return attempt;
            }
        }
        if (token == m_special.endOfText) {
            attempt.endOfText = true;
            return attempt;
        }
        attempt.tokens.push_back(token);
        // The last permitted token is not fed back, since nothing would read the logits that
        // follow it.
        if (step + 1 < maxTokens) {
            const int32_t next[] = {token};
            m_model.decode(next, logits);
        }
    }
    attempt.reachedTokenLimit = true;
    return attempt;
}

namespace {

// Counts the decoder's time against the clip's budget while it lives (not while the window is
// encoded again).
class BudgetStretch {
public:
    explicit BudgetStretch(WhisperDecodingBudget* budget) : m_budget(budget) {
        if (m_budget)
            m_budget->resume();
    }
    // Pausing in the destructor also stops the clock when an exception, such as an aborted
    // inference, leaves the scope.
    ~BudgetStretch() {
        if (m_budget)
            m_budget->pause();
    }
    BudgetStretch(const BudgetStretch&) = delete;
    BudgetStretch& operator=(const BudgetStretch&) = delete;

private:
    WhisperDecodingBudget* m_budget;
};

// The better of two failed attempts: one that neither repeats itself nor stops at the token limit
// before one that does, then the more likely one.
bool better(const WhisperWindowResult& a, const WhisperWindowResult& b,
            const WhisperDecodingOptions& options) {
    const auto sound = [&](const WhisperWindowResult& r) {
        return r.compressionRatio <= options.compressionRatioThreshold && !r.reachedTokenLimit;
    };
    // A more likely but repetitive attempt loses to a less likely one that passes both tests. On
    // equal likelihood the result is false, so the caller keeps the earlier attempt.
    if (sound(a) != sound(b))
        return sound(a);
    return a.averageLogProb > b.averageLogProb;
}

} // namespace

// Runs the attempts once and, if a shortened window ran away, encodes the whole window and runs
// them a second time with the guard off, so there is at most one such retry. The first result then
// serves only for the log message.
WhisperWindowResult WhisperWindowDecoder::decode(const WhisperDecodingOptions& options, std::mt19937_64& rng,
                                                 const WhisperWindowContext& context) {
    bool ranAway = false;
    WhisperWindowResult result;
    {
        // The inner scope ends before the window is encoded again, which keeps that encoding out
        // of the time budget.
        const BudgetStretch counting(context.budget);
        result = attempts(options, rng, context, static_cast<bool>(context.encodeWholeWindow), ranAway);
    }
    if (!ranAway)
        return result;
    if (context.log) {
        std::string reason;
        runsAway(result, context.audioSamples, options, &reason);
        char text[320];
        std::snprintf(
            text, sizeof text,
            "Whisper: the decode of a window shortened to %.1f s of audio ran away (%s); decoding it "
            "again on the whole 30 s window",
            static_cast<double>(context.audioSamples) / 16000.0, reason.c_str());
        context.log(false, text);
    }
    context.encodeWholeWindow();
    const BudgetStretch counting(context.budget);
    result = attempts(options, rng, context, false, ranAway);
    result.wholeWindowRetry = true;
    return result;
}

// Builds the prompt as a head (earlier text and the start token) and a tail (language, task,
// timestamp mode), then samples at rising temperatures until a result needs no fallback. With
// `guarded` set it stops at the first runaway result and reports it through ranAway.
WhisperWindowResult WhisperWindowDecoder::attempts(const WhisperDecodingOptions& options,
                                                   std::mt19937_64& rng, const WhisperWindowContext& context,
                                                   bool guarded, bool& ranAway) {
    ranAway = false;
    const auto vocab = static_cast<size_t>(m_model.vocabularySize());
    std::vector<float> logits(vocab);
    const long tokenLimit = maxTokens(context.audioSamples, options.sampleLength);
    WhisperDecodingBudget* const budget = context.budget;

    // The language: the given one when decoding starts from it, otherwise the model's choice.
    int32_t language = -1;
    // A code this vocabulary lacks gives nullopt, and the language is then detected as if none had
    // been given.
    const std::optional<int32_t> given =
        options.language.empty() ? std::nullopt : m_special.languageToken(options.language);
    if (given && (options.usePrefillPrompt || !options.detectLanguage))
        language = *given;

    std::vector<int32_t> head;
    if (!options.promptTokens.empty()) {
        // Only the end of the prompt is kept, being the part nearest to this window. With a text
        // context of 448 that is at most 223 tokens, which with the marker before them fill half
        // the context and leave the rest for the tail and the new tokens.
        const size_t keep = std::min(options.promptTokens.size(),
                                     static_cast<size_t>(std::max(0, m_model.textContext() / 2 - 1)));
        head.push_back(m_special.startOfPrevious);
        head.insert(head.end(), options.promptTokens.end() - static_cast<std::ptrdiff_t>(keep),
                    options.promptTokens.end());
    }
    head.push_back(m_special.startOfTranscript);

    // Without a prompt the detection pass has already fed the start token; reuse it for the first attempt.
    bool headInCache = false;
    std::vector<float> headLogits;
    if (language < 0) {
        language = detectLanguage(&headLogits);
        // With a prompt the head is longer than the single token that detection fed, so the cache
        // cannot be reused.
        headInCache = head.size() == 1;
    }
    std::vector<int32_t> tail = {language, m_special.transcribe};
    if (options.withoutTimestamps)
        tail.push_back(m_special.noTimestamps);

    WhisperWindowResult result;
    result.language = language;
    std::optional<WhisperWindowResult> best;
    // Once the budget is spent: the best attempt so far stands, and it is said once per clip.
    auto overBudget = [&] {
        // best is set whenever this runs: only fallback attempts watch the budget, and a fallback
        // starts only after an earlier attempt was stored.
        WhisperWindowResult kept = *best;
        kept.overBudget = true;
        if (budget && !budget->reported && context.log) {
            char text[320];
            std::snprintf(
                text, sizeof text,
                "Whisper: the decoding time budget of %.1f s for this clip is spent; keeping the best "
                "of %d attempts for this window and making no further fallback attempts",
                budget->limit(), kept.attempts);
            context.log(true, text);
        }
        if (budget)
            budget->reported = true;
        return kept;
    };
    bool noSpeechKnown = false;
    const int attemptCount = std::max(0, options.temperatureFallbackCount) + 1;
    for (int i = 0; i < attemptCount; ++i) {
        // The first attempt always runs (bounded by the token limit); fallbacks only within the budget.
        const WhisperDecodingBudget* const attemptBudget = i > 0 ? budget : nullptr;
        if (attemptBudget && attemptBudget->exhausted())
            return overBudget();
        // With a temperature of 0 and an increment of 0.2 the attempts run at 0, 0.2, 0.4 and so
        // on.
        const float temperature =
            options.temperature + static_cast<float>(i) * options.temperatureIncrementOnFallback;
        if (!headInCache) {
            m_model.resetDecoder();
            m_model.decode(head, logits);
            headLogits = logits;
        }
        headInCache = false;
        // Read right after the start token, before the language is fed. It depends only on the
        // head and the encoded window, so one value holds for all attempts.
        if (!noSpeechKnown) {
            result.noSpeechProb =
                std::exp(static_cast<double>(headLogits[static_cast<size_t>(m_special.noSpeech)]) -
                         logSumExp(headLogits));
            noSpeechKnown = true;
        }
        m_model.decode(tail, logits);

        const bool last = i + 1 == attemptCount;
        const size_t prefixLength = head.size() + tail.size();
        // The last attempt passes false here and goes on past an unlikely first token, because no
        // further attempt could replace a result cut off after one token.
        Attempt attempt = sample(options, prefixLength, tokenLimit, std::move(logits), temperature, !last,
                                 attemptBudget, rng);
        // The buffer was moved into sample(), so it needs its full size back before the next
        // decode writes to it.
        logits.assign(vocab, 0.0f);
        if (attempt.stoppedByBudget)
            return overBudget(); // an attempt cut short is no candidate

        std::vector<int32_t> textTokens;
        for (int32_t id : attempt.tokens) {
            if (id < m_special.endOfText)
                textTokens.push_back(id);
        }
        result.tokens = std::move(attempt.tokens);
        result.text = m_tokenizer.decode(textTokens);
        result.temperature = temperature;
        // The extra one stands for the end token, which is in the sum but not in the list: 9
        // tokens and the end with a sum of −5 average −0.5.
        result.averageLogProb = attempt.sumLogProb / static_cast<double>(result.tokens.size() + 1);
        result.compressionRatio = compressionRatio(result.text);
        result.firstTokenLogProb = attempt.firstLogProb;
        result.attempts = i + 1;
        result.endOfText = attempt.endOfText;
        result.reachedTokenLimit = attempt.reachedTokenLimit;
        // A high no-speech probability alone is not enough, since a confident decode overrules it.
        // A silent result skips both the runaway check and the fallbacks.
        result.silent = result.noSpeechProb > options.noSpeechThreshold &&
                        result.averageLogProb < options.logProbThreshold;
        // Checked ahead of the fallbacks, because a higher temperature would still work on the
        // shortened encoding.
        if (guarded && !result.silent && runsAway(result, context.audioSamples, options)) {
            ranAway = true;
            return result;
        }
        const bool needsFallback =
            !result.silent &&
            (attempt.firstTooUnlikely || result.compressionRatio > options.compressionRatioThreshold ||
             result.averageLogProb < options.logProbThreshold);
        if (!needsFallback)
            break;
        // This copy is read only when the budget runs out; if all attempts run and fail, the last
        // one is returned.
        if (!best || better(result, *best, options))
            best = result;
    }
    return result;
}

} // namespace kelvo
