#pragma once

#include <QList>
#include <QString>

#include <optional>

typedef struct _GSettingsBackend GSettingsBackend;
typedef struct _GSettingsSchemaSource GSettingsSchemaSource;

namespace kelvo {

// GNOME's own custom keyboard shortcuts (Settings → Keyboard → Custom Shortcuts), kept in GSettings
// under org.gnome.settings-daemon.plugins.media-keys: a list of paths in `custom-keybindings`, each
// path holding `name`, `command` and `binding` (a GTK accelerator such as "<Control><Alt>d").
// GNOME without the GlobalShortcuts portal runs `voxtrel --toggle` through one of these. Writing
// only ever appends or updates this app's own entry; a combination used anywhere else — another
// custom shortcut or one of GNOME's built-in keybindings — is refused with who uses it.
class GnomeCustomShortcuts {
public:
    struct Entry {
        QString path;
        QString name;
        QString command;
        QString binding;
    };
    enum class Outcome {
        added,       // a new entry was appended
        updated,     // this app's entry now has the combination
        unchanged,   // this app's entry already had it
        taken,       // something else uses the combination; `message` names it
        unavailable, // GNOME's keybinding settings are not installed here
        invalid,     // the combination cannot be written as an accelerator
    };
    struct Result {
        Outcome outcome = Outcome::unavailable;
        QString message; // for the user, when not added/updated/unchanged
    };

    // The desktop's GSettings (the default backend and schemas).
    GnomeCustomShortcuts();
    // Another store, e.g. a memory backend and schemas compiled into a temporary folder (tests).
    // Neither is owned; both must outlive this object.
    GnomeCustomShortcuts(GSettingsSchemaSource* schemas, GSettingsBackend* backend);

    // Whether GNOME's custom-shortcut settings exist here.
    bool isAvailable() const;
    QList<Entry> entries() const;
    // This app's entry: the one whose command runs `command`.
    std::optional<Entry> find(const QString& command) const;
    // Who uses `accelerator` besides the entry at `exceptPath`: the custom shortcut's name, or the
    // built-in keybinding's description; nothing when it is free.
    std::optional<QString> userOf(const QString& accelerator, const QString& exceptPath = {}) const;

    // Makes GNOME run `command` for `accelerator` under `name`: updates this app's entry when there
    // is one, else appends a new one. Never touches another entry.
    Result install(const QString& name, const QString& command, const QString& accelerator);

    // The same accelerator however it is spelled ("<Primary><alt>D" and "<Control><Alt>d" are equal).
    static QString normalized(const QString& accelerator);

private:
    GSettingsSchemaSource* m_schemas;
    GSettingsBackend* m_backend;
};

} // namespace kelvo
