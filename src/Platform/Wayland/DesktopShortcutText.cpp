/*
 * Writes a Trigger in the notations that desktops and compositors read: portal triggers, GTK
 * accelerators and lines for compositor configuration files. Each of these starts with
 * keysymName() for the key and adds the modifiers through modifierNames(), which keeps one order
 * and takes the spelling from the caller. A trigger without a keysym name yields nullopt instead
 * of a partial text.
 */
#include "Platform/Wayland/DesktopShortcutText.h"

#include <QStringList>

#include <xkbcommon/xkbcommon.h>

namespace kelvo {

namespace {

// Keys whose label is not the character they type: {stored key code, keysym name}.
constexpr std::pair<qint64, const char*> namedKeys[] = {
    {49, "space"},  {36, "Return"}, {76, "KP_Enter"}, {48, "Tab"},     {51, "BackSpace"}, {117, "Delete"},
    {53, "Escape"}, {123, "Left"},  {124, "Right"},   {125, "Down"},   {126, "Up"},       {122, "F1"},
    {120, "F2"},    {99, "F3"},     {118, "F4"},      {96, "F5"},      {97, "F6"},        {98, "F7"},
    {100, "F8"},    {101, "F9"},    {109, "F10"},     {103, "F11"},    {111, "F12"},      {115, "Home"},
    {119, "End"},   {116, "Prior"}, {121, "Next"},    {114, "Insert"},
};

// One notation's spelling of the four modifiers. The callers fill it by position, so the field
// order must stay as it is.
struct ModifierNames {
    const char* control;
    const char* alt;
    const char* shift;
    const char* super;
};

// The modifiers in the order control, option (Alt), shift, command (Super).
QStringList modifierNames(const TriggerModifiers& modifiers, const ModifierNames& names) {
    QStringList list;
    if (modifiers.contains(TriggerModifiers::control))
        list << QString::fromLatin1(names.control);
    if (modifiers.contains(TriggerModifiers::option))
        list << QString::fromLatin1(names.alt);
    if (modifiers.contains(TriggerModifiers::shift))
        list << QString::fromLatin1(names.shift);
    if (modifiers.contains(TriggerModifiers::command))
        list << QString::fromLatin1(names.super);
    return list;
}

} // namespace

// Names the key alone; modifiers are left to the caller. The fn key has no name here. The table is
// searched first, by key code, so code 49 gives "space" whatever its label says.
std::optional<QString> DesktopShortcutText::keysymName(const Trigger& trigger) {
    if (trigger.isFnKey())
        return std::nullopt;
    for (const auto& [code, name] : namedKeys)
        if (code == trigger.keyCode())
            return QString::fromLatin1(name);
    // Lower case gives the unshifted keysym: a label "A" becomes "a", and Shift appears only as a
    // modifier.
    const QString label = trigger.label().toLower();
    const QList<uint> codePoints = label.toUcs4();
    // Counted in code points, so a character that takes two UTF-16 units still passes, while an
    // empty label or a longer one such as "F13" is refused.
    if (codePoints.size() != 1)
        return std::nullopt;
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(codePoints.first());
    if (keysym == XKB_KEY_NoSymbol)
        return std::nullopt;
    // The name can differ from the character: "," is written "comma". Zero or a negative length
    // means that no name was written.
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0)
        return std::nullopt;
    return QString::fromLatin1(name);
}

// Control, Shift and A become "CTRL+SHIFT+a"; a key without modifiers is just its name.
std::optional<QString> DesktopShortcutText::portalTrigger(const Trigger& trigger) {
    const auto key = keysymName(trigger);
    if (!key)
        return std::nullopt;
    QStringList parts = modifierNames(trigger.modifiers(), {"CTRL", "ALT", "SHIFT", "LOGO"});
    parts << *key;
    return parts.join(QLatin1Char('+'));
}

// Each modifier gets its own angle brackets and the key follows without a separator, as in
// "<Control><Shift>a".
std::optional<QString> DesktopShortcutText::gtkAccelerator(const Trigger& trigger) {
    const auto key = keysymName(trigger);
    if (!key)
        return std::nullopt;
    QString accelerator;
    for (const QString& modifier : modifierNames(trigger.modifiers(), {"Control", "Alt", "Shift", "Super"}))
        accelerator += QLatin1Char('<') + modifier + QLatin1Char('>');
    return accelerator + *key;
}

// The line that runs a command on the trigger, for sway, Hyprland and river only. Other wlroots
// desktops get nullopt, as their syntax is not covered here. The name comparison is exact and
// case-sensitive, so it depends on the spelling in SessionKind::desktopName.
std::optional<QString> DesktopShortcutText::compositorConfigLine(const SessionKind& session,
                                                                 const Trigger& trigger,
                                                                 const QString& command) {
    const auto key = keysymName(trigger);
    if (!key || session.desktop != SessionKind::Desktop::wlroots)
        return std::nullopt;
    const TriggerModifiers modifiers = trigger.modifiers();
    if (session.desktopName == QLatin1String("sway")) {
        // In sway's notation Alt is Mod1 and Super is Mod4.
        QStringList parts = modifierNames(modifiers, {"Ctrl", "Mod1", "Shift", "Mod4"});
        parts << *key;
        // Passing both texts to one arg() call fills them in a single pass, so a "%1" inside the
        // command is not replaced.
        return QStringLiteral("bindsym %1 exec %2").arg(parts.join(QLatin1Char('+')), command);
    }
    // Hyprland separates the modifiers from the key with a comma, which stays when there are none:
    // F5 alone gives "bind = , F5, exec, " and the command.
    if (session.desktopName == QLatin1String("Hyprland")) {
        const QStringList parts = modifierNames(modifiers, {"CTRL", "ALT", "SHIFT", "SUPER"});
        return QStringLiteral("bind = %1, %2, exec, %3").arg(parts.join(QLatin1Char(' ')), *key, command);
    }
    if (session.desktopName == QLatin1String("river")) {
        QStringList parts = modifierNames(modifiers, {"Control", "Alt", "Shift", "Super"});
        // The modifier argument cannot be left out for river, so an unmodified key is mapped with
        // "None".
        if (parts.isEmpty())
            parts << QStringLiteral("None");
        return QStringLiteral("riverctl map normal %1 %2 spawn '%3'")
            .arg(parts.join(QLatin1Char('+')), *key, command);
    }
    return std::nullopt;
}

// Unlike compositorConfigLine() this does not look at the session, so the caller has to know that
// it is Hyprland. The line triggers a registered shortcut by its id instead of running a command.
std::optional<QString> DesktopShortcutText::hyprlandGlobalLine(const Trigger& trigger,
                                                               const QString& shortcutId) {
    const auto key = keysymName(trigger);
    if (!key)
        return std::nullopt;
    const QStringList parts = modifierNames(trigger.modifiers(), {"CTRL", "ALT", "SHIFT", "SUPER"});
    return QStringLiteral("bind = %1, %2, global, :%3").arg(parts.join(QLatin1Char(' ')), *key, shortcutId);
}

// The last result is a phrase for use in a sentence, not a path, so the return value must not be
// opened as a file.
QString DesktopShortcutText::compositorConfigFile(const SessionKind& session) {
    if (session.desktopName == QLatin1String("sway"))
        return QStringLiteral("~/.config/sway/config");
    if (session.desktopName == QLatin1String("Hyprland"))
        return QStringLiteral("~/.config/hypr/hyprland.conf");
    if (session.desktopName == QLatin1String("river"))
        return QStringLiteral("~/.config/river/init");
    return QStringLiteral("your compositor’s configuration");
}

} // namespace kelvo
