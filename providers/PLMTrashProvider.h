// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "platform/PLMDispatch.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QUrl>

// The Trash as one location, plmtrash://root/: the "files/" folders of the
// home trash and of every local volume's trash, listed together (folders
// first, then names, no parent entry). Items keep their real paths.
//
// Restoring reads each item's ".trashinfo" record, so items trashed by other
// programs restore too; an item without a record cannot be restored (code 4).
// A restore is all or nothing: every target is planned first (a free name
// "<stem> restored.<ext>", "<stem> restored 2.<ext>" … when the original
// place is taken, and not taken by an earlier item of the same request), then
// the items move without replacing anything, and a
// failed move puts the items already moved back. The records of restored
// items are removed.
//
// Codes (PLMErrorDomain): 262 listing a URL of another scheme; 3328 create,
// delete and rename; 4 no record, or the original folder is gone.
//
// Class operations answer from paths alone except trashDirectoryURLs and
// those that say they read the disk. The folder list is cached for 2 seconds,
// shared by all instances.
class PLMTrashProvider final : public PLMProvider
{
public:
    PLMTrashProvider();

    static QUrl trashURL(); // plmtrash://root/
    static bool isTrashURL(const QUrl &url);
    // The home trash's "files/" folder.
    static QUrl homeTrashURL();
    // The Trash folder a path names, by path alone: the home "files/" folder
    // for a path inside it; "<top>/.Trash/<uid>/files" or
    // "<top>/.Trash-<uid>/files" (our real uid) for a path inside one; a
    // plmtrash URL gives trashURL().
    static QUrl trashRootSuggestedByPath(const QUrl &url);
    static bool URLLooksInsideTrash(const QUrl &url);
    static bool isTrashRootURL(const QUrl &url);
    // The Trash folders of the home and of every local mount that has one
    // passing the checks of PLMVolumeTrashFilesFolders(), offered as a
    // volume or not (tmpfs, /boot); reads the disk (cached 2 s).
    static QList<QUrl> trashDirectoryURLs();
    static QUrl trashRootContainingURL(const QUrl &url);
    // Where a trashed item came from (reads its record), or an empty URL.
    static QUrl originalURLForTrashedURL(const QUrl &url);
    static bool canRestoreURL(const QUrl &url);
    // Removes the records of items that left the Trash another way.
    static void forgetTrashedURLs(const QList<QUrl> &urls);

    bool canHandleURL(const QUrl &url) const override { return isTrashURL(url); }
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Trash"); }
    QString scheme() const override { return QLatin1String(PLMTrashProviderScheme); }
    // Nothing can be placed in the Trash but by Delete, nothing trashed again.
    static PLMProviderCapabilities capabilitiesForURL(const QUrl &) { return {}; }
    PLMProviderCapabilities capabilities(const QUrl &url) const override { return capabilitiesForURL(url); }
    // Trashed items keep their real paths: a file URL answers with itself.
    void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion) override;
    // Refused (1842): only Delete puts items in the Trash.
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override;

    using RestoreCompletion = std::function<void(QList<QUrl> restored, PLMOptionalError error)>;
    // The completion gets the restored URLs in request order, or an error
    // and an empty list.
    void restoreURLs(const QList<QUrl> &urls, RestoreCompletion completion);
    // Tests: runs on the provider's queue after a restore has chosen its
    // places and before it moves anything (empty: nothing).
    static void setBeforeRestoreMovesForTesting(std::function<void()> hook);

private:
    PLMDispatchQueueRef m_queue;
};

// The free place a restored item takes when its original place is taken, by
// the rules above; `exists` tells whether a path is taken. Exposed for tests.
QByteArray PLMTrashRestoreTargetPath(const QByteArray &originalPath,
                                     const std::function<bool(const QByteArray &)> &exists);
