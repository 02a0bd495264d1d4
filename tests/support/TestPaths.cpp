#include "support/TestPaths.h"

#include <cstdlib>
#include <filesystem>

namespace kelvo::test {

std::string testDataDir() {
    const char* dir = std::getenv("KELVO_TEST_DATA");
    return dir ? dir : "tests/data";
}

std::string sharedFixturesDir() {
    const char* shared = std::getenv("KELVO_SHARED_DIR");
    if (!shared || !*shared)
        return {};
    const std::filesystem::path p = std::filesystem::path(shared) / "fixtures";
    return std::filesystem::is_directory(p) ? p.string() : std::string();
}

} // namespace kelvo::test
