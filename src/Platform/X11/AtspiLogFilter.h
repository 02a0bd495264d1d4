#pragma once

namespace kelvo {

// libatspi 2.46 lets go of an application's object cache when any bus name of that application
// changes owner, yet keeps the application and looks its objects up in the freed cache when its
// next event comes: GLib then prints "g_hash_table_lookup: assertion 'hash_table != NULL' failed"
// (and the like for insert), dozens of times around a desktop dialog that opens and closes, with
// nothing wrong on this app's side. Installed once libatspi is in use, this filter logs exactly
// those messages at debug level (the first one with the reason) and passes every other GLib
// message on as before.
class AtspiLogFilter {
public:
    static void install();

    // Whether a GLib message is one of libatspi's stale-cache assertions.
    static bool isStaleCacheMessage(const char* domain, int level, const char* message);
    // How many messages the filter has taken since the start.
    static int filtered();
};

} // namespace kelvo
