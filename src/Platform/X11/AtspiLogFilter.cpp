/*
 * Replaces GLib's handler for critical messages in the "GLib" domain, so that one known kind of
 * assertion goes to a Qt debug category and is counted, while the rest reach GLib's default
 * handler.
 */
#include "Platform/X11/AtspiLogFilter.h"

#include <QLoggingCategory>

#include <glib.h>

#include <atomic>
#include <cstring>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcAtspiLog, "com.brisklander.kelvo.atspi")

std::atomic<int> g_filtered{0};

void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (!AtspiLogFilter::isStaleCacheMessage(domain, level, message)) {
        g_log_default_handler(domain, level, message, nullptr);
        return;
    }
    // fetch_add returns the count before adding, so just the first message sees 0 and carries the
    // explanation.
    if (g_filtered.fetch_add(1) == 0)
        qCDebug(lcAtspiLog).noquote()
            << "libatspi looked an event's source up in the cache of an application it had let go (a "
               "fault of libatspi, harmless here); such GLib assertions are logged at debug level:"
            << message;
    else
        qCDebug(lcAtspiLog).noquote() << message;
}

} // namespace

bool AtspiLogFilter::isStaleCacheMessage(const char* domain, int level, const char* message) {
    if (!domain || !message || std::strcmp(domain, "GLib") != 0 || !(level & G_LOG_LEVEL_CRITICAL))
        return false;
    // 13 is the length of "g_hash_table_", so lookup, insert and the other table functions match
    // alike.
    return std::strncmp(message, "g_hash_table_", 13) == 0 &&
           std::strstr(message, "assertion 'hash_table != NULL' failed") != nullptr;
}

int AtspiLogFilter::filtered() {
    return g_filtered.load();
}

void AtspiLogFilter::install() {
    // The static initialiser runs once per process, however many callers install the filter.
    static const bool installed = [] {
        g_log_set_handler(
            "GLib",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            &handle, nullptr);
        return true;
    }();
    (void)installed;
}

} // namespace kelvo
