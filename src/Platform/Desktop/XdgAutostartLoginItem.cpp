/*
 * Keeps the autostart entry on disk and judges whether it still fits this copy of the program. The
 * file is the only record of the setting: setEnabled() writes or removes it, while isEnabled() and
 * isOutdated() parse it anew through entryValue(). execLine() supplies the command both for
 * writing and for comparing, so the two must keep producing the same text. untrustedReason() and
 * repairRefusal() look at file ownership and permissions, and a caller has to ask them itself,
 * since setEnabled() does not.
 */
#include "Platform/Desktop/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcAutostart, "com.brisklander.kelvo.autostart")
constexpr auto kFileName = "com.brisklander.kelvo.desktop";
} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executable, QString autostartDir,
                                             std::optional<QString> installedExecutable)
    : m_executable(std::move(executable)), m_dir(std::move(autostartDir)) {
    if (m_executable.isEmpty())
        m_executable = QCoreApplication::applicationFilePath();
    // No value means "search PATH", while a given empty string is kept and means that there is no
    // installed copy.
    m_installedExecutable = installedExecutable ? *installedExecutable
                                                : QStandardPaths::findExecutable(QStringLiteral("voxtrel"));
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::filePath() const {
    return m_dir + u'/' + QLatin1String(kFileName);
}

// Applies two layers of escaping, which isOutdated() undoes in reverse. The path /opt/a b$/v needs
// quotes for its space and a backslash before the dollar sign, giving "/opt/a b\$/v"; the string
// escape then doubles the backslash, giving "/opt/a b\\$/v". A backslash in the path itself ends
// up as four.
QString XdgAutostartLoginItem::execValue(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes =
        std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString escaped;
    for (QChar c : program) {
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            escaped.append(u'\\');
        if (c == u'%')
            escaped.append(u'%'); // a literal percent sign is doubled
        escaped.append(c);
    }
    QString value = needsQuotes ? u'"' + escaped + u'"' : escaped;
    // The desktop-entry string escape applies on top of the Exec quoting rules.
    value.replace(u'\\', QStringLiteral("\\\\"));
    return value;
}

bool XdgAutostartLoginItem::setEnabled(bool enabled) {
    // Cleared first, so that a message from an earlier failure does not outlive a later success.
    m_lastError.clear();
    if (!enabled) {
        QFile file(filePath());
        // An entry that is already gone counts as success, so disabling twice is harmless.
        if (file.exists() && !file.remove()) {
            m_lastError = QStringLiteral("Couldn’t remove %1: %2").arg(filePath(), file.errorString());
            qCWarning(lcAutostart).noquote() << m_lastError;
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(m_dir)) {
        m_lastError = QStringLiteral("Couldn’t create the autostart folder %1").arg(m_dir);
        qCWarning(lcAutostart).noquote() << m_lastError;
        return false;
    }
    // The text goes to a temporary file that replaces the entry only in commit(). A failure on the
    // way leaves the previous entry as it was.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        m_lastError = QStringLiteral("Couldn’t write %1: %2").arg(filePath(), file.errorString());
        qCWarning(lcAutostart).noquote() << m_lastError;
        return false;
    }
    const QString contents = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Voxtrel\n"
                                            "Comment=Dictation from the tray\n"
                                            "Exec=%1\n"
                                            "Icon=com.brisklander.kelvo\n"
                                            "Terminal=false\n"
                                            "Hidden=false\n"
                                            "NoDisplay=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(execLine());
    file.write(contents.toUtf8());
    // An error from the write above also makes commit() fail, so this one test covers both.
    if (!file.commit()) {
        m_lastError = QStringLiteral("Couldn’t write %1: %2").arg(filePath(), file.errorString());
        qCWarning(lcAutostart).noquote() << m_lastError;
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::isInstalledCopy() const {
    if (m_installedExecutable.isEmpty())
        return false;
    // Canonical paths resolve symbolic links, so a `voxtrel` link on PATH that points to the
    // running file counts as the same copy.
    const QString installed = QFileInfo(m_installedExecutable).canonicalFilePath();
    const QString running = QFileInfo(m_executable).canonicalFilePath();
    // Paths that do not exist (in tests) compare as written.
    return installed.isEmpty() || running.isEmpty() ? m_installedExecutable == m_executable
                                                    : installed == running;
}

QString XdgAutostartLoginItem::execLine() const {
    const QString program = isInstalledCopy() ? QStringLiteral("voxtrel") : execValue(m_executable);
    return program + QStringLiteral(" --autostart");
}

// Returns the first match in the main group, and nothing when the file can't be opened. A key that
// is present without a value gives an empty string instead, which callers can tell apart.
std::optional<QString> XdgAutostartLoginItem::entryValue(const QString& wanted) const {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches matching off again, so a key of the same name in an
            // action group is not picked up.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inMainGroup && line.section(u'=', 0, 0).trimmed() == wanted)
            return line.section(u'=', 1).trimmed();
    }
    return std::nullopt;
}

bool XdgAutostartLoginItem::isEnabled() const {
    // The defaults differ by key: a missing Type makes the entry count as off, while a missing
    // Hidden or X-GNOME-Autostart-enabled does not. A missing file has no Type and is therefore
    // off.
    return entryValue(QStringLiteral("Type")) == QLatin1String("Application") &&
           entryValue(QStringLiteral("Hidden")) != QLatin1String("true") &&
           entryValue(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

bool XdgAutostartLoginItem::isOutdated() const {
    if (!isEnabled())
        return false;
    const QString exec = entryValue(QStringLiteral("Exec")).value_or(QString());
    // A plain text comparison: any change to what execLine() produces makes entries written before
    // it differ here.
    if (exec == execLine())
        return false;
    // The installed copy claims the entry whatever it names, even when that other program still
    // exists.
    if (isInstalledCopy())
        return true;
    // Another copy wrote the entry: leave it alone while the program it names still exists. The
    // program is the first word of Exec=, quoted when it holds spaces.
    QString program = exec;
    // The string escape was added last, so it comes off first; only then do the remaining
    // backslashes belong to the quoting. "/opt/a b\\$/v" --autostart becomes "/opt/a b\$/v"
    // --autostart here, and the loop below reads /opt/a b$/v from it.
    program.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    if (program.startsWith(u'"')) {
        QString unquoted;
        for (qsizetype i = 1; i < program.size() && program[i] != u'"'; ++i) {
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the program name early.
            if (program[i] == u'\\' && i + 1 < program.size())
                ++i;
            unquoted.append(program[i]);
        }
        program = unquoted;
    } else {
        program = program.section(u' ', 0, 0);
    }
    // A name with a slash is checked as a path; a bare name such as voxtrel is looked up on PATH,
    // as at login.
    if (program.contains(u'/'))
        return !QFileInfo(program).isExecutable();
    return QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace kelvo

namespace kelvo {

QString XdgAutostartLoginItem::untrustedReason(const QString& program) {
    // Links are resolved before the walk, so the folders checked are those that really hold the
    // file, not those that hold a link to it.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    if (canonical.isEmpty())
        return QStringLiteral("%1 does not exist").arg(program);
    const uid_t uid = ::getuid();
    // The program itself, then every folder up to the root.
    QString part = canonical;
    // Has no end condition of its own: the canonical path is absolute, so cutting off the last
    // part each time must reach "/". For /home/u/v the steps are /home/u/v, /home/u, /home and /.
    for (bool isProgram = true;; isProgram = false) {
        struct stat info {};
        if (::stat(QFile::encodeName(part).constData(), &info) != 0)
            return QStringLiteral("%1 can’t be checked").arg(part);
        if (isProgram && info.st_uid != uid)
            return QStringLiteral("%1 belongs to another user").arg(part);
        if (info.st_uid != uid && info.st_uid != 0)
            return QStringLiteral("%1 belongs to another user").arg(part);
        // Either write bit is enough to fail: mode 0755 passes, 0775 does not. The sticky bit is
        // not considered, so a folder with mode 1777 fails too.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return QStringLiteral("other users can change %1").arg(part);
        // Tested after the checks, so the root folder itself is examined before the walk ends with
        // an empty reason.
        if (part == QLatin1String("/"))
            return {};
        part = QFileInfo(part).path();
    }
}

QString XdgAutostartLoginItem::repairRefusal() const {
    // The installed copy is written by its bare name, not by its path, so the path is not examined
    // for it.
    if (isInstalledCopy())
        return {};
    const QString why = untrustedReason(m_executable);
    if (why.isEmpty())
        return {};
    return QStringLiteral("“Launch Voxtrel at login” still starts the copy it was set up for: this copy "
                          "runs from %1, and %2, so someone else could put another program there. "
                          "Install Voxtrel, or run it from a folder only you can change.")
        .arg(m_executable, why);
}

} // namespace kelvo
