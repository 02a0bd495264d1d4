#pragma once

// The one way a test skips itself because something it needs is missing: a service (X server,
// sound server, headless sway, dbus-daemon, keyring daemon), a tool (strace, or ptrace being
// allowed) or a fixture file. On a build machine (CI set in the environment) all of these are part
// of the run, so a missing one is a failure there instead of a silent skip. Skips that describe
// the machine rather than a gap in the setup (a processor without some instruction set) use
// GTEST_SKIP directly.
//
// Works in SetUp and in a test body (both return at once); a helper function that uses it must
// return void, and its caller checks IsSkipped() or HasFatalFailure().

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvo::test {

// True where a missing service, tool or fixture must fail the test (CI set and not empty).
inline bool missingMustFail() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

} // namespace kelvo::test

#define KELVO_SKIP_WITHOUT_SERVICE(reason)                                                                   \
    do {                                                                                                     \
        if (::kelvo::test::missingMustFail())                                                                \
            GTEST_FAIL() << "missing and CI is set, so this fails instead of skipping: " << reason;          \
        else                                                                                                 \
            GTEST_SKIP() << reason;                                                                          \
    } while (false)
