#pragma once

#include <QString>

namespace kelvo {

// Where one line of "Check my setup" stands.
enum class SetupCheckStatus {
    waiting, // not reached yet
    running,
    passed,
    warning, // works, but something deserves a look (or it is not set up and nothing needs it)
    failed,
    skipped, // the run was stopped before this check finished
};

// The word the report prints for a status: "PASS", "WARN", "FAIL", …
inline QString reportWord(SetupCheckStatus status) {
    switch (status) {
    case SetupCheckStatus::waiting:
        return QStringLiteral("WAIT");
    case SetupCheckStatus::running:
        return QStringLiteral("RUNNING");
    case SetupCheckStatus::passed:
        return QStringLiteral("PASS");
    case SetupCheckStatus::warning:
        return QStringLiteral("WARN");
    case SetupCheckStatus::failed:
        return QStringLiteral("FAIL");
    case SetupCheckStatus::skipped:
        return QStringLiteral("SKIPPED");
    }
    return {};
}

} // namespace kelvo
