// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMResult.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMProvider.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The inside of an archive file as a location:
// "plm-archive://browse/<entry path>?archive=<archive file path>". Zip
// archives are listed by zipinfo, 7z archives (and the other formats 7-Zip
// serves when it is installed) listed, extracted and packed by 7zz, with an
// argument vector, standard input from /dev/null (or the password, never on
// the command line), in a session of their own without a terminal, and
// LC_ALL=C.UTF-8. Everything else is read, extracted and rewritten in-process
// with libarchive, where a password stays in memory and names come as stored
// (a "\" in a tar member's name is part of the name).
//
// Names in an archive are outside input. Listing rows with an absolute path
// or a ".." component are dropped; extraction happens in a private staging
// folder, whose links leading outside (resolved through further links) are
// removed and whose setuid/setgid bits are cleared before anything is moved
// or copied out; entry names reach 7-Zip only after "--", with -spd.
//
// Every change writes a new archive in a private ".plm-edit-" folder beside
// the archive (beside a link's target: the link stays) and renames it over the
// old one: on any failure the original stays as it was. Members the change
// does not touch are copied with their header and data as read; nothing is
// extracted, except for 7z archives, which their tool rebuilds. Edits of one
// archive file are serialised process-wide. The error codes (PLMErrorDomain),
// formats and location URLs are in PLMArchiveLocations.h.

struct PLMArchiveListingEntry {
    QString path; // normalized, never empty, never unsafe
    bool directory = false;
    quint64 size = 0;
    bool operator==(const PLMArchiveListingEntry &) const = default;
};
using PLMArchiveListing = QList<PLMArchiveListingEntry>;

class PLMReplaceableQueue;

class PLMArchiveProvider final : public PLMProvider, public PLMArchiveLocations
{
public:
    // Listings and edits read the archive file, which may lie on a mount
    // that stopped answering: past `timeLimit` (not above 0:
    // PLMLocalListingTimeout(), read at each request) they answer with the
    // time-out error.
    explicit PLMArchiveProvider(std::chrono::milliseconds timeLimit = {});

    bool canHandleURL(const QUrl &url) const override;
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Archive"); }
    QString scheme() const override { return QLatin1String(PLMArchiveURLScheme); }
    // Writable (a format that cannot be written refuses the edit itself,
    // 1712); its entries reach local programs only extracted.
    static PLMProviderCapabilities capabilitiesForURL(const QUrl &url);
    PLMProviderCapabilities capabilities(const QUrl &url) const override { return capabilitiesForURL(url); }
    // Extracts the entry (a folder with what it holds) into `localFolder`,
    // which should be empty: an item of the same name there makes it take
    // the next free name. Without a time limit: extraction takes its time.
    void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion) override;
    // Adds the local item to the archive folder `folder` (addFileURLs).
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override;

    // The 7-Zip tool ("7zz", else "7z") on the command search path, or "".
    static QString sevenZipToolPath();

    // Blocking helpers: call them on a worker thread.
    static PLMResult<PLMArchiveListing> listingEntriesForArchiveURL(const QUrl &archiveFileURL);

    struct ToolRun {
        QString toolPath;
        QStringList arguments;
        QString workingDirectory;                // empty: inherited
        std::optional<QByteArray> standardInput; // none: /dev/null
        const PLMCancellationToken *cancellation = nullptr;
        double timeoutSeconds = 0; // 0: no limit
        // Given after `arguments` as they are: member names need not be UTF-8.
        QList<QByteArray> nameArguments;
    };
    // The tool's merged output, decoded line by line (invalid UTF-8 becomes
    // U+FFFD), or an error: 1701 with the tool's words, 1717 when they speak
    // of a password, the cancellation error, or the error of starting it.
    static PLMResult<QString> runTool(const ToolRun &run);

    // Parsers of tool output; rows with unsafe paths are dropped, the first
    // row of a path wins.
    static PLMArchiveListing parseZipInfoLongListing(const QString &output);
    static PLMArchiveListing parseTarVerboseListing(const QString &output);
    static PLMArchiveListing parseSevenZipStructuredListing(const QString &output);
    static PLMArchiveListing listingEntriesFromPlainToolOutput(const QString &output);

    // Extracts the whole archive into `destinationFolder`: refused (ENOSPC)
    // when the data the archive declares does not fit there, stopped (1718)
    // when it writes more than it declared. It unpacks into a private folder
    // inside the destination, removes links that lead outside it, devices and
    // set-id bits, then moves the result in; what was there before is left
    // alone except for items of the same name, which are replaced as tar does.
    static PLMResult<void> extractArchiveFileURL(const QUrl &archiveFileURL, const QString &destinationFolder,
                                                 const PLMCancellationToken *cancellation = nullptr);
    // Copies the given entries (of one archive) into `destinationFolder`
    // under their own names, or the next free ones ("name 2.ext").
    static PLMResult<void> extractArchiveEntryURLs(const QList<QUrl> &entryURLs, const QUrl &destinationFolder,
                                                   const PLMCancellationToken *cancellation = nullptr);
    // One file entry in a new "plm-archive-open-<UUID>" folder of the staging
    // root (PLMStagingRoot); the caller owns and removes that folder.
    static PLMResult<QUrl> extractArchiveEntryURLToTemporaryFile(const QUrl &entryURL,
                                                                 const PLMCancellationToken *cancellation = nullptr);
    // The file of an entry in `folder`, where its whole archive was extracted
    // by extractArchiveFileURL: a path that stays inside `folder`.
    static PLMResult<QUrl> extractedEntryFileURL(const QUrl &entryURL, const QString &folder);
    static QString uniqueDestinationForName(const QString &name, const QString &folder);

    // Rewrites. An edit refuses (1713) a destination folder that is a link or
    // a file in the archive. `rebuildArchiveFileURL` extracts, calls `mutator`
    // with the extracted contents' folder and packs them again (the 7z way).
    using Mutator = std::function<PLMResult<void>(const QString &root)>;
    static PLMResult<void> rebuildArchiveFileURL(const QUrl &archiveFileURL, const Mutator &mutator);
    static PLMResult<void> addFileURLs(const QList<QUrl> &sources, const QUrl &destinationURL, bool moveSources,
                                       bool allowOverwrite);
    static PLMResult<void> replaceArchiveEntryURL(const QUrl &entryURL, const QUrl &replacement);
    static PLMResult<void> createDirectory(const QString &name, const QUrl &parentURL);
    static PLMResult<void> deleteEntries(const QList<QUrl> &urls);
    static PLMResult<void> renameEntry(const QUrl &url, const QString &name);
    // The listing work of listURL, synchronously.
    static PLMResult<PLMItemList> listFolder(const QUrl &url, PLMHiddenItems hidden);

private:
    std::shared_ptr<PLMReplaceableQueue> m_queue;
    std::chrono::milliseconds m_timeLimit;
};
