// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "platform/PLMResult.h"
#include "providers/PLMProvider.h"

#include <QVariantList>

#include <QHash>

#include <chrono>
#include <memory>
#include <mutex>

// Serves every file URL.
//
// Listing: a folder on a network mount is never read in-process; it goes to
// the helper program through PLMMountSeams::listThroughHelper (answer on the
// main thread). Any other folder is read on the provider's listing queue
// under an 8-second limit (PLMTimedListing.h). When the limit passes while a
// read is still running (a disk stuck in the kernel), later listings go to a
// fresh listing queue, so one stuck folder cannot make every later listing
// of other folders time out too.
//
// Items: the parent entry (unless the folder is a Trash folder or the root),
// folders, links to folders (kind 2, "folder alias", resolvedDirectoryURL
// set, sorted with folders), then the rest; folder sizes read 0; `hidden` for
// names beginning with "."; tags from "user.xdg.tags"; permissions from the
// mode. A folder listed through a link keeps the link's path in its items'
// URLs and parent entry.
//
// Create, rename and delete run one at a time on a second queue: a stuck
// listing never blocks them. New names must be single components: "", ".",
// "..", and names holding "/" or NUL are refused at once with
// PLMFileWriteInvalidFileNameError (514). Rename never replaces an existing
// item. Delete moves items to the Trash one by one, announces each removed
// URL, and stops at the first failure. System errors pass through unchanged.
// A put copies on a third queue: copies take as long as they take.
//
// Completions run on the main queue (refusals at once on the caller's
// thread). Queued work holds the provider's state, not the provider.
class PLMLocalProvider final : public PLMProvider
{
public:
    struct Options {
        // Bounds listings, and creates, renames and deletes, in-process; not
        // above 0: PLMLocalListingTimeout(), read at each request.
        std::chrono::milliseconds listingTimeout{};
        // Replaces the in-process folder read; tests inject a stuck one.
        std::function<PLMResult<PLMItemList>(const QUrl &url, PLMHiddenItems hidden)> listingWork;
    };

    PLMLocalProvider();
    explicit PLMLocalProvider(Options options);

    bool canHandleURL(const QUrl &url) const override { return url.isLocalFile(); }
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Computer"); }
    QString scheme() const override { return QLatin1String(PLMFileScheme); }
    // Writable, copies and moves within itself; items inside the Trash's
    // folders are not trashed again (Delete there removes them).
    static PLMProviderCapabilities capabilitiesForURL(const QUrl &url);
    PLMProviderCapabilities capabilities(const QUrl &url) const override { return capabilitiesForURL(url); }
    // The item is local already: answers with it, at once.
    void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion) override;
    // Copies the item (a folder with everything in it) as `cp -a` would,
    // under a hidden name first, so nothing half-made ever has the final
    // name. Runs on a queue of its own without a time limit.
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override;

    // The mounted volumes as folder URLs, "/" first, from the mount seams.
    QList<QUrl> mountedVolumeURLs() const;

    // The listing itself, sorted, on the calling thread: what the listing
    // queue runs (and what the benchmark measures).
    static PLMResult<PLMItemList> listLocalFolder(const QUrl &url, PLMHiddenItems hidden);

    // Counts the folders listLocalFolder reads, by cleaned path, for as long
    // as it lives: how often a job lists a folder (the benchmark's measure).
    // Any thread.
    class ListingCounter
    {
    public:
        ListingCounter();
        ~ListingCounter();
        ListingCounter(const ListingCounter &) = delete;
        ListingCounter &operator=(const ListingCounter &) = delete;

        quint64 listingsOf(const QString &folderPath) const;
        void reset();

    private:
        friend class PLMLocalProvider;
        void count(const QString &folderPath);
        mutable std::mutex m_mutex;
        QHash<QString, quint64> m_listings;
    };

    // Items from the helper's entry dictionaries ("name", "directory",
    // "symbolicLink", "resolvedFolderPath", "localizedKind", "size",
    // "modified", "created", "accessed", "hidden", "tags", "permissions"),
    // sorted, with a parent entry decided by path alone. Entries without a
    // name are skipped. Touches no disk.
    static PLMItemList itemsFromRemoteListing(const QUrl &url, const QVariantList &entries);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
