// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "providers/PLMProvider.h"

// The installed applications as one flat, read-only catalogue at
// "plm-applications://installed/": the desktop entries (Type=Application) of
// the XDG "applications/" folders ($XDG_DATA_HOME first, then
// $XDG_DATA_DIRS), read with GIO. A desktop-file ID (the path below
// "applications/" with "/" turned into "-") found in an earlier folder hides
// the same ID in later ones. Entries marked NoDisplay or Hidden count as
// hidden. Items: name the display name, url the desktop entry's file URL,
// storageClass the desktop-file ID, processExecutablePath the executable,
// localized kind "application"; sorted by name, ties by path.
//
// Uninstall moves a desktop entry of the user's own data folder to the Trash
// (restorable); one installed for all users is refused with 763.
//
// Codes (PLMErrorDomain): 760 listing another scheme, 761 create, 762
// rename, 763 uninstall failed or refused.
struct PLMApplicationEntry {
    QString desktopFileID;
    QString name;
    QString iconName;
    QString executable;
    QString path; // the desktop entry
    bool hidden = false;
};

// Codes of PLMErrorDomain.
enum PLMApplicationsProviderErrorCode : qint64 {
    PLMApplicationsErrorOnlyCatalog = 760,
    PLMApplicationsErrorReadOnly = 761,
    PLMApplicationsErrorNoRename = 762,
    PLMApplicationsErrorInstalledForAll = 763,
};

class PLMApplicationsProvider final : public PLMProvider
{
public:
    PLMApplicationsProvider();

    static QUrl applicationsURL();
    static bool isApplicationsURL(const QUrl &url);
    // A file URL of a desktop entry (".desktop", any case).
    static bool isApplicationBundleURL(const QUrl &url);
    // The catalogue, on the calling thread (reads the disk).
    static QList<PLMApplicationEntry> applicationEntries(PLMHiddenItems hidden);

    bool canHandleURL(const QUrl &url) const override { return isApplicationsURL(url); }
    // A read-only catalogue: nothing placed, nothing copied out by get.
    static PLMProviderCapabilities capabilitiesForURL(const QUrl &) { return {}; }
    PLMProviderCapabilities capabilities(const QUrl &url) const override { return capabilitiesForURL(url); }
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override;
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Applications"); }
    QString scheme() const override { return QLatin1String(PLMApplicationsProviderScheme); }

    // Stops at the first failure; URLs that are no desktop entries are
    // skipped. Posts no removal notice.
    void trashApplicationURLs(const QList<QUrl> &urls, PLMErrorCompletion completion);

private:
    PLMDispatchQueueRef m_queue;
};
