// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "window/transfers/PLMCopyMoveDispatch.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PLMDeviceProvider;
class PLMMainWindowTargets;
class PLMPane;
class PLMProgressWindows;
class PLMStatusTaskCenter;
class PLMTransferFollowUp;

// Copies and moves that the local engine cannot do alone: out of and into
// archives (the window's archive work) and between devices and local folders
// (the window's own device provider). Each is one status task whose Cancel
// stops the work between items and takes back what it had made.
//
// Archive work blocks on the archive file, so it runs on a serial queue of
// its own per operation; device work runs on the provider's queue. Every
// completion comes back on the main thread and does nothing once the window
// is gone. Main thread only.
// Removes the device staging folders that hold `urls` (other URLs are left
// alone), off the main thread. Never follows links.
void PLMRemoveManagedStagingURLs(const QList<QUrl> &urls);

class PLMMainWindowVirtualTransfers final : public QObject
{
    Q_OBJECT

public:
    using URLsCompletion = std::function<void(const QList<QUrl> &urls, const std::optional<PLMErrorValue> &error)>;

    PLMMainWindowVirtualTransfers(const PLMMainWindowTargets &targets, PLMStatusTaskCenter &center,
                                  PLMProgressWindows &progressWindows, PLMTransferFollowUp &followUp,
                                  std::unique_ptr<PLMDeviceProvider> deviceProvider, QObject *parent = nullptr);
    ~PLMMainWindowVirtualTransfers() override;

    PLMDeviceProvider &deviceProvider() const { return *m_deviceProvider; }

    // Archive entries (of one archive) into a local folder: copied under
    // their own or the next free names; a move then deletes the entries.
    void extractArchiveEntries(const QList<QUrl> &entries, const QUrl &folder, PLMCopyMoveOperation operation,
                               PLMPane *sourcePane);
    // Local files into an archive folder. Same-name entries are counted
    // first and replaced only after the overwrite question.
    void addToArchive(const QList<QUrl> &localURLs, const QUrl &archiveFolder, PLMCopyMoveOperation operation,
                      PLMPane *sourcePane, std::function<void()> finished = {});

    // Device items into a local folder, and local files onto a device; the
    // completion gets the created URLs, or the error ("Transfer cancelled."
    // with -999 after Cancel).
    void downloadDeviceURLs(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                            URLsCompletion completion);
    void uploadLocalURLsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder, PLMCopyMoveOperation operation,
                                 URLsCompletion completion);
    // The same list with each device item replaced by a staged local copy
    // (in one new staging folder the caller removes with
    // the managed clean-up). After Cancel: no URLs and no error.
    void resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion);

    // The copy and move routes with device sources or a device target, and
    // their messages, highlights and reloads.
    void copyDeviceItemsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                                      PLMPane *sourcePane);
    void copyLocalItemsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder, PLMCopyMoveOperation operation,
                                PLMPane *sourcePane, std::function<void()> finished = {});

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);
    void statusMessageRequested(const QString &message);

private:
    QString beginTask(const QString &identifier, const QString &type, const QString &title);
    void finishTask(const QString &identifier, double progress, const QString &runningTitle, const QString &finalTitle);
    void reloadBothPanes();
    void flashCreated(const QList<QUrl> &urls);

    const PLMMainWindowTargets &m_targets;
    PLMStatusTaskCenter &m_center;
    PLMProgressWindows &m_progressWindows;
    PLMTransferFollowUp &m_followUp;
    std::unique_ptr<PLMDeviceProvider> m_deviceProvider;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
