// Shared main() for the test executables. Before each test it points HOME and the XDG base folders
// at a fresh temporary folder, so no test can read or write the developer's own settings, history,
// keys or models, and no test sees what an earlier one in the same process left behind (CTest runs
// each case on its own; a whole executable run by hand behaves the same). Each folder is removed
// after its test. Built three times: without Qt, with a
// QCoreApplication and with a QApplication (KELVO_TEST_MAIN_KIND).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if KELVO_TEST_MAIN_KIND == 1
#include <QCoreApplication>
#elif KELVO_TEST_MAIN_KIND == 2
#include <QApplication>
#endif

namespace {

std::string makeTempHome() {
    // Homes are made in the machine's temporary folder, not in the TMPDIR a home sets (below).
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "kelvo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("kelvo test main: mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void pointXdgAt(const std::string& home) {
    namespace fs = std::filesystem;
    const std::pair<const char*, const char*> dirs[] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
    };
    setenv("HOME", home.c_str(), 1);
    // Temporary files too live in the home, so two runs of one test (two checkouts, or ctest -j
    // with a repeated test) never meet in a fixed name under /tmp, and nothing is left behind.
    // Like /tmp, the folder is open to the other users a system test runs programs as (the sway
    // test user reaches the files a test hands it there); the home around it can be passed through
    // but not listed.
    const fs::path tmp = fs::path(home) / "tmp";
    fs::create_directories(tmp);
    fs::permissions(home, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
    setenv("TMPDIR", tmp.c_str(), 1);
    for (const auto& [var, sub] : dirs) {
        const fs::path p = fs::path(home) / sub;
        fs::create_directories(p);
        setenv(var, p.c_str(), 1);
    }
}

// Gives every test its own home folder.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        m_home = makeTempHome();
        pointXdgAt(m_home);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }

private:
    std::string m_home;
};

} // namespace

int main(int argc, char** argv) {
    // Also a home for what runs before the first test (the application object, test discovery).
    const std::string home = makeTempHome();
    pointXdgAt(home);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
#if KELVO_TEST_MAIN_KIND == 1
    QCoreApplication app(argc, argv);
#elif KELVO_TEST_MAIN_KIND == 2
    // Widget tests never need a real display; test discovery runs without the test environment.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#endif
    const int rc = RUN_ALL_TESTS();
    // An executable registered with CTest as one test (kelvo_add_test WHOLE) is reported as skipped
    // when this line appears (its SKIP_REGULAR_EXPRESSION); a failure anywhere keeps it failed.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (rc == 0 && unit.skipped_test_count() > 0 && unit.failed_test_count() == 0)
        std::printf("kelvo-test-main: %d of %d cases skipped, none failed\n", unit.skipped_test_count(),
                    unit.test_to_run_count());
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
