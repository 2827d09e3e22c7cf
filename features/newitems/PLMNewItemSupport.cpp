// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/newitems/PLMNewItemSupport.h"

#include "core/PLMErrors.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMFollowedStep.h"
#include "pane/reload/PLMPaneReloadTriggers.h"

#include <QPointer>

#include <memory>

namespace PLMNewItemSupport {

void showCreated(PLMPane *pane, const QUrl &url, bool focus)
{
    if (pane == nullptr || url.isEmpty()) {
        return;
    }
    // Focus first: it selects the first row when nothing is selected, which
    // the selection of the new item then replaces.
    if (focus) {
        pane->focus();
    }
    pane->reloadTriggers().flashURLs({url});
    PLMSelectArrivedURL(pane, url);
}

void runCreation(PLMWindowHost &window, PLMPane *pane, const QUrl &folder, const QString &type,
                 const std::function<void(CreationDone done)> &work)
{
    const QPointer<PLMPane> shown(pane);
    const PLMWindowHostPointer guard(window);
    auto outcome = std::make_shared<Created>();
    QList<QUrl> folders{folder};
    for (const QUrl &url : PLMFoldersShownBy({pane})) {
        if (!folders.contains(url)) {
            folders.append(url);
        }
    }
    PLMRunFollowedStep(
        window.jobs(), type, folders,
        [&work, outcome](const PLMStepDone &done) {
            work([done, outcome](const Created &created) {
                *outcome = created;
                // A failed write may still have left an item behind: the
                // folder lists again either way.
                done(created.error, created.changed);
            });
        },
        [guard, shown, outcome](const PLMOptionalError &error) {
            if (!guard) {
                return;
            }
            if (error) {
                if (!PLMErrorIsCancellation(*error)) {
                    guard->showError(*error);
                }
                return;
            }
            if (!outcome->status.isEmpty()) {
                guard->setStatusMessage(outcome->status);
            }
            showCreated(shown, outcome->url, outcome->focus);
        });
}

} // namespace PLMNewItemSupport
