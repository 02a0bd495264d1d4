/*
 * Picks one id and one display name for a window, from the most explicit hint to the vaguest,
 * looking each up in the index of installed entries.
 */
#include "Platform/Desktop/ApplicationIdentity.h"

#include "Platform/Desktop/DesktopEntryIndex.h"

namespace kelvo {

RunningApplication ApplicationIdentity::resolve(const WindowIdentity& window,
                                                const DesktopEntryIndex& entries) {
    const QString fallbackName = !window.wmClass.isEmpty() ? window.wmClass : window.wmInstance;
    for (QString id : {window.gtkApplicationID, window.kdeDesktopFile}) {
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        if (id.isEmpty())
            continue;
        // The first non-empty hint decides even when no entry is installed for it: the bare id is
        // returned with the WM_CLASS name, and the later hints are not consulted.
        const std::optional<DesktopEntry> entry = entries.byID(id);
        return {entry ? entry->id : id, entry && !entry->name.isEmpty() ? entry->name : fallbackName};
    }
    if (const std::optional<DesktopEntry> entry = entries.forWindowClass(window.wmInstance, window.wmClass))
        return {entry->id, entry->name.isEmpty() ? fallbackName : entry->name};
    return {fallbackName, fallbackName};
}

} // namespace kelvo
