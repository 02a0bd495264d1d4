/*
 * Parses a .desktop file line by line into the few fields the app needs. Values are collected
 * while reading, and the id is filled in only once the type has proved to be an application, so
 * callers can take an empty id as failure.
 */
#include "Platform/Desktop/DesktopEntry.h"

#include <QFile>
#include <QLocale>

namespace kelvo {

namespace {

QString unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out.append(u' ');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'r':
            out.append(u'\r');
            break;
        default:
            // Unlisted escapes lose just the backslash: a doubled one becomes a single one, and
            // "\;" becomes ";".
            out.append(next);
            break;
        }
    }
    return out;
}

} // namespace

DesktopEntry DesktopEntry::read(const QString& filePath, const QString& id) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString locale = QLocale().name(); // e.g. "de_DE"
    const QString language = locale.section(u'_', 0, 0);
    QString name, nameLanguage, nameLocale, type;
    DesktopEntry entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, have Name keys of their own that would
            // otherwise overwrite the application's name.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimming comes before unescaping, so a leading space written as "\s" survives.
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            name = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale))
            nameLocale = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            nameLanguage = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) && value == u"true")
            entry.noDisplay = true;
    }
    if (type != QLatin1String("Application"))
        return {};
    entry.id = id;
    entry.filePath = filePath;
    // For "de_DE", Name[de_DE] wins over Name[de], which wins over plain Name, in whatever order
    // the file lists them.
    entry.name = !nameLocale.isEmpty() ? nameLocale : !nameLanguage.isEmpty() ? nameLanguage : name;
    return entry;
}

} // namespace kelvo
