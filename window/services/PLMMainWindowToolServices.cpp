// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/services/PLMMainWindowToolServices.h"

#include "host/PLMCollectShelfSource.h"
#include "jobs/history/PLMFileHistory.h"
#include "window/PLMMainWindowController.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/targets/PLMMainWindowTargets.h"

// Lets tool features reach the window's targets, file history, editor and opener without knowing
// them. Each call looks up its partner afresh, and a shelf or editing service that is absent is
// skipped. Here, keyboard focus on the shelf or a set destination override is enough.
bool PLMMainWindowToolServices::fileActionsComeFromShelf() const
{
    const PLMMainWindowTargets *targets = m_window.targets();
    return targets->collectShelfHasKeyboardFocus() || !targets->fileActionDestinationOverride().isEmpty();
}

// sources and renamed belong together by position; history and shelf get the same two lists.
void PLMMainWindowToolServices::recordBatchRename(const QList<QUrl> &sources, const QList<QUrl> &renamed)
{
    m_window.fileHistory().registerCompletedBatchRenameFromURLs(sources, renamed);
    if (PLMCollectShelfSource *shelf = m_window.targets()->collectShelf()) {
        shelf->replaceURLs(sources, renamed);
    }
}

void PLMMainWindowToolServices::editResolvedURLs(const QList<QUrl> &urls)
{
    if (PLMEditingService *editing = m_window.service<PLMEditingService>()) {
        editing->editResolvedURLs(urls);
    }
}

// The confirmation may be answered after the window has gone, so the callback holds a guarded
// pointer and its own copy of the list.
void PLMMainWindowToolServices::openWithDefaultApplications(const QList<QUrl> &urls)
{
    const QPointer<PLMMainWindowController> window(&m_window);
    m_window.staging()->confirmOpeningStagedURLs(urls, [window, urls] {
        if (window) {
            window->opener()->openURLsWithDefaultApplications(urls, QStringLiteral("Opening"));
        }
    });
}

void PLMMainWindowToolServices::openConfirmedWithDefaultApplications(const QList<QUrl> &urls)
{
    m_window.opener()->openURLsWithDefaultApplications(urls, QStringLiteral("Opening"));
}

void PLMMainWindowToolServices::openSelection(PLMPane &pane)
{
    m_window.opener()->openSelected(&pane);
}
