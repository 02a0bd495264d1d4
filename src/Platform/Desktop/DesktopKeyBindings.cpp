/*
 * Collects the shortcuts the running desktop has assigned and brings them into one form: modifier
 * bits plus a key name. read() chooses the sources from the desktop names. GSettings values go
 * through acceleratorsOf() and parseAccelerator(), while KDE's file goes through
 * parseKdeShortcuts() and parseKdeShortcut(). Both paths share gtkModifier(), and both leave out a
 * shortcut they cannot fully interpret instead of reporting it with a modifier missing.
 */
#include "Platform/Desktop/DesktopKeyBindings.h"

#include "Platform/Desktop/GioHeaders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

namespace kelvo {

namespace {

// The schemas whose keys are window-manager shortcuts, by the desktop names that use them.
struct SchemaSet {
    QStringList desktops; // lower-case XDG_CURRENT_DESKTOP entries
    QList<const char*> schemas;
};
// The desktop names must be written in lower case, since read() lowers the current desktop's names
// before it looks them up here.
const SchemaSet kSchemaSets[] = {
    {{QStringLiteral("gnome"), QStringLiteral("unity"), QStringLiteral("budgie"), QStringLiteral("pantheon")},
     {"org.gnome.desktop.wm.keybindings"}},
    {{QStringLiteral("x-cinnamon"), QStringLiteral("cinnamon")}, {"org.cinnamon.desktop.keybindings.wm"}},
    {{QStringLiteral("mate")}, {"org.mate.Marco.window-keybindings", "org.mate.Marco.global-keybindings"}},
};

// Serves GTK accelerators and KDE shortcuts alike. Several spellings fold into one bit: "primary"
// counts as control, and "super", "meta" and "hyper" all count as command. An unknown name gives
// nothing, which makes the callers drop the whole binding.
std::optional<qint64> gtkModifier(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("alt") || lower == QLatin1String("mod1"))
        return TriggerModifiers::option;
    if (lower == QLatin1String("control") || lower == QLatin1String("ctrl") ||
        lower == QLatin1String("ctl") || lower == QLatin1String("primary"))
        return TriggerModifiers::control;
    if (lower == QLatin1String("shift") || lower == QLatin1String("shft"))
        return TriggerModifiers::shift;
    if (lower == QLatin1String("super") || lower == QLatin1String("mod4") || lower == QLatin1String("meta") ||
        lower == QLatin1String("hyper"))
        return TriggerModifiers::command;
    return std::nullopt;
}

// KDE writes keys the way Qt names them; the keysym names differ for a few.
QString keysymNameOfKdeKey(const QString& key) {
    // Looked up by the lower-cased key, so the names on the left must be in lower case; those on
    // the right are spelled exactly as X spells the keysyms.
    static const QHash<QString, QString> renamed{
        {QStringLiteral("space"), QStringLiteral("space")},
        {QStringLiteral("esc"), QStringLiteral("Escape")},
        {QStringLiteral("del"), QStringLiteral("Delete")},
        {QStringLiteral("ins"), QStringLiteral("Insert")},
        {QStringLiteral("pgup"), QStringLiteral("Prior")},
        {QStringLiteral("pgdown"), QStringLiteral("Next")},
        {QStringLiteral("backspace"), QStringLiteral("BackSpace")},
        {QStringLiteral("enter"), QStringLiteral("Return")},
        {QStringLiteral("print"), QStringLiteral("Print")},
        {QStringLiteral("tab"), QStringLiteral("Tab")},
        {QStringLiteral("return"), QStringLiteral("Return")},
        {QStringLiteral("backtab"), QStringLiteral("Tab")},
    };
    const auto it = renamed.constFind(key.toLower());
    if (it != renamed.constEnd())
        return *it;
    // KDE writes letters in upper case, but the keysym of the unshifted letter is lower case: "X"
    // becomes "x". Longer names that are not in the table, such as "F3", pass unchanged.
    if (key.size() == 1)
        return key.toLower();
    return key;
}

std::optional<DesktopKeyBinding> parseKdeShortcut(const QString& shortcut, const QString& action) {
    const QString text = shortcut.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // "Ctrl++" names the plus key: split off the last part by hand.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A plus sign separates only when something precedes it in the current part. In "Ctrl++"
        // the first one ends "Ctrl" and moves the start to index 5; the second sits at the start
        // itself and so remains as the key "+".
        if (text[i] == QLatin1Char('+') && i > start) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    DesktopKeyBinding binding;
    binding.action = action;
    // Everything but the last part has to be a modifier; the last part is the key.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = gtkModifier(parts[i]);
        if (!modifier)
            return std::nullopt;
        binding.modifiers = TriggerModifiers(binding.modifiers.rawValue | *modifier);
    }
    binding.keyName = keysymNameOfKdeKey(parts.last());
    // A shortcut that ends in its separator, such as "Ctrl+", leaves an empty key and is dropped.
    if (binding.keyName.isEmpty())
        return std::nullopt;
    return binding;
}

// A key may hold a list of accelerators or a single one; values of other types yield an empty
// list.
QStringList acceleratorsOf(GSettings* settings, const char* key) {
    QStringList values;
    GVariant* value = g_settings_get_value(settings, key);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i)
            values.append(QString::fromUtf8(strings[i]));
        // Only the array is freed here. The strings belong to the variant, so they have to be
        // copied before it is released below.
        g_free(strings);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        values.append(QString::fromUtf8(g_variant_get_string(value, nullptr)));
    }
    g_variant_unref(value);
    return values;
}

QList<DesktopKeyBinding> readGSettings(const QList<const char*>& schemas) {
    QList<DesktopKeyBinding> bindings;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return bindings;
    for (const char* id : schemas) {
        // The lookup has to come first: GLib aborts the program when settings are created for a
        // schema that is not installed, whereas a failed lookup just returns null. TRUE extends
        // the search to the parent sources.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (!schema)
            continue;
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar** keys = g_settings_schema_list_keys(schema);
        for (gchar** key = keys; key && *key; ++key) {
            const QString action = QString::fromUtf8(*key);
            for (const QString& accelerator : acceleratorsOf(settings, *key)) {
                // The settings key, such as "activate-window-menu", serves as the action name, and
                // a key with several accelerators gives one binding for each that parses.
                if (auto binding = DesktopKeyBindings::parseAccelerator(accelerator, action))
                    bindings.append(*binding);
            }
        }
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    return bindings;
}

} // namespace

std::optional<DesktopKeyBinding> DesktopKeyBindings::parseAccelerator(const QString& accelerator,
                                                                      const QString& action) {
    DesktopKeyBinding binding;
    binding.action = action;
    QString rest = accelerator.trimmed();
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        if (close < 0)
            return std::nullopt;
        // For "<Alt>space" the bracket closes at index 4, so "Alt" is taken as the modifier and
        // "space" is left over. "<Primary><Shift>q" goes round twice and ends with both bits set
        // and "q".
        const auto modifier = gtkModifier(rest.mid(1, close - 1));
        if (!modifier)
            return std::nullopt; // a modifier we cannot compare (e.g. <Mod5>)
        binding.modifiers = TriggerModifiers(binding.modifiers.rawValue | *modifier);
        rest = rest.mid(close + 1);
    }
    // "disabled" and empty strings switch a binding off.
    if (rest.isEmpty() || rest == QLatin1String("disabled"))
        return std::nullopt;
    binding.keyName = rest;
    return binding;
}

QList<DesktopKeyBinding> DesktopKeyBindings::parseKdeShortcuts(const QByteArray& file) {
    QList<DesktopKeyBinding> bindings;
    QString component;
    for (const QByteArray& rawLine : file.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            component = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines before the first section header are skipped as well, because the action text needs
        // a component name.
        if (equals <= 0 || component.isEmpty() || line.startsWith(QLatin1String("_k_friendly_name")))
            continue;
        const QString name = line.left(equals);
        // Value: current shortcuts (tab-separated), the default, the friendly name.
        const QStringList fields = line.mid(equals + 1).split(QLatin1Char(','));
        // The friendly name may contain commas itself, so everything from the third field on is
        // joined again: "Alt+F3,Alt+F3,Move, resize" gives "Move, resize". With fewer fields the
        // key name stands in.
        const QString friendly = fields.size() >= 3 ? fields.mid(2).join(QLatin1Char(',')) : name;
        // Only the first field counts. The default in the second is ignored, so a shortcut the
        // user has cleared is not reported.
        for (const QString& shortcut : fields.value(0).split(QLatin1Char('\t'))) {
            if (auto binding = parseKdeShortcut(shortcut, component + QStringLiteral(": ") + friendly))
                bindings.append(*binding);
        }
    }
    return bindings;
}

QList<DesktopKeyBinding> DesktopKeyBindings::read(const QString& currentDesktop) {
    // "ubuntu:GNOME" becomes "ubuntu" and "gnome"; the first matches no set, the second selects
    // GNOME's schema.
    const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QList<const char*> schemas;
    for (const SchemaSet& set : kSchemaSets) {
        for (const QString& desktop : desktops) {
            if (set.desktops.contains(desktop)) {
                schemas += set.schemas;
                // One match is enough: a desktop that lists both "budgie" and "gnome" must not add
                // the same schemas twice.
                break;
            }
        }
    }
    QList<DesktopKeyBinding> bindings = readGSettings(schemas);
    if (desktops.contains(QStringLiteral("kde"))) {
        QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                       .filePath(QStringLiteral("kglobalshortcutsrc")));
        // If the file cannot be opened, KDE simply contributes no bindings.
        if (file.open(QIODevice::ReadOnly))
            bindings += parseKdeShortcuts(file.readAll());
    }
    return bindings;
}

} // namespace kelvo
