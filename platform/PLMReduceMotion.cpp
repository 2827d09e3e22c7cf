// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMReduceMotion.h"

#include <gio/gio.h>

namespace {
// Asks GSettings for the desktop's animation switch and inverts it, checking source, schema and
// key in turn; the public function keeps the first answer.
bool readReduceMotion()
{
    // g_settings_new() aborts for a schema that is not installed: look it up
    // first.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return false;
    }
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (schema == nullptr) {
        return false;
    }
    bool reduce = false;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        reduce = !g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    // The lookup handed over a reference, released here; the default source is only borrowed.
    g_settings_schema_unref(schema);
    return reduce;
}
} // namespace

bool PLMReduceMotionEnabled()
{
    // Threads racing on the first call wait for one initialisation.
    static const bool reduce = readReduceMotion();
    return reduce;
}
