// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMApplicationsProvider.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMNameOrder.h"
#include "platform/PLMTrash.h"
#include "providers/private/PLMFolderReading.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <gio/gdesktopappinfo.h>

namespace {

// Finds the desktop entries of installed applications in the data folders, turns them into items
// for listing, and moves the user's own entries to the Trash. A listing walks the folders in order
// of precedence, reads each entry through GIO, then filters and sorts the result. Listing and
// trashing both run on one serial queue, so within a provider they do not overlap, and their
// results come back through PLMDispatch::async. Requests refused outright, such as creating or
// renaming, call their completion at once, before the method returns.
QString userApplicationsFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/applications"));
}

// The order is the precedence: applicationEntries() lets the first folder holding an ID win, so
// the user's folder must stay in front.
QStringList applicationFolders()
{
    QStringList folders{userApplicationsFolder()};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // An empty variable counts as unset. Paths are cleaned before they are compared, so
    // "/usr/share/" and "/usr/share" give one folder, not two.
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString folder = QDir::cleanPath(dir + QStringLiteral("/applications"));
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

// GIO getters may return null, which becomes a null QString. The text is copied, so the result
// outlives the object it came from.
QString fromGString(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<PLMApplicationEntry> readEntry(const QString &path, const QString &id)
{
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.toLocal8Bit().constData());
    if (!info) {
        return std::nullopt; // not an application, or its TryExec program is missing
    }
    PLMApplicationEntry entry;
    entry.desktopFileID = id;
    entry.path = path;
    entry.name = fromGString(g_app_info_get_display_name(G_APP_INFO(info)));
    if (entry.name.isEmpty()) {
        // Only the last suffix is dropped: "org.example.Tool.desktop" is shown as
        // "org.example.Tool".
        entry.name = QFileInfo(path).completeBaseName();
    }
    entry.executable = fromGString(g_app_info_get_executable(G_APP_INFO(info)));
    if (GIcon *icon = g_app_info_get_icon(G_APP_INFO(info))) {
        // g_icon_to_string() hands over a new string, or null when the icon has no text form, and
        // g_free() accepts both. The icon itself is borrowed from info and must not be
        // unreferenced here.
        gchar *text = g_icon_to_string(icon);
        entry.iconName = fromGString(text);
        g_free(text);
    }
    entry.hidden = g_desktop_app_info_get_nodisplay(info) || g_desktop_app_info_get_is_hidden(info);
    g_object_unref(info);
    return entry;
}

} // namespace

PLMApplicationsProvider::PLMApplicationsProvider()
    : m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.applications-provider")))
{
}

QUrl PLMApplicationsProvider::applicationsURL()
{
    return QUrl(QStringLiteral("plm-applications://installed/"));
}

bool PLMApplicationsProvider::isApplicationsURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMApplicationsProviderScheme);
}

// Judges by the URL alone, without looking at the disk, so a file that is missing or unreadable
// still passes.
bool PLMApplicationsProvider::isApplicationBundleURL(const QUrl &url)
{
    return url.isLocalFile() && QFileInfo(url.path()).suffix().toLower() == QLatin1String("desktop");
}

QList<PLMApplicationEntry> PLMApplicationsProvider::applicationEntries(PLMHiddenItems hidden)
{
    QSet<QString> seenIDs;
    QList<PLMApplicationEntry> entries;
    for (const QString &folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // For the folder "/usr/share/applications", the file
            // "/usr/share/applications/kde/viewer.desktop" gets the ID "kde-viewer.desktop".
            const QString id = QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIDs.contains(id)) {
                continue;
            }
            // The ID is recorded before the entry is read or filtered. A user's entry that is
            // marked hidden or cannot be loaded therefore still masks the system-wide one with the
            // same ID.
            seenIDs.insert(id);
            std::optional<PLMApplicationEntry> entry = readEntry(path, id);
            if (entry && (hidden == PLMHiddenItems::Show || !entry->hidden)) {
                entries.append(*entry);
            }
        }
    }
    // The path decides between equal names because std::sort does not keep the order of equal
    // elements.
    std::sort(entries.begin(), entries.end(), [](const PLMApplicationEntry &a, const PLMApplicationEntry &b) {
        const int byName = PLMLocalizedStandardCompare(a.name, b.name);
        return byName != 0 ? byName < 0 : PLMLocalizedStandardLessThan(a.path, b.path);
    });
    return entries;
}

void PLMApplicationsProvider::listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion)
{
    if (!isApplicationsURL(url)) {
        completion({},
                   PLMError(PLMApplicationsErrorOnlyCatalog,
                            QStringLiteral("Applications can only list the installed apps catalog.")));
        return;
    }
    // The job captures only values, not the provider itself, since applicationEntries() is static.
    m_queue->async([hidden, completion = std::move(completion)] {
        PLMItemList items;
        for (const PLMApplicationEntry &entry : applicationEntries(hidden)) {
            const QFileInfo file(entry.path);
            PLMItem item = *PLMItem::itemWithName(entry.name, PLMFileURL(entry.path, PLMFileURLKind::File),
                                                  PLMItemKindFile, 0, file.lastModified().toUTC(),
                                                  file.birthTime().toUTC(), QStringLiteral("application"));
            item.hidden = entry.hidden;
            item.extras.edit().storageClass = entry.desktopFileID;
            if (!entry.executable.isEmpty()) {
                item.extras.edit().processExecutablePath = entry.executable;
            }
            items.append(std::make_shared<const PLMItem>(std::move(item)));
        }
        PLMDispatch::async([items, completion] { completion(items, std::nullopt); });
    });
}

void PLMApplicationsProvider::createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMApplicationsErrorReadOnly, QStringLiteral("Applications is a read-only app catalog.")));
}

void PLMApplicationsProvider::renameURL(const QUrl &, const QString &, PLMErrorCompletion completion)
{
    completion(
        PLMError(PLMApplicationsErrorNoRename, QStringLiteral("Applications cannot be renamed from the app catalog.")));
}

// Deleting here means moving to the Trash, under the same limits as an uninstall.
void PLMApplicationsProvider::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    trashApplicationURLs(urls, std::move(completion));
}

void PLMApplicationsProvider::trashApplicationURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    m_queue->async([urls, completion = std::move(completion)] {
        PLMOptionalError error;
        const QString own = userApplicationsFolder();
        for (const QUrl &url : urls) {
            if (!isApplicationBundleURL(url)) {
                continue;
            }
            const QString path = PLMCleanLocalPath(url);
            // The added slash keeps a sibling such as "applications-old" from matching as a
            // prefix.
            if (!path.startsWith(own + QLatin1Char('/'))) {
                error = PLMError(PLMApplicationsErrorInstalledForAll,
                                 QStringLiteral("“%1” is installed for all users; Pelmar can only move "
                                                "applications installed for you to the Trash.")
                                     .arg(QFileInfo(path).fileName()));
                // Entries already moved stay in the Trash; the completion gets this one error and
                // the remaining URLs are left alone.
                break;
            }
            PLMResult<QUrl> trashed = PLMTrashItemAtURL(url);
            if (!trashed) {
                error = trashed.error();
                break;
            }
        }
        PLMDispatch::async([error, completion] { completion(error); });
    });
}

void PLMApplicationsProvider::putFileURL(const QUrl &, const QUrl &, PLMPutExisting, PLMErrorCompletion completion)
{
    completion(PLMError(PLMApplicationsErrorReadOnly, QStringLiteral("Applications is a read-only app catalog.")));
}
