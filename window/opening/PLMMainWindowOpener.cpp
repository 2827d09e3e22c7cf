// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/opening/PLMMainWindowOpener.h"

#include "core/PLMErrors.h"
#include "core/PLMProductLinks.h"
#include "core/PLMWorkspaceOpening.h"
#include "host/PLMFileOperationHelpers.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/submenus/PLMApplicationChooser.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveLocations.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowRules.h"
#include "window/opening/PLMLocalFolderCheck.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusRow.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <memory>

// Opens a pane's selection by one of three routes: entries of the Applications catalogue are
// launched, local files go straight to their default application, and other items are first turned
// into local files by the staging object. Answers come back later through callbacks that
// m_lifetime guards. The text put in the status row travels with the callback, so
// finishLaunchWithPendingStatus can tell whether the row still shows that opening. Errors leave
// through errorOccurred, except that a missing default application for a single item becomes an
// offer to choose one. The folder check further down is a free function that shares none of this
// state.
PLMMainWindowOpener::PLMMainWindowOpener(PLMCommandWindow *window, PLMStatusRow *status, PLMMainWindowStaging &staging,
                                         QObject *parent)
    : QObject(parent), m_window(window), m_status(status), m_staging(&staging)
{
}

// The order of the tests decides the route. A pane of the Applications catalogue launches its
// whole selection, even where an entry is a local file; elsewhere just the item that
// selectedItem() returns is opened.
void PLMMainWindowOpener::openSelected(PLMPane *pane)
{
    const PLMItemRef item = pane ? pane->selectedItem() : nullptr;
    if (!item) {
        return;
    }
    if (pane->isApplicationsResource()) {
        const QList<QUrl> applications = pane->selectedURLs();
        if (applications.isEmpty()) {
            return;
        }
        // completeBaseName() drops the last suffix only: "org.example.Editor.desktop" gives
        // "Launching org.example.Editor". Three applications give "Launching 3 apps".
        const QString status = applications.size() == 1
            ? QStringLiteral("Launching %1").arg(QFileInfo(applications.first().path()).completeBaseName())
            : QStringLiteral("Launching %1 apps").arg(applications.size());
        m_status->setMessage(status);
        // The first error to arrive is shown once, after all have ended.
        struct Group {
            qsizetype remaining = 0;
            PLMOptionalError error;
        };
        // The callbacks share the group, which keeps it alive after this method has returned and
        // until the last of them is gone.
        auto group = std::make_shared<Group>();
        // Set to the full number before the first launch, so that an early answer cannot bring the
        // count to zero while others are still to be started.
        group->remaining = applications.size();
        for (const QUrl &application : applications) {
            PLMWorkspaceOpenApplicationAsync(application.isLocalFile() ? application.toLocalFile()
                                                                       : application.toString(),
                                             m_lifetime.guard([this, group, status](PLMOptionalError error) {
                                                 if (error && !group->error) {
                                                     group->error = std::move(error);
                                                 }
                                                 // With three launches whose second answer fails,
                                                 // remaining goes 3, 2, 1, 0: the launch is finished
                                                 // once, at the third answer, with the error kept
                                                 // from the second.
                                                 if (--group->remaining == 0) {
                                                     finishLaunchWithPendingStatus(status, group->error);
                                                 }
                                             }));
        }
        return;
    }
    if (item->url.isLocalFile()) {
        openURLsWithDefaultApplications({item->url}, QStringLiteral("Opening"));
        return;
    }
    openVirtualItem(pane, item->url);
}

// Both routes get a local file from the staging chain and go on in its callback. The archive check
// takes a file URL, so the entry's bare name is wrapped as one; that URL is not the path of a real
// file.
void PLMMainWindowOpener::openVirtualItem(PLMPane *pane, const QUrl &url)
{
    // The lifetime guard watches this object, not the pane, which may be gone by the time the copy
    // is ready.
    const QPointer<PLMPane> weakPane(pane);
    // An archive inside an archive is copied out and browsed.
    if (PLMIsArchiveEntryURL(url)
        && PLMArchiveLocations::isSupportedArchiveFileURL(QUrl::fromLocalFile(url.fileName()))) {
        m_staging->chain().resolveArchiveEntryURLsToTemporaryFiles(
            {url}, m_lifetime.guard([this, weakPane](QList<QUrl> local, PLMOptionalError error) {
                if (error) {
                    Q_EMIT errorOccurred(*error);
                } else if (!local.isEmpty() && weakPane) {
                    // The pane browses the local copy, so its location is the root of that copy
                    // and not the entry inside the outer archive.
                    weakPane->goToURL(PLMArchiveLocations::archiveRootURLForFileURL(local.first()));
                }
            }));
        return;
    }
    m_staging->chain().resolveVirtualURLsToTemporaryFiles(
        {url}, QStringLiteral("open"), m_lifetime.guard([this](QList<QUrl> local, PLMOptionalError error) {
            if (error) {
                Q_EMIT errorOccurred(*error);
                return;
            }
            // Staging is needed again for the confirmation below, and its pointer can have become
            // null while the copy was being made.
            if (local.isEmpty() || !m_staging) {
                return;
            }
            const QList<QUrl> first{local.first()};
            // The copy is opened only from this second callback. It needs a guard of its own,
            // since the confirmation may answer after this object is gone.
            m_staging->confirmOpeningStagedURLs(first, m_lifetime.guard([this, first] {
                openURLsWithDefaultApplications(first, QStringLiteral("Opening"));
            }));
        }));
}

// The first selected URL alone decides: if it is not an application entry nothing happens, even
// when a later one is.
void PLMMainWindowOpener::goToSelectedApplicationFolder(PLMPane *pane)
{
    if (pane == nullptr || !pane->isApplicationsResource()) {
        return;
    }
    const QList<QUrl> selected = pane->selectedURLs();
    if (selected.isEmpty() || !PLMApplicationsProvider::isApplicationBundleURL(selected.first())) {
        return;
    }
    pane->reveal().revealURL(selected.first());
}

// Entering a folder is done by the pane itself, while anything else goes through the pane's
// opening rule, which can lead back to openSelected().
void PLMMainWindowOpener::showPackageContents(PLMPane *pane)
{
    const PLMItemRef item = pane ? pane->selectedItem() : nullptr;
    if (!item || !item->url.isLocalFile()) {
        return;
    }
    if (item->isDirectory()) {
        pane->reveal().goToDirectoryItem(*item);
        return;
    }
    pane->reveal().openPrimaryItem();
}

// The local and the staged route both end here. The list goes out in one call and comes back as
// one answer, so the callback keeps urls to be able to offer another application for them.
void PLMMainWindowOpener::openURLsWithDefaultApplications(const QList<QUrl> &urls, const QString &action)
{
    if (urls.isEmpty()) {
        return;
    }
    const QString status = QStringLiteral("%1 %2").arg(action, PLMDisplayNameForURLs(urls));
    m_status->setMessage(status);
    PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(urls,
                                                     m_lifetime.guard([this, status, urls](PLMOptionalError error) {
                                                         // Tested before the general case. The status is
                                                         // finished as if there were no error, because
                                                         // passing the error on would emit errorOccurred as
                                                         // well and the same problem would be reported twice.
                                                         if (PLMWorkspaceIsNoApplicationError(error)) {
                                                             finishLaunchWithPendingStatus(status, std::nullopt);
                                                             offerOpenWithForURLs(urls);
                                                             return;
                                                         }
                                                         finishLaunchWithPendingStatus(status, error);
                                                     }));
}

void PLMMainWindowOpener::offerOpenWithForURLs(const QList<QUrl> &urls)
{
    if (urls.size() != 1) {
        // The helper does not say which of them lacked one, so there is
        // nothing to choose an application for.
        Q_EMIT errorOccurred(
            PLMError(PLMWorkspaceNoApplicationError,
                     QStringLiteral("No application is set to open some of these %1 items.").arg(urls.size())));
        return;
    }
    const QString message = QStringLiteral("No application is set to open “%1”.").arg(PLMDisplayNameForURLs(urls));
    QMessageBox *alert = PLMAlert(message, QStringLiteral("Choose an application to open it with."));
    alert->setIcon(QMessageBox::Information);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Open With…"), QStringLiteral("Cancel")});
    // The alert and the chooser can stay open longer than this object or its window lives, so each
    // callback tests the pointers again before it uses them.
    const QPointer<PLMMainWindowOpener> weak(this);
    PLMBeginAlertSheet(alert, m_window, [weak, urls](PLMAlertAnswer response) {
        if (!weak || !weak->m_window) {
            return;
        }
        // Called before the answer is looked at, so it takes effect for Cancel as well as for
        // "Open With…".
        weak->m_window->suppressOpenCommandsBriefly();
        if (response != PLMAlertAnswer::FirstButton) {
            return;
        }
        PLMApplicationChooser::choose(weak->m_window, [weak, urls](const QString &application) {
            PLMMainWindowOpener *opener = weak.data();
            if (opener == nullptr) {
                return;
            }
            // The plain pointer was tested just above, and the guard comes from that object's own
            // lifetime, so the answer is dropped if the object goes first.
            PLMWorkspaceOpenURLsWithApplicationAsync(urls, application,
                                                     opener->m_lifetime.guard([opener](PLMOptionalError error) {
                                                         if (error) {
                                                             Q_EMIT opener->errorOccurred(*error);
                                                         }
                                                     }));
        });
    });
}

// An error is only signalled and the row is left as it is. On success the row is reset if it still
// shows this opening: when "Opening b.txt" has replaced "Opening a.txt" before the answer for
// a.txt comes, the texts differ and the newer one stays. The comparison uses the concise form,
// since the raw text could differ from what the row holds.
void PLMMainWindowOpener::finishLaunchWithPendingStatus(const QString &status, const PLMOptionalError &error)
{
    if (error) {
        Q_EMIT errorOccurred(*error);
        return;
    }
    // Only when no other message has replaced the opening one meanwhile.
    if (m_status && m_status->message() == PLMConciseStatusText(status)) {
        m_status->setMessage(QStringLiteral("Ready"), PLMStatusRow::Flash::No);
    }
}

// The work goes to a worker and the answers come back through the main queue. A local folder, a
// remote folder and a local file give true, false, false; an empty list still takes both steps and
// answers with an empty list.
void PLMCheckLocalFoldersAsync(const QList<QUrl> &urls, const PLMLifetime &owner,
                               std::function<void(const QList<bool> &isFolder)> completion)
{
    auto answer = owner.guard(std::move(completion));
    // Each call makes its own queue, so a stat that hangs delays its own answers and not those of
    // a later check.
    const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.folder-check"));
    queue->async([urls, answer = std::move(answer)]() mutable {
        QList<bool> folders;
        folders.reserve(urls.size());
        for (const QUrl &url : urls) {
            // The local test comes first, so a URL of another kind gets its false without a path
            // being looked up.
            folders.append(url.isLocalFile() && PLMPathIsFolder(PLMCleanLocalPathBytes(url), PLMLinks::Follow));
        }
        // The outer lambda is mutable so that answer can really be moved on; from a const capture
        // std::move would make a copy.
        PLMDispatch::async([answer = std::move(answer), folders = std::move(folders)]() mutable { answer(folders); });
    });
}

void PLMMainWindowOpener::openFeedbackPage()
{
    const QUrl url(PLMFeedbackPageURL());
    // A text without a scheme can still be a valid relative URL, so isValid() alone would let it
    // through to the helper.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    // Through the helper, like every opening: a slow browser start never
    // holds the window.
    PLMWorkspaceOpenURLAsync(url, m_lifetime.guard([this](PLMOptionalError error) {
        if (error) {
            Q_EMIT errorOccurred(*error);
        }
    }));
}
