#include "WhisperTestFiles.h"

#include "support/TestPaths.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelvo::test {

std::string asrFixture(const std::string& name) {
    const std::string dir = sharedFixturesDir();
    if (dir.empty())
        return {};
    const std::filesystem::path p = std::filesystem::path(dir) / "asr" / name;
    return std::filesystem::exists(p) ? p.string() : std::string();
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    std::vector<float> out(size / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
    return out;
}

WhisperPreamble readWhisperPreamble(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    auto i32 = [&] {
        int32_t v = 0;
        in.read(reinterpret_cast<char*>(&v), sizeof v);
        if (!in)
            throw std::runtime_error("truncated " + path);
        return v;
    };
    i32(); // magic
    for (int k = 0; k < 11; ++k)
        i32();
    WhisperPreamble p;
    p.melCount = i32();
    const int32_t bins = i32();
    p.filters.resize(static_cast<size_t>(p.melCount) * static_cast<size_t>(bins));
    in.read(reinterpret_cast<char*>(p.filters.data()),
            static_cast<std::streamsize>(p.filters.size() * sizeof(float)));
    const int32_t count = i32();
    for (int32_t k = 0; k < count; ++k) {
        std::string token(static_cast<size_t>(i32()), '\0');
        in.read(token.data(), static_cast<std::streamsize>(token.size()));
        p.vocabulary.push_back(std::move(token));
    }
    return p;
}

} // namespace kelvo::test
