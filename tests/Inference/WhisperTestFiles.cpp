/*
 * Reads the mel filters and vocabulary from the start of a model file with plain sequential stream
 * reads, giving tests a source independent of the model loader.
 */
#include "WhisperTestFiles.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace kelvo::test {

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
    // The skipped fields still have to be consumed: with the magic they take 48 bytes, and the
    // filter dimensions follow.
    for (int k = 0; k < 11; ++k)
        i32();
    WhisperPreamble p;
    p.melCount = i32();
    const int32_t bins = i32();
    p.filters.resize(static_cast<size_t>(p.melCount) * static_cast<size_t>(bins));
    // A short read leaves the stream failed, so the next i32() throws.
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
