#pragma once

#include "Platform/X11/X11Connection.h"
#include "X11TestSupport.h"
#include "support/ServiceSkip.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvo::test {

// Base of the system tests that talk to the X server: skips the case when there is no display and
// otherwise opens the connection the case works on. A subclass calls this SetUp first and returns
// when it skipped or failed (`if (!displayReady()) return;`).
class X11DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveDisplay())
            KELVO_SKIP_WITHOUT_SERVICE("no X11 display (DISPLAY unset)");
        QString error;
        connection = X11Connection::open({}, &error);
        ASSERT_TRUE(connection) << error.toStdString();
    }

    bool displayReady() const { return !IsSkipped() && !HasFatalFailure(); }

    std::unique_ptr<X11Connection> connection;
};

} // namespace kelvo::test
