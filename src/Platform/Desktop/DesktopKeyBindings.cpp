/*
 * Collects the shortcuts a desktop has claimed for itself and decides whether a trigger collides
 * with one of them. The read function picks its sources from the desktop names, and a parser for
 * each notation reduces entries to modifiers plus a key name, dropping those it cannot express.
 * The verdict then compares each binding with the trigger through xkbcommon keysyms and words the
 * first collision for the user. Nothing is cached between calls, so a fresh read is needed to see
 * changed settings.
 */
#include "Platform/Desktop/DesktopKeyBindings.h"

#include "Platform/Desktop/GioHeaders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <xkbcommon/xkbcommon.h>

namespace kelvo {

namespace {

// The schemas whose keys are window-manager shortcuts, by the desktop names that use them.
struct SchemaSet {
    QStringList desktops; // lower-case XDG_CURRENT_DESKTOP entries
    QList<const char*> schemas;
};
// The names must stay lower case, because read lower-cases the desktop string before comparing.
// Listing a schema that is not installed does no harm, since readGSettings skips it.
const SchemaSet kSchemaSets[] = {
    {{QStringLiteral("gnome"), QStringLiteral("unity"), QStringLiteral("budgie"), QStringLiteral("pantheon")},
     {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
      "org.gnome.settings-daemon.plugins.media-keys"}},
    {{QStringLiteral("x-cinnamon"), QStringLiteral("cinnamon")}, {"org.cinnamon.desktop.keybindings.wm"}},
    {{QStringLiteral("mate")}, {"org.mate.Marco.window-keybindings", "org.mate.Marco.global-keybindings"}},
};

// Maps a modifier name to its TriggerModifiers bit, ignoring case. It serves both the GTK notation
// ("Primary") and the KDE one ("Meta"). An unknown name gives nullopt rather than 0, so that
// callers drop the binding instead of recording it with a modifier missing.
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
    // The table is keyed in lower case, so "PgUp" is found as "pgup" and becomes "Prior". Backtab
    // becomes plain Tab, since Qt uses that name for Tab pressed with Shift, and Shift is carried
    // by the modifiers.
    const auto it = renamed.constFind(key.toLower());
    if (it != renamed.constEnd())
        return *it;
    if (key.size() == 1)
        return key.toLower();
    // Names such as "F5" are the same in both schemes and pass through unchanged.
    return key;
}

std::optional<DesktopKeyBinding> parseKdeShortcut(const QString& shortcut, const QString& action) {
    const QString text = shortcut.trimmed();
    // KDE writes "none" for an action that has no shortcut.
    if (text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // "Ctrl++" names the plus key: split off the last part by hand.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A plus sign separates only when something stands before it in the current part. For
        // "Ctrl++", the plus at index 4 closes "Ctrl" and moves start to 5; the plus at index 5
        // equals start, so it stays as the key.
        if (text[i] == QLatin1Char('+') && i > start) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    DesktopKeyBinding binding;
    binding.action = action;
    // All parts but the last must be modifiers; one unknown name rejects the whole shortcut.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = gtkModifier(parts[i]);
        if (!modifier)
            return std::nullopt;
        binding.modifiers = TriggerModifiers(binding.modifiers.rawValue | *modifier);
    }
    binding.keyName = keysymNameOfKdeKey(parts.last());
    // Text ending in a separator, such as "Ctrl+", leaves an empty last part and so names no key.
    if (binding.keyName.isEmpty())
        return std::nullopt;
    return binding;
}

// Returns the accelerators stored under one key, whether it holds a list or a single string; a
// value of another type gives an empty list. The key must exist in the settings' schema, because
// GSettings treats a missing one as a fatal programming error.
QStringList acceleratorsOf(GSettings* settings, const char* key) {
    QStringList values;
    GVariant* value = g_settings_get_value(settings, key);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i)
            values.append(QString::fromUtf8(strings[i]));
        // Only the array is freed here: the strings in it belong to the variant, which therefore
        // has to outlive the copying loop above.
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
        // Looking the schema up first matters, as creating settings directly for a schema that is
        // not installed would abort the process. TRUE extends the search to parent sources.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (!schema)
            continue;
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar** keys = g_settings_schema_list_keys(schema);
        for (gchar** key = keys; key && *key; ++key) {
            const QString action = QString::fromUtf8(*key);
            if (action == QLatin1String("custom-keybindings"))
                continue; // paths of the custom shortcuts, not accelerators

            // One action may have several accelerators, and each becomes a binding of its own;
            // those that are switched off or cannot be parsed add nothing.
            for (const QString& accelerator : acceleratorsOf(settings, *key)) {
                if (auto binding = DesktopKeyBindings::parseAccelerator(accelerator, action))
                    bindings.append(*binding);
            }
        }
        // The key list, the settings object and the schema reference are all owned here and
        // released on each round.
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    return bindings;
}

// The contents of the first of `paths` that can be read; empty when none can.
QByteArray readFirst(const QStringList& paths) {
    for (const QString& path : paths) {
        QFile file(path);
        // Being readable is enough: an existing but empty file ends the search, and later paths
        // are not merged in.
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}

// openbox's "C-A-space": modifier letters joined to the key by '-'.
std::optional<DesktopKeyBinding> parseOpenboxKey(const QString& key, const QString& action) {
    const QStringList parts = key.split(QLatin1Char('-'));
    DesktopKeyBinding binding;
    binding.action = action;
    // For "C-A-space" the loop turns C and A into control and option and leaves "space" as the
    // key. The letters are matched with their case, and an unknown one rejects the binding.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString m = parts[i];
        qint64 modifier = 0;
        if (m == QLatin1String("S"))
            modifier = TriggerModifiers::shift;
        else if (m == QLatin1String("C"))
            modifier = TriggerModifiers::control;
        else if (m == QLatin1String("A") || m == QLatin1String("Mod1"))
            modifier = TriggerModifiers::option;
        else if (m == QLatin1String("W") || m == QLatin1String("Mod4") || m == QLatin1String("H") ||
                 m == QLatin1String("M"))
            modifier = TriggerModifiers::command;
        else
            return std::nullopt;
        binding.modifiers = TriggerModifiers(binding.modifiers.rawValue | modifier);
    }
    binding.keyName = parts.last();
    if (binding.keyName.isEmpty())
        return std::nullopt;
    return binding;
}

// The keysym of a trigger's key: by its label's name ("Space", "F5", "A"), else by the character.
xkb_keysym_t keysymOf(const Trigger& trigger) {
    const QByteArray label = trigger.label().toUtf8();
    xkb_keysym_t keysym = xkb_keysym_from_name(label.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    // A label that is no keysym name gets a second chance as a character: ";" is not a name, but
    // its code point leads to the keysym that a binding calls "semicolon". Labels of several
    // characters stay without a symbol.
    if (keysym == XKB_KEY_NoSymbol) {
        const QList<uint> codePoints = trigger.label().toLower().toUcs4();
        if (codePoints.size() == 1)
            keysym = xkb_utf32_to_keysym(codePoints.first());
    }
    // Lower-casing here and in matches lets "A" and "a" compare equal.
    return xkb_keysym_to_lower(keysym);
}

} // namespace

bool DesktopKeyBindings::matches(const DesktopKeyBinding& binding, const Trigger& trigger) {
    // The modifiers must be identical, not merely overlap: a binding on Alt+Space does not collide
    // with a trigger on Ctrl+Alt+Space. Fn triggers match no binding.
    if (trigger.isFnKey() || binding.modifiers != trigger.modifiers())
        return false;
    const xkb_keysym_t bound =
        xkb_keysym_from_name(binding.keyName.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    // The NoSymbol test is needed because an unknown key name and an unknown trigger label would
    // otherwise both be NoSymbol and count as equal.
    return bound != XKB_KEY_NoSymbol && xkb_keysym_to_lower(bound) == keysymOf(trigger);
}

// The first match in list order supplies the wording, so if two bindings hold the same keys, only
// the earlier one is named. An empty list yields the works verdict.
ShortcutVerdict DesktopKeyBindings::verdictFor(const QList<DesktopKeyBinding>& bindings,
                                               const Trigger& trigger) {
    for (const DesktopKeyBinding& binding : bindings) {
        if (matches(binding, trigger))
            return ShortcutVerdict::taken(describe(binding.action));
    }
    return ShortcutVerdict::works();
}

QString DesktopKeyBindings::describe(const QString& action) {
    const QString lower = action.toLower();
    static const struct {
        const char* part;
        const char* who;
    } known[] = {
        {"activate-window-menu", "your desktop’s window menu"},
        {"popup_menu_key", "your desktop’s window menu"},
        {"client-menu", "your desktop’s window menu"},
        {"window operations menu", "your desktop’s window menu"},
        {"krunner", "KRunner"},
        {"switch-input-source", "your desktop’s input-source switch"},
        {"panel-run-dialog", "your desktop’s run dialog"},
        {"run-command", "your desktop’s run dialog"},
        {"toggle-overview", "your desktop’s overview"},
    };
    // Parts are matched anywhere in the lower-cased action, so "kwin: Window Operations Menu"
    // finds its entry despite the component prefix. New entries must be written in lower case, and
    // the earliest match wins.
    for (const auto& entry : known) {
        if (lower.contains(QLatin1String(entry.part)))
            return QString::fromUtf8(entry.who);
    }
    // Otherwise the action names itself: the text after the last ": " is kept and its separators
    // become spaces, so "show-desktop" is shown as “show desktop”.
    QString name = action.section(QStringLiteral(": "), -1);
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return QStringLiteral("your desktop’s “%1” shortcut").arg(name);
}

QList<DesktopKeyBinding> DesktopKeyBindings::parseXfceShortcuts(const QByteArray& file) {
    // group ("commands", "xfwm4") → set ("default", "custom") → bindings
    QHash<QString, QHash<QString, QList<DesktopKeyBinding>>> groups;
    // Names of the property elements now open. At size 2 it holds the group and the set, so a
    // property starting at that point is a shortcut, with the accelerator as its name and the
    // command as its value.
    QStringList path;
    QXmlStreamReader xml(file);
    // Malformed XML also ends this loop, and the bindings gathered up to that point are kept.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("property")) {
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (path.size() == 2 &&
                xml.attributes().value(QLatin1String("type")) == QLatin1String("string")) {
                const QString value = xml.attributes().value(QLatin1String("value")).toString();
                if (auto binding = parseAccelerator(name, value))
                    groups[path[0]][path[1]].append(*binding);
                else
                    groups[path[0]][path[1]]; // the set exists, even with nothing bound
            } else if (path.size() == 2) {
                // A child that is not a string binds nothing, but it still has to register its
                // set, because the choice below depends on whether a custom set exists.
                groups[path[0]][path[1]];
            }
            // Every property is pushed, including the shortcuts themselves, because its end
            // element will pop one name.
            path.append(name);
        } else if (xml.isEndElement() && xml.name() == QLatin1String("property")) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    QList<DesktopKeyBinding> bindings;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const auto custom = group->constFind(QStringLiteral("custom"));
        // Within a group, a custom set replaces the defaults entirely instead of adding to them.
        // If custom exists but binds nothing, the group contributes no bindings, whatever its
        // defaults say.
        bindings += custom != group->cend() ? *custom : group->value(QStringLiteral("default"));
    }
    return bindings;
}

QList<DesktopKeyBinding> DesktopKeyBindings::parseOpenboxConfig(const QByteArray& file) {
    QList<DesktopKeyBinding> bindings;
    QXmlStreamReader xml(file);
    QString key;   // of the <keybind> being read, at the top level of <keyboard>
    int depth = 0; // of keybinds: only the outermost one of a chain is held by openbox
    QString action;
    bool inMenu = false;
    // Runs when an outermost keybind closes. Only the first of several space-separated keys is
    // taken, and a keybind without an action name is recorded as "openbox". Clearing both strings
    // keeps one keybind's data out of the next.
    const auto finish = [&] {
        if (!key.isEmpty()) {
            const QString first = key.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
            if (auto binding = parseOpenboxKey(first, action.isEmpty() ? QStringLiteral("openbox") : action))
                bindings.append(*binding);
        }
        key.clear();
        action.clear();
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("keybind")) {
                // The key is taken from the outermost keybind alone; nested ones only raise the
                // depth, which also keeps their actions from being recorded.
                if (depth++ == 0) {
                    key = xml.attributes().value(QLatin1String("key")).toString();
                    action.clear();
                }
            } else if (xml.name() == QLatin1String("action") && depth == 1 && action.isEmpty()) {
                action = xml.attributes().value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("menu") && depth == 1) {
                inMenu = true;
            }
        } else if (xml.isCharacters() && inMenu && depth == 1) {
            // Adds the menu's name to the action, so that "ShowMenu" with the menu "client-menu"
            // becomes "ShowMenu client-menu", which describe recognises as the window menu.
            action += QLatin1Char(' ') + xml.text().toString().trimmed();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("menu"))
                inMenu = false;
            else if (xml.name() == QLatin1String("keybind") && --depth == 0)
                finish();
        }
    }
    return bindings;
}

std::optional<DesktopKeyBinding> DesktopKeyBindings::parseAccelerator(const QString& accelerator,
                                                                      const QString& action) {
    DesktopKeyBinding binding;
    binding.action = action;
    QString rest = accelerator.trimmed();
    // Strips one bracketed modifier per round: "<Primary><Alt>t" sets control, then option, and
    // leaves "t". An opening bracket that is never closed rejects the text.
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        if (close < 0)
            return std::nullopt;
        const auto modifier = gtkModifier(rest.mid(1, close - 1));
        if (!modifier)
            return std::nullopt; // a modifier we cannot compare (e.g. <Mod5>)
        binding.modifiers = TriggerModifiers(binding.modifiers.rawValue | *modifier);
        rest = rest.mid(close + 1);
    }
    // "disabled" and empty strings switch a binding off.
    if (rest.isEmpty() || rest == QLatin1String("disabled"))
        return std::nullopt;
    // The key name is not checked here; matches discards names that xkbcommon does not know.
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
        // Skips lines without a name before the equals sign and entries that precede the first
        // section header, which would have no component to be named after.
        if (equals <= 0 || component.isEmpty() || line.startsWith(QLatin1String("_k_friendly_name")))
            continue;
        const QString name = line.left(equals);
        // Value: current shortcuts (tab-separated), the default, the friendly name.
        const QStringList fields = line.mid(equals + 1).split(QLatin1Char(','));
        const QString friendly = fields.size() >= 3 ? fields.mid(2).join(QLatin1Char(',')) : name;
        // Only the first field counts. Under [kwin], "Window Operations Menu=Alt+F3,Alt+F3,Window
        // Operations Menu" gives a single binding, Alt+F3; with "none" in the first field it gives
        // nothing, even though a default follows.
        for (const QString& shortcut : fields.value(0).split(QLatin1Char('\t'))) {
            if (auto binding = parseKdeShortcut(shortcut, component + QStringLiteral(": ") + friendly))
                bindings.append(*binding);
        }
    }
    return bindings;
}

QList<DesktopKeyBinding> DesktopKeyBindings::read(const QString& currentDesktop) {
    // The desktop string may hold several names: "ubuntu:GNOME" becomes "ubuntu" and "gnome", and
    // the second selects the GNOME schemas.
    const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QList<const char*> schemas;
    for (const SchemaSet& set : kSchemaSets) {
        for (const QString& desktop : desktops) {
            if (set.desktops.contains(desktop)) {
                schemas += set.schemas;
                // Stops after one hit per set, so "Budgie:GNOME" does not add the same schemas,
                // and thus the same bindings, twice.
                break;
            }
        }
    }
    // With no matching schemas this is empty. A desktop that no branch below knows either
    // therefore ends with an empty list, for which verdictFor finds no collision.
    QList<DesktopKeyBinding> bindings = readGSettings(schemas);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (desktops.contains(QStringLiteral("kde")))
        bindings +=
            parseKdeShortcuts(readFirst({QDir(config).filePath(QStringLiteral("kglobalshortcutsrc"))}));
    if (desktops.contains(QStringLiteral("xfce"))) {
        const QString channel =
            QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-keyboard-shortcuts.xml");
        // The user's file is tried first, and the system-wide one is read only if it cannot be
        // opened.
        bindings += parseXfceShortcuts(
            readFirst({QDir(config).filePath(channel), QStringLiteral("/etc/xdg/") + channel}));
    }
    if (desktops.contains(QStringLiteral("openbox")) || desktops.contains(QStringLiteral("lxde"))) {
        bindings +=
            parseOpenboxConfig(readFirst({QDir(config).filePath(QStringLiteral("openbox/rc.xml")),
                                          QDir(config).filePath(QStringLiteral("openbox/lxde-rc.xml")),
                                          QStringLiteral("/etc/xdg/openbox/rc.xml")}));
    }
    return bindings;
}

} // namespace kelvo
