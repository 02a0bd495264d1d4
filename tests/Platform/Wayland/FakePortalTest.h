#pragma once

#include "FakeGlobalShortcutsPortal.h"
#include "support/PrivateSessionBus.h"
#include "support/ServiceSkip.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <memory>

namespace kelvo::test {

// A test on a private session bus where the fake GlobalShortcuts portal serves; `app` is the
// app's own connection to that bus. Skipped where no dbus-daemon can be started.
class FakePortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.isRunning())
            KELVO_SKIP_WITHOUT_SERVICE(bus.error().toStdString());
        portalService =
            std::make_unique<FakeGlobalShortcutsPortal>(bus.address(), QStringLiteral("fake-portal"));
        ASSERT_TRUE(portalService->isServing());
        app = bus.connect(QStringLiteral("app"));
    }
    void TearDown() override { portalService.reset(); }

    PrivateSessionBus bus;
    std::unique_ptr<FakeGlobalShortcutsPortal> portalService;
    QDBusConnection app{QString()};
};

} // namespace kelvo::test
