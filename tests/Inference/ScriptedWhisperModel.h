#pragma once

#include "Inference/WhisperInference.h"
#include "Inference/WhisperSpecialTokens.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace kelvo::test {

// One planned decoder output: `token` gets logit `margin`, every other token 0. token −1 means all logits
// are 0 (nothing preferred).
struct PlannedStep {
    int32_t token;
    float margin = 30.0f;
};

// A Whisper model that says what the test planned. After the start tokens (ending in the task token) it
// produces plan(window, attempt)[k] at the k-th sampled position, then end of text. At the start token it
// prefers `language` (and gives the no-speech token `noSpeechLogit`). It records what it was fed.
class ScriptedWhisperModel : public WhisperInference {
public:
    WhisperSpecialTokens special = *WhisperSpecialTokens::forVocabulary(51866);
    int32_t language = 50259 + 2; // "de"
    float noSpeechLogit = 0.0f;
    std::function<std::vector<PlannedStep>(int window, int attempt)> plan;

    int encodes = 0;
    std::vector<int32_t> encodedPositions; // per encode(), the audio positions asked for
    int attemptsInWindow = 0;
    std::vector<int32_t> sequence;         // what the decoder has seen since the last reset
    std::vector<std::vector<int32_t>> fed; // every sequence at the moment its attempt ended
    int sampledDecodes = 0;                // decoder calls after the task token
    std::function<void()> onDecode;        // called on every decoder call (a test's clock)

    int32_t vocabularySize() const override { return special.vocabularySize; }
    int32_t textContext() const override { return 448; }
    int32_t audioContext() const override { return 1500; }
    void encode(std::span<const float>, int32_t positions) override {
        encodedPositions.push_back(positions);
        ++encodes;
        attemptsInWindow = 0;
    }
    void resetDecoder() override {
        if (!sequence.empty())
            fed.push_back(sequence);
        sequence.clear();
    }
    void decode(std::span<const int32_t> tokens, std::span<float> logits) override {
        if (onDecode)
            onDecode();
        sequence.insert(sequence.end(), tokens.begin(), tokens.end());
        std::fill(logits.begin(), logits.end(), 0.0f);
        const int32_t last = sequence.back();
        if (last == special.startOfTranscript) {
            for (int32_t i = 0; i < special.languageCount; ++i)
                logits[static_cast<size_t>(special.firstLanguage + i)] = 5.0f;
            logits[static_cast<size_t>(language)] = 20.0f;
            logits[100] = 40.0f; // a text token, more likely than any language
            logits[static_cast<size_t>(special.noSpeech)] = noSpeechLogit;
            return;
        }
        const auto task = std::find(sequence.begin(), sequence.end(), special.transcribe);
        if (task == sequence.end())
            return;
        const auto k = static_cast<size_t>(sequence.end() - task - 1);
        if (k == 0)
            ++attemptsInWindow;
        else
            ++sampledDecodes;
        const std::vector<PlannedStep> steps =
            plan ? plan(encodes - 1, attemptsInWindow - 1) : std::vector<PlannedStep>{};
        if (k >= steps.size()) {
            logits[static_cast<size_t>(special.endOfText)] = 30.0f;
            return;
        }
        if (steps[k].token >= 0)
            logits[static_cast<size_t>(steps[k].token)] = steps[k].margin;
    }
};

} // namespace kelvo::test
