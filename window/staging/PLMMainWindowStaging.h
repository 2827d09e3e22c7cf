// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "jobs/staging/PLMStagingChain.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class PLMMainWindowController;

// The window's side of staging (PLMStagingChain.h) and the host of its one
// chain, which every route that needs local copies uses: status tasks with
// their progress windows, the download warning and the archive password as
// sheets, the window's device provider and its connection service; and the
// question before a staged copy that can run code is handed to another
// program. Offered to the features as PLMWindowStagingService. Main thread
// only.
class PLMMainWindowStaging final : public QObject, public PLMStagingHost, public PLMWindowStagingService
{
    Q_OBJECT

public:
    PLMMainWindowStaging(PLMMainWindowController &window, QObject *parent = nullptr);
    ~PLMMainWindowStaging() override;

    PLMStagingChain &chain() override { return *m_chain; }

    // Calls `proceed` with the URLs unless one of them is a staged copy that
    // can run code (a program, library, script, desktop entry or AppImage)
    // and the user declines to open it.
    void confirmOpeningStagedURLs(const QList<QUrl> &urls, std::function<void()> proceed) override;

    // PLMStagingHost.
    void showStagingJob(PLMJob *job, const QString &title, const QString &detail) override;
    void showStagingStatus(const QString &message) override;
    void confirmTemporaryRemoteDownload(const QString &action, std::function<void(bool)> answer) override;
    void promptForArchivePassword(const QUrl &archiveFileURL, std::function<void(bool)> answer) override;
    PLMFileDownloading &connectionDownloads() override;
    void downloadDeviceURLs(const QList<QUrl> &urls, const QUrl &localFolder, std::function<bool()> isCancelled,
                            std::function<void(QList<QUrl>, PLMOptionalError)> completion) override;
    QHash<QUrl, quint64> stagingSizesForURLs(const QList<QUrl> &urls) const override;

    // Where remote files come from: the window's connection service (that of
    // its remote transfers) unless a test gives its own.
    void setConnectionDownloads(PLMFileDownloading *downloads) { m_connectionDownloads = downloads; }

private:
    PLMMainWindowController &m_window;
    std::unique_ptr<PLMStagingChain> m_chain;
    std::unique_ptr<PLMFileDownloading> m_windowConnectionDownloads;
    PLMFileDownloading *m_connectionDownloads = nullptr;
    PLMLifetime m_lifetime; // last
};
