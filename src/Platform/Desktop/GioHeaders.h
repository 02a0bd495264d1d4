#pragma once

// GIO, including the GSettings backend API, for files that also include Qt: GLib names a struct
// member "signals", which Qt defines as a keyword, so the macro is set aside around the headers.
#pragma push_macro("signals")
#undef signals
#ifndef G_SETTINGS_ENABLE_BACKEND
#define G_SETTINGS_ENABLE_BACKEND
#endif
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")
