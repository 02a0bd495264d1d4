#pragma once

#include <string>
#include <vector>

namespace kelvo::test {

// Path of a file in the shared speech-model fixtures, or empty when the fixtures are not available.
std::string asrFixture(const std::string& name);

// Folder of the tiny Parakeet model fixtures (ending in '/'), or empty when they are not available.
std::string parakeetFixturesDir();

// Raw little-endian float32 values of a file; throws when it cannot be read.
std::vector<float> readFloats(const std::string& path);

} // namespace kelvo::test
