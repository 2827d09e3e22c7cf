// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDesktopApplications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

// Asks GIO which applications handle a MIME type and copies the answer into Qt values. The type
// name becomes a GIO content type, which drives two separate lookups: the default and the full
// list. Strings are copied out before the GIO objects are released, so the result holds no GLib
// memory.
QString fromGString(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString pathOf(GAppInfo *info)
{
    // Other GAppInfo kinds have no desktop file; their empty path makes the list lookup drop them.
    if (info == nullptr || !G_IS_DESKTOP_APP_INFO(info)) {
        return {};
    }
    return fromGString(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)));
}

PLMDesktopApplication applicationOf(GAppInfo *info)
{
    PLMDesktopApplication application;
    application.desktopFileID = fromGString(g_app_info_get_id(info));
    application.path = pathOf(info);
    application.name = fromGString(g_app_info_get_display_name(info));
    if (GIcon *icon = g_app_info_get_icon(info)) {
        // The icon is borrowed from info, but its text is newly allocated, so only the text is
        // freed.
        gchar *text = g_icon_to_string(icon);
        application.iconName = fromGString(text);
        g_free(text);
    }
    return application;
}

} // namespace

PLMContentTypeApplications PLMDesktopApplicationsForContentType(const QString &mimeType)
{
    const QByteArray name = mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mimeType.toUtf8();
    gchar *type = g_content_type_from_mime_type(name.constData());
    // When GIO gives no content type, the MIME name itself is looked up.
    const QByteArray contentType = type ? QByteArray(type) : name;
    g_free(type);

    PLMContentTypeApplications result;
    // FALSE also admits handlers that cannot take URIs.
    if (GAppInfo *fallback = g_app_info_get_default_for_type(contentType.constData(), FALSE)) {
        result.defaultPath = pathOf(fallback);
        g_object_unref(fallback);
    }
    GList *all = g_app_info_get_all_for_type(contentType.constData());
    for (GList *node = all; node != nullptr; node = node->next) {
        auto *info = static_cast<GAppInfo *>(node->data);
        PLMDesktopApplication application = applicationOf(info);
        if (!application.path.isEmpty()) {
            result.applications.append(std::move(application));
        }
    }
    g_list_free_full(all, g_object_unref);
    return result;
}
