#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// One step of "Teach a word": what the user says and the instruction above it.
struct TrainWordStep {
    QString prompt;                  // text shown large for the user to say
    std::optional<QString> expected; // the sentence being read; absent when only the word is said
    QString label;                   // instruction above the prompt
    bool isWord = false;             // true for the steps where only the word is said

    bool operator==(const TrainWordStep&) const = default;
};

} // namespace kelvo
