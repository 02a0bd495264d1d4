/*
 * Builds the report as a list of lines, joins them once, and masks secrets in the finished string.
 * The order is fixed: machine facts, backends in the caller's order, a blank line, one line per
 * check, and the totals counted on the way.
 */
#include "SetupCheck/SetupReport.h"

namespace kelvo {

namespace {

// Keeps a check on a single line: a detail of "a\n  b" comes out as "a b".
QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

} // namespace

QString SetupReport::text(const SetupEnvironment& environment, const QList<SetupCheckResult>& results,
                          const QStringList& secrets) {
    QStringList lines;
    lines << QStringLiteral("Voxtrel setup check");
    lines << QStringLiteral("Voxtrel: %1").arg(environment.appVersion);
    lines << QStringLiteral("Qt: %1").arg(environment.qtVersion);
    lines << QStringLiteral("System: %1").arg(environment.operatingSystem);
    lines << QStringLiteral("Session: %1").arg(environment.sessionType);
    lines << QStringLiteral("Desktop: %1").arg(environment.desktop);
    for (const auto& [service, backend] : environment.backends)
        lines << QStringLiteral("%1: %2").arg(service, backend);
    lines << QString();
    int failed = 0;
    int warnings = 0;
    for (const SetupCheckResult& result : results) {
        // Other statuses count only towards the total printed from results.size().
        failed += result.status == SetupCheckStatus::failed ? 1 : 0;
        warnings += result.status == SetupCheckStatus::warning ? 1 : 0;
        QString line = QStringLiteral("[%1] %2").arg(reportWord(result.status), result.name);
        if (!result.detail.isEmpty())
            line += QStringLiteral(" — ") + oneLine(result.detail);
        lines << line;
    }
    lines << QString();
    lines << QStringLiteral("%1 checks, %2 failed, %3 with warnings")
                 .arg(results.size())
                 .arg(failed)
                 .arg(warnings);
    QString report = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Masking the joined text covers backend names and check details alike. Surrounding whitespace
    // in a stored secret would stop it from matching, hence the trimming.
    for (const QString& secret : secrets) {
        // Very short values would mask ordinary words; real keys are long.
        if (secret.trimmed().size() >= 8)
            report.replace(secret.trimmed(), QStringLiteral("••••"));
    }
    return report;
}

} // namespace kelvo
