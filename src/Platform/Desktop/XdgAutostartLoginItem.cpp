#include "Platform/Desktop/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcAutostart, "com.brisklander.kelvo.autostart")
constexpr auto kFileName = "com.brisklander.kelvo.desktop";
} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executable, QString autostartDir)
    : m_executable(std::move(executable)), m_dir(std::move(autostartDir)) {
    if (m_executable.isEmpty())
        m_executable = QCoreApplication::applicationFilePath();
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::filePath() const {
    return m_dir + u'/' + QLatin1String(kFileName);
}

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
    m_lastError.clear();
    if (!enabled) {
        QFile file(filePath());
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
                                 .arg(execValue(m_executable));
    file.write(contents.toUtf8());
    if (!file.commit()) {
        m_lastError = QStringLiteral("Couldn’t write %1: %2").arg(filePath(), file.errorString());
        qCWarning(lcAutostart).noquote() << m_lastError;
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::isEnabled() const {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false, application = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const QString key = line.section(u'=', 0, 0).trimmed();
        const QString value = line.section(u'=', 1).trimmed();
        if (key == QLatin1String("Type"))
            application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    return application;
}

} // namespace kelvo
