/*
 * Resolves fixture paths below the "asr" folder of the shared fixtures and reads raw float files.
 * An absent fixture gives an empty string instead of an error, while a file that cannot be opened
 * throws.
 */
#include "AsrFixtures.h"

#include "support/TestPaths.h"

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

std::string parakeetFixturesDir() {
    const std::string manifest = asrFixture("parakeet-tiny-random.json");
    return manifest.empty() ? std::string() : std::filesystem::path(manifest).parent_path().string() + "/";
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    // Integer division drops an incomplete last value: 10 bytes give 2 floats, and only 8 bytes
    // are read.
    std::vector<float> out(size / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
    return out;
}

} // namespace kelvo::test
