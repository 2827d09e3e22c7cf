// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/PLMHelperOpening.h"

#include <QString>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFailed = 1;
constexpr int kNoApplication = 3;
constexpr int kTargetNotFound = 4;
constexpr int kTargetLoop = 5;
constexpr int kTargetNotPermitted = 6;
constexpr int kApplicationNotFound = 7;
constexpr int kUsage = 64;

template<typename T>
struct GObjectDeleter {
    void operator()(T *object) const { g_object_unref(object); }
};
template<typename T>
using GObjectRef = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
    void operator()(gchar *text) const { g_free(text); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

bool isValidUtf8(const QByteArray &bytes)
{
    return g_utf8_validate(bytes.constData(), bytes.size(), nullptr);
}

QByteArray absolutePath(const QByteArray &path)
{
    if (path.startsWith('/')) {
        return path;
    }
    GString current(g_get_current_dir());
    return QByteArray(current.get()) + '/' + path;
}

// A target or application argument: a URL when it holds "://", else a file
// path (absolute or relative to the current folder). Empty or invalid UTF-8
// gives nothing.
std::optional<QByteArray> uriFromArgument(const QByteArray &argument)
{
    if (argument.isEmpty() || !isValidUtf8(argument)) {
        return std::nullopt;
    }
    if (argument.contains("://")) {
        // Checked as written: a file URL's percent-encoded bytes need not
        // be UTF-8 (a name that is not), and decoding would refuse them.
        if (!g_uri_is_valid(argument.constData(), G_URI_FLAGS_ENCODED, nullptr)) {
            return std::nullopt;
        }
        return argument;
    }
    GObjectRef<GFile> file(g_file_new_for_path(absolutePath(argument).constData()));
    GString uri(g_file_get_uri(file.get()));
    return QByteArray(uri.get());
}

// 0 when a local target can be opened, else the status that says why not,
// so that the caller can tell the user what went wrong instead of a bare
// failure. Targets of other schemes are the application's business.
int targetProblem(const QByteArray &uri)
{
    GObjectRef<GFile> file(g_file_new_for_uri(uri.constData()));
    if (!g_file_has_uri_scheme(file.get(), "file")) {
        return 0;
    }
    GString path(g_file_get_path(file.get()));
    struct stat info;
    if (!path || (::stat(path.get(), &info) == 0 && ::access(path.get(), R_OK) == 0)) {
        return 0;
    }
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        return kTargetNotFound;
    case ELOOP:
        return kTargetLoop;
    case EACCES:
    case EPERM:
        return kTargetNotPermitted;
    default:
        return kFailed;
    }
}

// Applications started from here get a session of their own: the parent kills
// this program's whole process group at its time limit, and must not take
// the applications it started with it.
void startOwnSession(gpointer)
{
    setsid();
}

// 0, or the status of a failed launch.
int launch(GAppInfo *application, const QList<QByteArray> &uris)
{
    GList *list = nullptr;
    for (const QByteArray &uri : uris) {
        list = g_list_append(list, const_cast<char *>(uri.constData()));
    }
    GObjectRef<GAppLaunchContext> context(g_app_launch_context_new());
    GError *error = nullptr;
    gboolean launched = false;
    if (G_IS_DESKTOP_APP_INFO(application)) {
        launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(application), list, context.get(),
                                                             G_SPAWN_SEARCH_PATH, startOwnSession, nullptr, nullptr,
                                                             nullptr, &error);
    } else {
        launched = g_app_info_launch_uris(application, list, context.get(), &error);
    }
    g_list_free(list);
    int status = launched ? 0 : kFailed;
    if (error) {
        if (error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_NOENT) {
            status = kApplicationNotFound;
        }
        g_error_free(error);
    }
    return status;
}

// The content type an open request is judged by: a folder's, else the name's.
QByteArray contentTypeOf(GFile *file)
{
    GString path(g_file_get_path(file));
    struct stat info;
    if (path && stat(path.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return QByteArrayLiteral("inode/directory");
    }
    GString name(g_file_get_basename(file));
    GString type(g_content_type_guess(name.get(), nullptr, 0, nullptr));
    GString mime(g_content_type_get_mime_type(type.get()));
    return QByteArray(mime ? mime.get() : type.get());
}

GObjectRef<GAppInfo> defaultApplicationFor(const QByteArray &uri)
{
    GObjectRef<GFile> file(g_file_new_for_uri(uri.constData()));
    if (g_file_has_uri_scheme(file.get(), "file")) {
        return GObjectRef<GAppInfo>(g_app_info_get_default_for_type(contentTypeOf(file.get()).constData(), false));
    }
    GString scheme(g_uri_parse_scheme(uri.constData()));
    return GObjectRef<GAppInfo>(scheme ? g_app_info_get_default_for_uri_scheme(scheme.get()) : nullptr);
}

// An application argument: a desktop entry's path (it holds "/"), else its
// desktop-file ID, with or without ".desktop".
GObjectRef<GAppInfo> applicationFromArgument(const QByteArray &argument)
{
    if (argument.contains('/')) {
        return GObjectRef<GAppInfo>(
            G_APP_INFO(g_desktop_app_info_new_from_filename(absolutePath(argument).constData())));
    }
    GDesktopAppInfo *info = g_desktop_app_info_new(argument.constData());
    if (!info && !argument.endsWith(".desktop")) {
        info = g_desktop_app_info_new(QByteArray(argument + ".desktop").constData());
    }
    return GObjectRef<GAppInfo>(info ? G_APP_INFO(info) : nullptr);
}

} // namespace

int PLMHelperOpenDefault(const QList<QByteArray> &targets)
{
    // Every target is its own request; one failure fails the run, after all
    // were tried. A failure that has no remedy (the first of them) outweighs
    // a missing application: only the latter lets the caller offer one.
    int failure = 0;
    bool applicationMissing = false;
    for (const QByteArray &target : targets) {
        const std::optional<QByteArray> uri = uriFromArgument(target);
        if (!uri) {
            continue;
        }
        if (const int problem = targetProblem(*uri)) {
            failure = failure ? failure : problem;
            continue;
        }
        GObjectRef<GAppInfo> application = defaultApplicationFor(*uri);
        if (!application) {
            applicationMissing = true;
        } else if (const int status = launch(application.get(), {*uri})) {
            failure = failure ? failure : status;
        }
    }
    if (failure) {
        return failure;
    }
    return applicationMissing ? kNoApplication : 0;
}

int PLMHelperOpenWith(const QByteArray &application, const QList<QByteArray> &targets)
{
    if (application.isEmpty() || !isValidUtf8(application)) {
        return kUsage;
    }
    QList<QByteArray> uris;
    int failure = 0;
    for (const QByteArray &target : targets) {
        if (const std::optional<QByteArray> uri = uriFromArgument(target)) {
            if (const int problem = targetProblem(*uri)) {
                failure = failure ? failure : problem;
            } else {
                uris.append(*uri);
            }
        }
    }
    if (uris.isEmpty()) {
        return failure ? failure : kUsage;
    }
    GObjectRef<GAppInfo> info = applicationFromArgument(application);
    if (!info) {
        return kApplicationNotFound;
    }
    const int status = launch(info.get(), uris);
    return failure ? failure : status;
}

int PLMHelperLaunchApplication(const QByteArray &application)
{
    if (application.isEmpty() || !isValidUtf8(application)) {
        return kUsage;
    }
    GObjectRef<GAppInfo> info = applicationFromArgument(application);
    return info ? launch(info.get(), {}) : kApplicationNotFound;
}
