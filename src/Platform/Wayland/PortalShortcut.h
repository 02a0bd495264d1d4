#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace kelvo {

// One entry of the GlobalShortcuts portal's shortcut lists (D-Bus type `(sa{sv})`): the id this
// app chose and its properties — "description" and "preferred_trigger" when binding,
// "description" and "trigger_description" in the portal's answers.
struct PortalShortcut {
    QString id;
    QVariantMap properties;

    // Registers the D-Bus marshalling of PortalShortcut and QList<PortalShortcut> (once).
    static void registerDBusTypes();
    // Reads a `a(sa{sv})` value as it arrives inside a variant map or message; empty when it is not one.
    static QList<PortalShortcut> listFrom(const QVariant& value);
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::PortalShortcut)
