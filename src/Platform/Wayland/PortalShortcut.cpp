/*
 * Marshals shortcuts to and from D-Bus and reads lists of them out of variants, registering the
 * types first.
 */
#include "Platform/Wayland/PortalShortcut.h"

#include <QDBusMetaType>

namespace kelvo {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    // The fields must be read in the order in which operator<< writes them.
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void PortalShortcut::registerDBusTypes() {
    // The static initialiser runs once, however often the function is called.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

QList<PortalShortcut> PortalShortcut::listFrom(const QVariant& value) {
    registerDBusTypes();
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // Extraction needs a matching layout, so a lone "(sa{sv})" structure, for example, gives
        // an empty list.
        if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
            return {};
        QList<PortalShortcut> list;
        argument >> list;
        return list;
    }
    // Covers a variant that already holds the typed list; an unrelated type converts to an empty
    // one.
    return value.value<QList<PortalShortcut>>();
}

} // namespace kelvo
