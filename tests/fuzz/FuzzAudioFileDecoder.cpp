// libFuzzer target: arbitrary bytes written to a file and decoded must either give samples within
// full scale or fail with a DecodeError; nothing may crash, hang or leak.
#include "Audio/AudioFileDecoder.h"

#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-fuzz-decoder-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
        }
        return pattern;
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        const auto samples = kelvo::AudioFileDecoder::decode(QString::fromStdString(path));
        for (float s : samples) {
            if (!(s >= -1.0f && s <= 1.0f)) {
                std::abort();
            }
        }
    } catch (const kelvo::AudioFileDecoder::DecodeError&) {
    }
    return 0;
}
