// The shared test main must isolate every test from the developer's own files, and a missing
// service must not pass on a build machine.
#include "support/ServiceSkip.h"

#include <QStandardPaths>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(TestMain, XdgFoldersPointIntoAFreshTemporaryHome) {
    const std::string home = std::getenv("HOME");
    EXPECT_NE(home.find("kelvo-test-"), std::string::npos);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(var);
        ASSERT_NE(value, nullptr) << var;
        EXPECT_EQ(std::string(value).rfind(home, 0), 0u) << var;
    }
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(QString::fromStdString(home)));
}

namespace {

void skipForAMissingTool() {
    KELVO_SKIP_WITHOUT_SERVICE("the tool is missing");
}

} // namespace

// On a build machine (CI set) a missing service, tool or fixture fails the test instead of
// skipping it; whatever CI held before is put back for the cases after this one.
TEST(ServiceSkip, MissingServiceFailsWhereCiIsSet) {
    const char* before = std::getenv("CI");
    const std::string saved = before ? before : "";
    setenv("CI", "true", 1);
    EXPECT_FATAL_FAILURE(skipForAMissingTool(), "the tool is missing");
    if (before)
        setenv("CI", saved.c_str(), 1);
    else
        unsetenv("CI");
}
