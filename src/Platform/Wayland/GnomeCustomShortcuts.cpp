/*
 * Reads and writes GNOME's custom keyboard shortcuts through GSettings. GNOME keeps a list of
 * paths, and the name, command and binding of a shortcut live in a separate settings object at its
 * path. install() recognises an existing entry by its command, checks the wanted keys against
 * other custom and built-in shortcuts, then updates that entry or adds a new one. Accelerators are
 * compared through normalized(), because the same keys can be spelled in several ways.
 */
#include "Platform/Wayland/GnomeCustomShortcuts.h"

#include "Platform/Desktop/GioHeaders.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kelvo {

namespace {

const char* const mediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
// This schema has no fixed path: one instance exists per shortcut, so open() must be given the
// entry's path with it.
const char* const customSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const char* const customListKey = "custom-keybindings";
const QString customPathPrefix =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// GNOME's built-in keybindings, which a custom shortcut must not collide with.
const char* const builtInSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// A GSettings object that is released with the scope.
struct SettingsRef {
    // Owns one reference. A copy would release it a second time, so instances are initialised in
    // place and not passed around.
    GSettings* settings = nullptr;
    ~SettingsRef() {
        if (settings)
            g_object_unref(settings);
    }
    explicit operator bool() const { return settings != nullptr; }
};

QString fromUtf8(const gchar* text) {
    return QString::fromUtf8(text ? text : "");
}

QString stringValue(GSettings* settings, const char* key) {
    // GSettings returns a newly allocated string that the caller must free, which is why the text
    // is copied first.
    gchar* value = g_settings_get_string(settings, key);
    const QString text = fromUtf8(value);
    g_free(value);
    return text;
}

QStringList strvValue(GSettings* settings, const char* key) {
    gchar** values = g_settings_get_strv(settings, key);
    QStringList list;
    // The array ends with a null pointer; g_strfreev() frees the strings and the array together.
    for (gchar** v = values; v && *v; ++v)
        list << fromUtf8(*v);
    g_strfreev(values);
    return list;
}

// The first word of a command line, without quotes; the arguments after it.
QStringList commandWords(const QString& command) {
    gint argc = 0;
    gchar** argv = nullptr;
    QStringList words;
    // Splits by shell quoting rules. An empty command or an unclosed quote makes the parse fail
    // and leaves the list empty.
    if (g_shell_parse_argv(command.toUtf8().constData(), &argc, &argv, nullptr)) {
        for (gint i = 0; i < argc; ++i)
            words << fromUtf8(argv[i]);
        g_strfreev(argv);
    }
    return words;
}

// Whether two command lines run the same program with the same arguments ("voxtrel --toggle" and
// "/usr/bin/voxtrel --toggle" do).
bool sameCommand(const QString& a, const QString& b) {
    QStringList left = commandWords(a), right = commandWords(b);
    // Commands that can't be parsed match nothing, not even themselves. The check also guards the
    // access to the first word below.
    if (left.isEmpty() || right.isEmpty())
        return false;
    // Just the program loses its directory; arguments must agree exactly and in the same order.
    left[0] = left[0].section(QLatin1Char('/'), -1);
    right[0] = right[0].section(QLatin1Char('/'), -1);
    return left == right;
}

} // namespace

// The default source is null when no schemas are installed, which the methods check for. A null
// backend makes GIO use its default one.
GnomeCustomShortcuts::GnomeCustomShortcuts()
    : m_schemas(g_settings_schema_source_get_default()), m_backend(nullptr) {}

GnomeCustomShortcuts::GnomeCustomShortcuts(GSettingsSchemaSource* schemas, GSettingsBackend* backend)
    : m_schemas(schemas), m_backend(backend) {}

namespace {

// Returns a new reference for the caller to release, or null if the schema is missing. The lookup
// is needed because GSettings aborts the process when asked for a schema that isn't installed. An
// empty path selects the one fixed in the schema.
GSettings* open(GSettingsSchemaSource* schemas, GSettingsBackend* backend, const char* id,
                const QString& path = {}) {
    if (!schemas)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, id, TRUE);
    if (!schema)
        return nullptr;
    const QByteArray pathBytes = path.toUtf8();
    GSettings* settings =
        g_settings_new_full(schema, backend, path.isEmpty() ? nullptr : pathBytes.constData());
    // The settings object keeps its own reference to the schema.
    g_settings_schema_unref(schema);
    return settings;
}

} // namespace

bool GnomeCustomShortcuts::isAvailable() const {
    if (!m_schemas)
        return false;
    GSettingsSchema* list = g_settings_schema_source_lookup(m_schemas, mediaKeysSchema, TRUE);
    GSettingsSchema* custom = g_settings_schema_source_lookup(m_schemas, customSchema, TRUE);
    // The key is checked too, since reading a key the schema lacks would abort the program.
    const bool available = list && custom && g_settings_schema_has_key(list, customListKey);
    if (list)
        g_settings_schema_unref(list);
    if (custom)
        g_settings_schema_unref(custom);
    return available;
}

QList<GnomeCustomShortcuts::Entry> GnomeCustomShortcuts::entries() const {
    QList<Entry> result;
    if (!isAvailable())
        return result;
    SettingsRef list{open(m_schemas, m_backend, mediaKeysSchema)};
    for (const QString& path : strvValue(list.settings, customListKey)) {
        // The entries keep the order of GNOME's list, so find() returns the earliest match.
        SettingsRef entry{open(m_schemas, m_backend, customSchema, path)};
        if (!entry)
            continue;
        result << Entry{path, stringValue(entry.settings, "name"), stringValue(entry.settings, "command"),
                        stringValue(entry.settings, "binding")};
    }
    return result;
}

std::optional<GnomeCustomShortcuts::Entry> GnomeCustomShortcuts::find(const QString& command) const {
    for (const Entry& entry : entries())
        if (sameCommand(entry.command, command))
            return entry;
    return std::nullopt;
}

// Returns a phrase that install() puts into its message, such as "the custom shortcut “Terminal”".
// Custom entries are checked before the built-in ones, and exceptPath leaves out the entry about
// to be changed.
std::optional<QString> GnomeCustomShortcuts::userOf(const QString& accelerator,
                                                    const QString& exceptPath) const {
    const QString wanted = normalized(accelerator);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const Entry& entry : entries()) {
        if (entry.path != exceptPath && normalized(entry.binding) == wanted)
            return QStringLiteral("the custom shortcut “%1”").arg(entry.name);
    }
    for (const char* id : builtInSchemas) {
        // Which of these schemas exist depends on the installation, so missing ones are skipped.
        GSettingsSchema* schema = m_schemas ? g_settings_schema_source_lookup(m_schemas, id, TRUE) : nullptr;
        if (!schema)
            continue;
        SettingsRef settings{g_settings_new_full(schema, m_backend, nullptr)};
        gchar** keys = g_settings_schema_list_keys(schema);
        std::optional<QString> user;
        // The loop ends through its condition once a user is found, so the schema key is still
        // released in the last round.
        for (gchar** key = keys; key && *key && !user; ++key) {
            GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, *key);
            const GVariantType* type = g_settings_schema_key_get_value_type(schemaKey);
            QStringList values;
            // The excluded key holds settings paths, not accelerators. Keys that are neither a
            // string nor a string array contribute no values.
            if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY) && strcmp(*key, customListKey) != 0)
                values = strvValue(settings.settings, *key);
            else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING))
                values << stringValue(settings.settings, *key);
            for (const QString& value : values) {
                if (normalized(value) == wanted) {
                    const gchar* summary = g_settings_schema_key_get_summary(schemaKey);
                    // The summary is the readable description from the schema; without one the
                    // key's own name is shown.
                    user = QStringLiteral("GNOME’s “%1” shortcut")
                               .arg(summary && *summary ? fromUtf8(summary) : fromUtf8(*key));
                    break;
                }
            }
            g_settings_schema_key_unref(schemaKey);
        }
        g_strfreev(keys);
        g_settings_schema_unref(schema);
        if (user)
            return user;
    }
    return std::nullopt;
}

GnomeCustomShortcuts::Result GnomeCustomShortcuts::install(const QString& name, const QString& command,
                                                           const QString& accelerator) {
    if (!isAvailable())
        return {Outcome::unavailable,
                QStringLiteral("GNOME’s keyboard shortcut settings aren’t installed here.")};
    if (normalized(accelerator).isEmpty())
        return {Outcome::invalid,
                QStringLiteral("This shortcut can’t be set up in GNOME. Record another one.")};

    // The program's own entry is exempt from the conflict check; otherwise installing the same
    // keys again would report them as taken.
    const std::optional<Entry> existing = find(command);
    if (const auto user = userOf(accelerator, existing ? existing->path : QString()))
        return {Outcome::taken,
                QStringLiteral("This combination is already used by %1. Record another shortcut, "
                               "or change that one in GNOME’s keyboard settings.")
                    .arg(*user)};

    if (existing) {
        // The keys are compared by meaning but the command by its exact text. If the program is
        // now called by its full path, find() still matches and the entry is rewritten. The stored
        // name is left alone.
        if (normalized(existing->binding) == normalized(accelerator) && existing->command == command)
            return {Outcome::unchanged, {}};
        SettingsRef entry{open(m_schemas, m_backend, customSchema, existing->path)};
        g_settings_set_string(entry.settings, "binding", accelerator.toUtf8().constData());
        g_settings_set_string(entry.settings, "command", command.toUtf8().constData());
        // Waits until the writes have reached the backend, so they aren't lost if the process
        // exits right afterwards.
        g_settings_sync();
        return {Outcome::updated, {}};
    }

    // A path of our own that no entry uses: customN with the smallest free N.
    SettingsRef list{open(m_schemas, m_backend, mediaKeysSchema)};
    QStringList paths = strvValue(list.settings, customListKey);
    const QSet<QString> used(paths.begin(), paths.end());
    QString path;
    // With custom0 and custom2 in use this picks custom1. It ends because the list is finite.
    for (int n = 0;; ++n) {
        path = customPathPrefix + QStringLiteral("custom%1/").arg(n);
        if (!used.contains(path))
            break;
    }
    SettingsRef entry{open(m_schemas, m_backend, customSchema, path)};
    // The entry is filled in before its path joins the list, so whoever reacts to the list change
    // finds a complete shortcut.
    g_settings_set_string(entry.settings, "name", name.toUtf8().constData());
    g_settings_set_string(entry.settings, "command", command.toUtf8().constData());
    g_settings_set_string(entry.settings, "binding", accelerator.toUtf8().constData());
    paths << path;
    // The pointers borrow from these byte arrays, which therefore have to live until
    // g_settings_set_strv() returns. The array must end with a null pointer.
    QList<QByteArray> bytes;
    std::vector<const gchar*> pointers;
    for (const QString& p : paths)
        bytes << p.toUtf8();
    for (const QByteArray& b : bytes)
        pointers.push_back(b.constData());
    pointers.push_back(nullptr);
    g_settings_set_strv(list.settings, customListKey, pointers.data());
    g_settings_sync();
    return {Outcome::added, {}};
}

// Gives one spelling for equal accelerators: "<Primary><Alt>T" and "<alt><ctrl>t" both become
// "alt+control+t", and a bare "F5" becomes "+f5". The result is meant for comparison, not for
// storing. Text without a key gives an empty string.
QString GnomeCustomShortcuts::normalized(const QString& accelerator) {
    static const QRegularExpression modifierPattern(QStringLiteral("<([^>]+)>"));
    QSet<QString> modifiers;
    QString rest = accelerator.trimmed();
    QRegularExpressionMatch match;
    // Strips modifiers from the front one at a time; a match further in ends the loop.
    while ((match = modifierPattern.match(rest)).hasMatch() && match.capturedStart() == 0) {
        QString modifier = match.captured(1).toLower();
        if (modifier == QLatin1String("primary") || modifier == QLatin1String("ctrl") ||
            modifier == QLatin1String("control"))
            modifier = QStringLiteral("control");
        else if (modifier == QLatin1String("mod1"))
            modifier = QStringLiteral("alt");
        else if (modifier == QLatin1String("mod4"))
            modifier = QStringLiteral("super");
        modifiers.insert(modifier);
        rest = rest.mid(match.capturedLength());
    }
    // "<Control>" leaves no key, and a leftover "<" means malformed text; both count as invalid.
    if (rest.isEmpty() || rest.contains(QLatin1Char('<')))
        return {};
    // A set has no defined order, so sorting is what makes equal combinations compare equal.
    QStringList sorted(modifiers.begin(), modifiers.end());
    sorted.sort();
    return sorted.join(QLatin1Char('+')) + QLatin1Char('+') + rest.toLower();
}

} // namespace kelvo
