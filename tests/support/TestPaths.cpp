#include "support/TestPaths.h"

#include <cstdlib>
#include <filesystem>

namespace kelvo::test {

// The environment variables are set by CTest for tests registered whole; discovered test cases only
// receive the first variable of their environment list, so the configured folders are the fallback.
std::string testDataDir() {
    const char* dir = std::getenv("KELVO_TEST_DATA");
    return dir && *dir ? dir : KELVO_DEFAULT_TEST_DATA;
}

std::string sharedFixturesDir() {
    const char* fromEnvironment = std::getenv("KELVO_SHARED_DIR");
    const std::string shared =
        fromEnvironment && *fromEnvironment ? fromEnvironment : KELVO_DEFAULT_SHARED_DIR;
    if (shared.empty())
        return {};
    const std::filesystem::path p = std::filesystem::path(shared) / "fixtures";
    return std::filesystem::is_directory(p) ? p.string() : std::string();
}

} // namespace kelvo::test
