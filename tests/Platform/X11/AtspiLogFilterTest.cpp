// The filter for libatspi's stale-cache assertions: exactly those GLib messages are taken (the very
// assertion GLib prints, raised for real), everything else GLib says still gets through.
#include "Platform/X11/AtspiLogFilter.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(AtspiLogFilterTest, TakesLibatspisStaleCacheAssertionsAndNothingElse) {
    struct Case {
        const char* domain;
        int level;
        const char* message;
        bool taken;
    };
    for (const Case& c : {
             Case{"GLib", G_LOG_LEVEL_CRITICAL, "g_hash_table_lookup: assertion 'hash_table != NULL' failed",
                  true},
             Case{"GLib", G_LOG_LEVEL_CRITICAL,
                  "g_hash_table_insert_internal: assertion 'hash_table != NULL' failed", true},
             Case{"GLib", G_LOG_LEVEL_WARNING, "g_hash_table_lookup: assertion 'hash_table != NULL' failed",
                  false},
             Case{"GLib", G_LOG_LEVEL_CRITICAL, "g_hash_table_lookup: assertion 'key != NULL' failed", false},
             Case{"GLib", G_LOG_LEVEL_CRITICAL, "g_variant_builder_add_value: assertion failed", false},
             Case{"GLib-GObject", G_LOG_LEVEL_CRITICAL,
                  "g_hash_table_lookup: assertion 'hash_table != NULL' failed", false},
             Case{nullptr, G_LOG_LEVEL_CRITICAL, "g_hash_table_lookup: assertion 'hash_table != NULL' failed",
                  false},
         }) {
        EXPECT_EQ(AtspiLogFilter::isStaleCacheMessage(c.domain, c.level, c.message), c.taken) << c.message;
    }

    AtspiLogFilter::install();
    const int before = AtspiLogFilter::filtered();
    EXPECT_EQ(g_hash_table_lookup(nullptr, "key"), nullptr); // GLib's own assertion, as libatspi meets it
    EXPECT_EQ(AtspiLogFilter::filtered(), before + 1);
}

} // namespace
} // namespace kelvo
