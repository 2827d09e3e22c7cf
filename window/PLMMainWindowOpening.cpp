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
#include "pane/submenus/PLMApplicationChooser.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveProvider.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMLocalFolderCheck.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <memory>

// Opens things without waiting for the result: a status text is shown, an asynchronous call
// starts, and its completion, wrapped by m_lifetime, reports the error or clears the text.
// openSelected chooses the way by the kind of pane and item, and local files continue through
// openURLsWithDefaultApplicationsNonBlocking, which offers an application chooser when none is
// set. URLs from outside take another path: openExternalURLs has them checked on a queue and then
// navigates the pane.
void PLMMainWindowController::openSelected()
{
    PLMFilePaneViewController *pane = m_activePane;
    const PLMItemRef item = pane ? pane->selectedItem() : nullptr;
    if (!item) {
        return;
    }
    // Tested before the kind of item, because here the whole selection is launched and not just
    // the current item.
    if (pane->isApplicationsResource()) {
        const QList<QUrl> applications = pane->selectedURLsIncludingParent(false);
        if (applications.isEmpty()) {
            return;
        }
        // completeBaseName() drops only the last suffix: "my.editor.desktop" is shown as
        // "my.editor".
        const QString status = applications.size() == 1
            ? QStringLiteral("Launching %1").arg(QFileInfo(applications.first().path()).completeBaseName())
            : QStringLiteral("Launching %1 apps").arg(applications.size());
        setStatusMessage(status);
        // The first error to arrive is shown once, after all have ended.
        struct Group {
            qsizetype remaining = 0;
            PLMOptionalError error;
        };
        // Shared by the completions, which run after this method has returned; the last one to go
        // frees it.
        auto group = std::make_shared<Group>();
        // Set to the full count before the first launch, so an early completion cannot bring it to
        // zero while others are still to be started.
        group->remaining = applications.size();
        for (const QUrl &application : applications) {
            PLMWorkspaceOpenApplicationAsync(application.isLocalFile() ? application.toLocalFile()
                                                                       : application.toString(),
                                             m_lifetime.guard([this, group, status](PLMOptionalError error) {
                                                 if (error && !group->error) {
                                                     group->error = std::move(error);
                                                 }
                                                 // Successes and failures both count down. With three
                                                 // applications it goes 3, 2, 1, 0, and the third
                                                 // completion reports for all.
                                                 if (--group->remaining == 0) {
                                                     finishWorkspaceLaunchWithPendingStatus(status, group->error);
                                                 }
                                             }));
        }
        return;
    }
    // Comes before the directory test so that ".." goes through goToParentFolder and not through
    // the entry's own URL.
    if (item->kind == PLMItemKindParent) {
        pane->goToParentFolder();
        return;
    }
    if (item->isDirectory()) {
        pane->goToDirectoryItem(*item);
        return;
    }
    // Must precede the local file test: an archive is itself a local file and would otherwise go
    // to its default application.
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
    // Reads the active pane's selection again, so an archive is browsed here too and not handed to
    // an application.
    openSelected();
}

// A URL that ends in a slash has an empty file name and is shown as "item".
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
    // Passing both values to one arg() call fills the markers in a single pass, so a file name
    // that contains "%1" is left as it is.
    const QString status = QStringLiteral("%1 %2").arg(action, workspaceLaunchDisplayNameForURLs(urls));
    setStatusMessage(status);
    PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(
        urls, m_lifetime.guard([this, status, urls](PLMOptionalError error) {
            // Tested before the general error path, so a missing application leads to an offer and
            // not to an error message. The pending status is cleared first.
            if (PLMWorkspaceIsNoApplicationError(error)) {
                finishWorkspaceLaunchWithPendingStatus(status, std::nullopt);
                offerOpenWithForURLs(urls);
                return;
            }
            finishWorkspaceLaunchWithPendingStatus(status, error);
        }));
}

void PLMMainWindowController::offerOpenWithForURLs(const QList<QUrl> &urls)
{
    if (urls.size() != 1) {
        // The helper does not say which of them lacked one, so there is
        // nothing to choose an application for.
        showError(PLMError(PLMWorkspaceNoApplicationError,
                           QStringLiteral("No application is set to open some of these %1 items.").arg(urls.size())));
        return;
    }
    const QString message
        = QStringLiteral("No application is set to open “%1”.").arg(workspaceLaunchDisplayNameForURLs(urls));
    QMessageBox *alert = PLMAlert(message, QStringLiteral("Choose an application to open it with."));
    alert->setIcon(QMessageBox::Information);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Open With…"), QStringLiteral("Cancel")});
    // The sheet and the chooser answer later, when the window may be gone, so both callbacks hold
    // a weak pointer and test it.
    const QPointer<PLMMainWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak, urls](int response) {
        if (!weak) {
            return;
        }
        // Runs for either button, before the answer is looked at.
        weak->commandWindow()->suppressOpenCommandsBriefly();
        // Response 0 is the first button in the list above, "Open With…"; any other answer ends
        // here.
        if (response != 0) {
            return;
        }
        PLMApplicationChooser::choose(weak->window(), [weak, urls](const QString &application) {
            PLMMainWindowController *controller = weak.data();
            if (controller == nullptr) {
                return;
            }
            PLMWorkspaceOpenURLsWithApplicationAsync(urls, application,
                                                     controller->m_lifetime.guard([controller](PLMOptionalError error) {
                                                         if (error) {
                                                             controller->showError(*error);
                                                         }
                                                     }));
        });
    });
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

// Looks at the disk on a queue of its own, so a slow volume does not block the caller. The answer
// holds one entry per URL in the same order; callers index both lists together.
void PLMCheckLocalFoldersAsync(const QList<QUrl> &urls, const PLMLifetime &owner,
                               std::function<void(const QList<bool> &isFolder)> completion)
{
    auto answer = owner.guard(std::move(completion));
    const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.folder-check"));
    // mutable is needed because the block moves the answer onward.
    queue->async([urls, answer = std::move(answer)]() mutable {
        QList<bool> folders;
        folders.reserve(urls.size());
        for (const QUrl &url : urls) {
            // A URL that is not local gives false without touching the disk. A missing path gives
            // false, and a link to a folder gives true.
            folders.append(url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir());
        }
        PLMDispatch::async([answer = std::move(answer), folders = std::move(folders)]() mutable { answer(folders); });
    });
}

void PLMMainWindowController::openExternalURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    // Sent before the folder check, so listeners get the URLs as they were passed in, whatever is
    // opened for them later.
    Q_EMIT externalURLsOpened(urls);
    // A local folder opens itself, a local file its folder (where it is
    // revealed); other locations open as they are.
    PLMCheckLocalFoldersAsync(urls, m_lifetime, [this, urls](const QList<bool> &isFolder) {
        // The active pane, else the left one, when the answer arrives.
        PLMFilePaneViewController *pane = m_activePane != nullptr ? m_activePane : m_leftPane;
        // For a file /data/a/x.txt this gives /data/a; a folder or a location that is not local
        // comes back unchanged.
        const auto folderFor = [&](qsizetype index) {
            const QUrl &url = urls.at(index);
            if (!url.isLocalFile() || isFolder.at(index)) {
                return url;
            }
            return QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        };
        const QUrl first = folderFor(0);
        // The two differ when a file was replaced by its folder. The reveal is set before goToURL
        // so that it is in place when the navigation starts.
        if (first != urls.first()) {
            pane->setPendingRevealURL(urls.first());
        }
        pane->goToURL(first);
        // The first URL uses the current tab and the rest get new ones: three URLs add two tabs.
        // Files after the first open their folder without a reveal.
        for (qsizetype index = 1; index < urls.size(); ++index) {
            pane->newTabWithURL(folderFor(index));
        }
        pane->focus();
    });
}
