#pragma once

#include <string>

namespace kelvo::test {

// Folder of the repository's own test data (tests/data).
std::string testDataDir();

// Folder of the shared fixtures (…/shared/fixtures), or an empty string when it is not beside the
// checkout; tests that need it skip themselves then.
std::string sharedFixturesDir();

} // namespace kelvo::test
