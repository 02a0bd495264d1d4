#pragma once

#include "AsrFixtures.h"

#include <string>
#include <vector>

namespace kelvo::test {

// The mel filters and vocabulary of a Whisper model file, read straight from its preamble.
struct WhisperPreamble {
    int melCount = 0;
    std::vector<float> filters;
    std::vector<std::string> vocabulary;
};
WhisperPreamble readWhisperPreamble(const std::string& path);

} // namespace kelvo::test
