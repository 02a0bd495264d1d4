#pragma once

#include <string>
#include <vector>

namespace kelvo::test {

// Path of a file in the shared speech-model fixtures, or empty when the fixtures are not available.
std::string asrFixture(const std::string& name);

// Raw little-endian float32 values of a file; throws when it cannot be read.
std::vector<float> readFloats(const std::string& path);

// The mel filters and vocabulary of a Whisper model file, read straight from its preamble.
struct WhisperPreamble {
    int melCount = 0;
    std::vector<float> filters;
    std::vector<std::string> vocabulary;
};
WhisperPreamble readWhisperPreamble(const std::string& path);

} // namespace kelvo::test
