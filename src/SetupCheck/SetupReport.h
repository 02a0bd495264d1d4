#pragma once

#include "SetupCheck/SetupCheckResult.h"
#include "SetupCheck/SetupEnvironment.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvo {

// The plain-text summary "Copy report" puts on the clipboard for a bug report: versions, session,
// backends and one line per check with its detail. Keys, tokens, transcripts and clipboard
// contents are never part of a result; as a second guard every text in `secrets` (the stored keys)
// is masked wherever it would appear.
class SetupReport {
public:
    static QString text(const SetupEnvironment& environment, const QList<SetupCheckResult>& results,
                        const QStringList& secrets = {});
};

} // namespace kelvo
