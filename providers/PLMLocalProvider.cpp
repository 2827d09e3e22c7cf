// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMLocalProvider.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTrash.h"
#include "platform/PLMTreeRemoval.h"
#include "platform/PLMUserDefaults.h"
#include "providers/PLMListingOrder.h"
#include "providers/PLMMountSeams.h"
#include "providers/PLMSandboxAccessManager.h"
#include "providers/PLMTimedListing.h"
#include "providers/PLMTrashProvider.h"
#include "providers/private/PLMFolderReading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

const QString kListingQueueLabel = QStringLiteral("com.quillbay.pelmar.local-listing");

// Uses stat, which follows links, so a link counts as existing only when its target does. Failures
// of any kind, a folder that may not be searched included, read as not existing.
bool exists(const QByteArray &path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0;
}

PLMErrorValue invalidNameError(const QString &name)
{
    return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteInvalidFileNameError,
                         QStringLiteral("“%1” is not a valid name.").arg(name));
}

} // namespace

// Holds what outlives a single request. The three queues are separate so that work waiting on one
// does not hold up the others: reads go to `listings`; create, rename and delete go to `changes`;
// copies go to `puts`. The first two are replaceable because their work runs under a time limit;
// `puts` is a plain serial queue, since copies have none.
struct PLMLocalProvider::State {
    Options options;
    std::shared_ptr<PLMReplaceableQueue> changes
        = std::make_shared<PLMReplaceableQueue>(QStringLiteral("com.quillbay.pelmar.local-provider"));
    std::shared_ptr<PLMReplaceableQueue> listings = std::make_shared<PLMReplaceableQueue>(kListingQueueLabel);
    PLMDispatchQueueRef puts = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.local-put"));
};

PLMLocalProvider::PLMLocalProvider() : PLMLocalProvider(Options{})
{
}

PLMLocalProvider::PLMLocalProvider(Options options) : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

namespace {

// Guards the list of live counters. A listing holds it while it calls count(), which then takes
// the counter's own mutex, so the lock order is this one first and m_mutex second. Code that holds
// a counter's m_mutex must not take this one.
std::mutex listingCountersMutex;
QList<PLMLocalProvider::ListingCounter *> listingCounters;

} // namespace

PLMLocalProvider::ListingCounter::ListingCounter()
{
    std::lock_guard lock(listingCountersMutex);
    listingCounters.append(this);
}

// Waits for a listing that is just counting to let go of the mutex, so no listing can reach a
// counter that is already destroyed.
PLMLocalProvider::ListingCounter::~ListingCounter()
{
    std::lock_guard lock(listingCountersMutex);
    listingCounters.removeOne(this);
}

// Cleans the path because count() stores cleaned ones: "/a/b/" and "/a/./b" both look up "/a/b". A
// folder that was not listed gives 0.
quint64 PLMLocalProvider::ListingCounter::listingsOf(const QString &folderPath) const
{
    std::lock_guard lock(m_mutex);
    return m_listings.value(QDir::cleanPath(folderPath));
}

void PLMLocalProvider::ListingCounter::reset()
{
    std::lock_guard lock(m_mutex);
    m_listings.clear();
}

// Expects a path that is already cleaned and uses it as the key unchanged; listingsOf relies on
// that.
void PLMLocalProvider::ListingCounter::count(const QString &folderPath)
{
    std::lock_guard lock(m_mutex);
    ++m_listings[folderPath];
}

// Reads one folder on the calling thread, with no time limit of its own. The read can return the
// sort keys along with the items; the parent entry is added after that, and one sort puts
// everything in order. Both access tokens are locals of the whole function, so access lasts until
// the items are built.
PLMResult<PLMItemList> PLMLocalProvider::listLocalFolder(const QUrl &url, PLMHiddenItems hidden)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(url);
    QByteArray listedPath = path;
    QUrl linked;
    struct stat own;
    // lstat looks at the last component itself, where stat would already have followed it. If the
    // link resolves to no folder, `listedPath` stays `path`, and the read below gives its own
    // result for that path.
    if (::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode)) {
        linked = PLMResolvedLinkedFolderURL(path);
        if (!linked.isEmpty()) {
            listedPath = PLMCleanLocalPathBytes(linked);
        }
    }
    PLMSandboxAccessTokenRef linkedAccess;
    // The link's target can lie outside the folder that the first token was asked for, so it gets
    // a token of its own.
    if (listedPath != path) {
        linkedAccess = PLMSandboxAccessManager::sharedManager().startAccessingURL(linked);
    }
    {
        // Counted before the read, so a read that fails counts too, and under the path asked for,
        // not the target of a link.
        std::lock_guard lock(listingCountersMutex);
        for (ListingCounter *counter : std::as_const(listingCounters)) {
            counter->count(QFile::decodeName(path));
        }
    }
    PLMListingSortKeys keys;
    // Takes both paths: the first is where the entries are read, the second is the one the items
    // show. With /home/a/link leading to /mnt/data, a file x is read from /mnt/data and listed as
    // /home/a/link/x.
    PLMResult<PLMItemList> read
        = PLMReadFolderItems(listedPath, path, {hidden, PLMLinkResolution::ResolveFolders}, &keys);
    if (!read) {
        return read.error();
    }
    PLMItemList items = std::move(read).value();
    if (!PLMTrashProvider::isTrashRootURL(url)) {
        // Built from `path`, not `listedPath`, so going up from /home/a/link leads to /home/a and
        // not to the parent of the link's target. At the root the parent URL is empty and no entry
        // is added.
        const QUrl parent = PLMParentFolderURL(PLMFileURLFromBytes(path));
        if (!parent.isEmpty() && exists(PLMCleanLocalPathBytes(parent))) {
            items.append(PLMMakeParentEntry(parent));
        }
    }
    // `keys` matches items by index, so nothing may be inserted, removed or moved before this
    // sort. The parent entry does no harm because it was appended at the end.
    PLMSortListing(items, keys);
    return items;
}

// Turns each entry into an item without asking the disk, so a slow mount cannot block it. Values
// of an unexpected type fall back to a default, and an entry is dropped only when it is not a map
// or its name is refused.
PLMItemList PLMLocalProvider::itemsFromRemoteListing(const QUrl &url, const QVariantList &entries)
{
    PLMItemList items;
    items.reserve(entries.size() + 1);
    const QUrl parent = PLMParentFolderURL(PLMFileURLFromBytes(PLMCleanLocalPathBytes(url)));
    if (!parent.isEmpty()) {
        items.append(PLMMakeParentEntry(parent));
    }
    auto dateFrom = [](const QVariant &value) {
        // Within about 285,000 years of 1970: the milliseconds fit in qint64.
        const std::optional<double> seconds = PLMStoredNumber(value);
        // Seconds may carry a fraction: 1.5 becomes 1500 ms, and anything finer is cut off. A
        // missing value, one out of range or NaN gives an invalid date, as NaN fails the
        // comparison.
        return seconds && std::abs(*seconds) < 9e12 ? QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000), Qt::UTC)
                                                    : QDateTime();
    };
    for (const QVariant &value : entries) {
        if (value.userType() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap entry = value.toMap();
        // A value that is not a string becomes an empty name, which the check below refuses.
        const QString name = entry.value(QStringLiteral("name")).userType() == QMetaType::QString
            ? entry.value(QStringLiteral("name")).toString()
            : QString();
        // A name that is not UTF-8 comes as its bytes too, percent-encoded.
        const QVariant encoded = entry.value(QStringLiteral("nameEncoded"));
        // The bytes, not the shown name, go into the item's URL, so the item can still be opened:
        // "caf%E9" gives a name ending in the byte E9, which is not UTF-8.
        const QByteArray nameBytes = encoded.userType() == QMetaType::QString
            ? QByteArray::fromPercentEncoding(encoded.toString().toLatin1())
            : name.toUtf8();
        // The helper reads a folder we do not trust: its names must stay
        // single components.
        if (!PLMIsSafeFileName(name) || !PLMIsSafeFileName(QFile::decodeName(nameBytes))) {
            continue;
        }
        const bool directory = entry.value(QStringLiteral("directory")).toBool();
        const bool link = entry.value(QStringLiteral("symbolicLink")).toBool();
        const QVariant resolvedEncoded = entry.value(QStringLiteral("resolvedFolderPathEncoded"));
        const QByteArray resolved = resolvedEncoded.userType() == QMetaType::QString
            ? QByteArray::fromPercentEncoding(resolvedEncoded.toString().toLatin1())
            : entry.value(QStringLiteral("resolvedFolderPath")).toString().toUtf8();
        // Only an absolute path counts as a resolved folder; anything else leaves the URL empty,
        // and the item is then not treated as a link to a folder.
        const QUrl linkedFolder = resolved.startsWith('/') ? PLMFileURL(resolved, PLMFileURLKind::Folder) : QUrl();
        const QVariant kindValue = entry.value(QStringLiteral("localizedKind"));
        auto item = std::make_shared<PLMItem>();
        item->name = name;
        // A link to a folder gets a folder URL, like a real folder, though its kind below stays
        // link.
        item->url = PLMChildFileURL(
            url, nameBytes, directory || !linkedFolder.isEmpty() ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        item->kind = link ? PLMItemKindLink : (directory ? PLMItemKindFolder : PLMItemKindFile);
        item->size = entry.value(QStringLiteral("size")).toULongLong();
        item->modifiedDate = dateFrom(entry.value(QStringLiteral("modified")));
        item->createdDate = dateFrom(entry.value(QStringLiteral("created")));
        item->accessDate = dateFrom(entry.value(QStringLiteral("accessed")));
        item->localizedKind = kindValue.userType() == QMetaType::QString
            ? kindValue.toString()
            : (directory ? QStringLiteral("folder") : QStringLiteral("file"));
        item->resolvedDirectoryURL = linkedFolder;
        item->hidden = entry.value(QStringLiteral("hidden")).toBool();
        const QVariant tags = entry.value(QStringLiteral("tags"));
        // A plain string also converts to a string list, with itself as the one element, so
        // strings are ruled out first and give no tags.
        item->setTagNames(tags.canConvert<QStringList>() && tags.userType() != QMetaType::QString ? tags.toStringList()
                                                                                                  : QStringList());
        const std::optional<qint64> mode = PLMStoredInteger(entry.value(QStringLiteral("permissions")));
        // The range test comes before the narrowing to uint: -1 or 4294967296 would otherwise wrap
        // to a different mode. Out of range, the item keeps its default permissions.
        if (mode && *mode >= 0 && *mode <= std::numeric_limits<uint>::max()) {
            item->posixPermissions = uint(*mode);
        }
        items.append(std::move(item));
    }
    PLMSortListing(items);
    return items;
}

// Chooses between the helper and the timed in-process read. The seams are taken once, so the
// helper that is tested is also the one that is called. With no helper set, a network folder takes
// the in-process way too.
void PLMLocalProvider::listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion)
{
    const PLMMountSeams seams = PLMCurrentMountSeams();
    if (seams.listThroughHelper && seams.isOnNetworkMount(url.toLocalFile())) {
        // Moved into a shared pointer so that the callback can own the token: access has to last
        // until the helper answers, long after this method has returned.
        auto access = std::shared_ptr<PLMSandboxAccessToken>(
            PLMSandboxAccessManager::sharedManager().startAccessingURL(url).release());
        seams.listThroughHelper(
            url, hidden, PLMLocalListingTimeout(),
            [url, access, completion = std::move(completion)](QVariantList entries, PLMOptionalError error) {
                if (access) {
                    // Ends the access here rather than whenever the last copy of the callback is
                    // destroyed.
                    access->invalidate();
                }
                if (entries.isEmpty()) {
                    completion({}, error);
                } else {
                    completion(itemsFromRemoteListing(url, entries), std::nullopt);
                }
            });
        return;
    }
    // Captures a copy of `listingWork` and not `this`, since the work may still be running when
    // the provider is gone.
    auto work = [url, hidden, listingWork = m_state->options.listingWork](const PLMTimedListingFinish &finish) {
        PLMResult<PLMItemList> result = listingWork ? listingWork(url, hidden) : listLocalFolder(url, hidden);
        if (result) {
            finish(std::move(result).value(), std::nullopt);
        } else {
            finish({}, result.error());
        }
    };
    PLMRunTimedLocalListing(m_state->listings, std::move(work), std::move(completion), m_state->options.listingTimeout);
}

void PLMLocalProvider::createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion)
{
    if (!PLMIsSafeFileName(name)) {
        completion(invalidNameError(name));
        return;
    }
    PLMRunTimedFileSystemChange(
        m_state->changes,
        [name, parent]() -> PLMOptionalError {
            PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(parent);
            const QByteArray path = PLMCleanLocalPathBytes(PLMChildFileURL(parent, QFile::encodeName(name)));
            // mkdir fails with EEXIST when the name is taken, so no check is needed beforehand.
            // The process's umask narrows the mode 0777.
            if (::mkdir(path.constData(), 0777) != 0) {
                // Saved first, as converting the path for the message could change errno.
                const int failure = errno;
                return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(path), PLMFileAccess::Write);
            }
            return std::nullopt;
        },
        std::move(completion), m_state->options.listingTimeout);
}

void PLMLocalProvider::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    PLMRunTimedFileSystemChange(
        m_state->changes,
        [urls]() -> PLMOptionalError {
            // There is no way back after a failure: with a, b and c, if b fails, a stays in the
            // Trash, c is not touched, and the caller gets b's error. An empty list succeeds.
            for (const QUrl &url : urls) {
                PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(url);
                PLMResult<QUrl> trashed = PLMTrashItemAtURL(url);
                if (!trashed) {
                    return trashed.error();
                }
                // Announced inside the loop, so items already trashed are made known even when a
                // later one fails.
                PLMNotifyRemovedURLs({url});
            }
            return std::nullopt;
        },
        std::move(completion), m_state->options.listingTimeout);
}

void PLMLocalProvider::renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion)
{
    if (!PLMIsSafeFileName(name)) {
        completion(invalidNameError(name));
        return;
    }
    PLMRunTimedFileSystemChange(
        m_state->changes,
        [url, name]() -> PLMOptionalError {
            // The item keeps its own bytes; the new name is text the user typed.
            const QUrl folder = PLMFileURLFromBytes(PLMLocalParentPathBytes(url));
            // The target is built in the item's own parent folder, so a rename cannot move the
            // item elsewhere.
            const QUrl to = PLMChildFileURL(folder, QFile::encodeName(name));
            PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(url);
            PLMSandboxAccessTokenRef targetAccess = PLMSandboxAccessManager::sharedManager().startAccessingURL(to);
            return PLMRenameNoReplace(PLMCleanLocalPathBytes(url), PLMCleanLocalPathBytes(to)).optionalError();
        },
        std::move(completion), m_state->options.listingTimeout);
}

QList<QUrl> PLMLocalProvider::mountedVolumeURLs() const
{
    QList<QUrl> urls;
    for (const QString &path : PLMCurrentMountSeams().mountedVolumePaths()) {
        urls.append(PLMFileURL(path, PLMFileURLKind::Folder));
    }
    return urls;
}

PLMProviderCapabilities PLMLocalProvider::capabilitiesForURL(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    return {.writable = true,
            .nativeCopy = true,
            .nativeMove = true,
            .trash = !PLMTrashProvider::URLLooksInsideTrash(url),
            .needsStaging = false};
}

void PLMLocalProvider::getURL(const QUrl &url, const QUrl &, PLMGetCompletion completion)
{
    completion(url, std::nullopt);
}

void PLMLocalProvider::putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                                  PLMErrorCompletion completion)
{
    const QByteArray from = PLMCleanLocalPathBytes(fileURL);
    // Takes the last component as bytes: "/a/b" gives "b". The root "/" gives an empty name and is
    // refused below.
    const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
    if (!fileURL.isLocalFile() || !folder.isLocalFile() || name.isEmpty()) {
        completion(PLMError(PLMTargetNotWritableFolderError, QStringLiteral("Target pane is not a writable folder.")));
        return;
    }
    m_state->puts->async([from, name, folder, existing, completion = std::move(completion)]() mutable {
        PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(folder);
        const QByteArray to = PLMCleanLocalPathBytes(PLMChildFileURL(folder, name));
        PLMOptionalError error;
        // With Keep the copy goes straight to the final name, and the copy call itself refuses a
        // name that is taken.
        if (existing == PLMPutExisting::Keep) {
            error = PLMCopyItemNoReplace(from, to).optionalError();
        } else {
            // Made whole beside the target, then renamed over it.
            const QByteArray aside = PLMCleanLocalPathBytes(
                PLMChildFileURL(folder, ".plm-put-" + QUuid::createUuid().toByteArray(QUuid::Id128)));
            error = PLMCopyItemNoReplace(from, aside).optionalError();
            // The rename also fails when the kinds do not fit, such as a file over a folder or a
            // folder over one that is not empty; the old target then stays as it was.
            if (!error && std::rename(aside.constData(), to.constData()) != 0) {
                // Reads errno before the finished copy is removed, because the removal makes
                // system calls that can change it.
                error = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(to), PLMFileAccess::Write);
                (void)PLMRemoveTree(aside);
            }
        }
        PLMDispatch::async([completion = std::move(completion), error = std::move(error)] { completion(error); });
    });
}
