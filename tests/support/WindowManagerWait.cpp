/*
 * Polls xprop until the window carries a WM_STATE property or the time runs out.
 */
#include "support/WindowManagerWait.h"

#include "support/EventLoopWait.h"

#include <QProcess>

namespace kelvo::test {

bool waitUntilManaged(const QString& window, int timeoutMs) {
    return waitFor(
        [&] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
            if (!xprop.waitForFinished(2000))
                return false;
            // xprop prints this text only when the property exists, so its exit code is not
            // needed.
            return xprop.readAllStandardOutput().contains("window state:");
        },
        timeoutMs);
}

} // namespace kelvo::test
