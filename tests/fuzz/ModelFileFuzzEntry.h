#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::fuzz {

// The speech-model container as outside input: the bytes are written to a file (inputs above
// kMaxModelFuzzBytes are skipped) and read three ways — as a bare tensor table (every tensor
// converted or viewed), as a Parakeet model and as a Whisper model. Each must load or fail with a
// ModelError; any other exception, a crash or a read outside the file is a fault (abort).
inline constexpr size_t kMaxModelFuzzBytes = 64 * 1024;
int modelFile(const uint8_t* data, size_t size);

} // namespace kelvo::fuzz
