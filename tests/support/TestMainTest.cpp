// The shared test main must isolate every test from the developer's own files.
#include <QStandardPaths>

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
