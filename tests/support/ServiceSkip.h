#pragma once

// Skips a system test whose service (X server, sound server, tools) is not running. On a build
// machine (CI set in the environment) the services are part of the run, so a missing one is a
// failure there instead of a silent skip.

#include <QtGlobal>

#include <gtest/gtest.h>

#define KELVO_SKIP_WITHOUT_SERVICE(reason)                                                                   \
    do {                                                                                                     \
        if (!qEnvironmentVariableIsEmpty("CI"))                                                              \
            GTEST_FAIL() << "test service missing (CI is set): " << reason;                                  \
        else                                                                                                 \
            GTEST_SKIP() << reason;                                                                          \
    } while (false)
