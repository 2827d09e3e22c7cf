// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "jobs/staging/PLMStagingChain.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class PLMMainWindowController;
class PLMQuickLookWindowController;

// The window's side of staging (PLMStagingChain.h) and the host of its one
// chain, which every route that needs local copies uses: status tasks with
// their progress windows, the download warning and the archive password as
// sheets, the window's device provider and its connection service; and the
// commands that need staged copies: View (F3, Quick View) by
// "general.viewFilesWith", Quick Look with its preview items, and the
// question before a staged copy that can run code is handed to another
// program. Main thread only.
class PLMMainWindowStaging final : public QObject, public PLMStagingHost, public PLMWindowStagingService
{
    Q_OBJECT

public:
    PLMMainWindowStaging(PLMMainWindowController &window, QObject *parent = nullptr);
    ~PLMMainWindowStaging() override;

    PLMStagingChain &chain() override { return *m_chain; }

    // View: the active pane's selection, staged, shown by the settings.
    void view();
    // Shows local files by the settings; `siblings` are what a viewer may
    // step through.
    void viewResolvedURLs(const QList<QUrl> &urls, const QList<QUrl> &siblings);
    // Quick Look: the selection, staged, in the window's one Quick Look
    // window (made when first needed, brought to the front after).
    void quickLook();
    void quickLookURLs(const QList<QUrl> &urls);
    // The Quick Look window while it is open.
    PLMQuickLookWindowController *quickLookWindow() const;
    // The side preview's image in the viewer, stepping through the active
    // pane's files when it is one of them. Image file URLs only.
    void openPreviewImageURLInInternalViewer(const QUrl &url) override;
    // What the preview shows.
    const QList<QUrl> &previewItems() const { return m_previewItems; }
    qsizetype numberOfPreviewItems() const { return m_previewItems.size(); }
    QUrl previewItemAtIndex(qsizetype index) const;

    // Calls `proceed` with the URLs unless one of them is a staged copy that
    // can run code (a program, library, script, desktop entry or AppImage)
    // and the user declines to open it.
    void confirmOpeningStagedURLs(const QList<QUrl> &urls, std::function<void()> proceed) override;

    // An image: a file URL whose name alone gives an image/* type.
    static bool urlIsImage(const QUrl &url);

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

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);

private:
    void openViewer(const QUrl &url, const QList<QUrl> &siblings);
    void showPreviewItems(const QList<QUrl> &items);

    PLMMainWindowController &m_window;
    std::unique_ptr<PLMStagingChain> m_chain;
    std::unique_ptr<PLMFileDownloading> m_windowConnectionDownloads;
    PLMFileDownloading *m_connectionDownloads = nullptr;
    QList<QUrl> m_previewItems;
    QPointer<PLMQuickLookWindowController> m_quickLookWindow;
    PLMLifetime m_lifetime; // last
};
