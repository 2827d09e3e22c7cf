// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the active pane's current item: folders and ".." are entered,
// archive files browsed, applications launched and local files opened with
// their default application. Every opening and launch runs in the helper
// program under its watchdog, so a hanging volume or application start never
// holds the window.
#include "core/PLMErrors.h"
#include "core/PLMWorkspaceOpening.h"
#include "core/ui/PLMAlert.h"
#include "pane/PLMFilePaneViewController.h"
#include "providers/PLMArchiveProvider.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"

#include <QFileInfo>

#include <memory>

void PLMMainWindowController::openSelected()
{
    PLMFilePaneViewController *pane = m_activePane;
    const PLMItemRef item = pane ? pane->selectedItem() : nullptr;
    if (!item) {
        return;
    }
    if (pane->isApplicationsResource()) {
        const QList<QUrl> applications = pane->selectedURLsIncludingParent(false);
        if (applications.isEmpty()) {
            return;
        }
        const QString status = applications.size() == 1
            ? QStringLiteral("Launching %1").arg(QFileInfo(applications.first().path()).completeBaseName())
            : QStringLiteral("Launching %1 apps").arg(applications.size());
        setStatusMessage(status);
        // The first error to arrive is shown once, after all have ended.
        struct Group {
            qsizetype remaining = 0;
            PLMOptionalError error;
        };
        auto group = std::make_shared<Group>();
        group->remaining = applications.size();
        for (const QUrl &application : applications) {
            PLMWorkspaceOpenApplicationAsync(application.isLocalFile() ? application.toLocalFile()
                                                                       : application.toString(),
                                             m_lifetime.guard([this, group, status](PLMOptionalError error) {
                                                 if (error && !group->error) {
                                                     group->error = std::move(error);
                                                 }
                                                 if (--group->remaining == 0) {
                                                     finishWorkspaceLaunchWithPendingStatus(status, group->error);
                                                 }
                                             }));
        }
        return;
    }
    if (item->kind == PLMItemKindParent) {
        pane->goToParentFolder();
        return;
    }
    if (item->isDirectory()) {
        pane->goToDirectoryItem(*item);
        return;
    }
    if (PLMArchiveProvider::isSupportedArchiveFileURL(item->url)) {
        pane->goToURL(PLMArchiveProvider::archiveRootURLForFileURL(item->url));
        return;
    }
    if (item->url.isLocalFile()) {
        openURLsWithDefaultApplicationsNonBlocking({item->url}, QStringLiteral("Opening"));
        return;
    }
    // Items of archives, devices and connections are copied to a temporary
    // file first; that staging comes with the copy operations.
    notAvailableYet(QStringLiteral("Opening items of this location"));
}

void PLMMainWindowController::showPackageContents()
{
    PLMFilePaneViewController *pane = m_activePane;
    const PLMItemRef item = pane ? pane->selectedItem() : nullptr;
    if (!item || !item->url.isLocalFile()) {
        return;
    }
    // Linux has no bundles: a folder is entered, anything else opened.
    if (item->isDirectory()) {
        pane->goToDirectoryItem(*item);
        return;
    }
    openSelected();
}

QString PLMMainWindowController::workspaceLaunchDisplayNameForURLs(const QList<QUrl> &urls)
{
    if (urls.size() == 1) {
        const QString name = urls.first().fileName();
        return name.isEmpty() ? QStringLiteral("item") : name;
    }
    return QStringLiteral("%1 items").arg(urls.size());
}

void PLMMainWindowController::openURLsWithDefaultApplicationsNonBlocking(const QList<QUrl> &urls, const QString &action)
{
    if (urls.isEmpty()) {
        return;
    }
    const QString status = QStringLiteral("%1 %2").arg(action, workspaceLaunchDisplayNameForURLs(urls));
    setStatusMessage(status);
    PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(urls, m_lifetime.guard([this, status](PLMOptionalError error) {
        finishWorkspaceLaunchWithPendingStatus(status, error);
    }));
}

void PLMMainWindowController::finishWorkspaceLaunchWithPendingStatus(const QString &status,
                                                                     const PLMOptionalError &error)
{
    if (error) {
        showError(*error);
        return;
    }
    // Only when no other message has replaced the opening one meanwhile.
    if (statusMessage() == PLMConciseStatusText(status)) {
        setStatusMessage(QStringLiteral("Ready"), Flash::No);
    }
}
