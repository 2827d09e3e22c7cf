// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPane.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMLocationDisplayName.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include <QDir>

// Supplies the pane operations that an implementation need not write itself, each built on the
// class's virtual accessors. Listing and selection questions go to the collaborators those return,
// the kind of location is worked out from currentURL() on each call, and the two send methods pass
// events to the delegate. Nothing is cached here, so an answer is as current as the object asked.
PLMPane::~PLMPane() = default;

const PLMItemList &PLMPane::items() const
{
    return listing().items();
}

void PLMPane::reload()
{
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = false, .scrollSelection = true, .showProgress = true});
}

void PLMPane::reloadSelectingDefault(PLMReloadOptions options)
{
    listing().reload(options);
}

bool PLMPane::isListingInProgress() const
{
    return listing().isInProgress();
}

bool PLMPane::isFlattened() const
{
    return listing().flattenHierarchy();
}

QList<QUrl> PLMPane::selectedURLs() const
{
    return selection().selectedURLs();
}

PLMItemList PLMPane::selectedItems() const
{
    return selection().selectedItems();
}

PLMItemRef PLMPane::selectedItem() const
{
    return selection().selectedItem();
}

bool PLMPane::isProcessViewer() const
{
    return PLMURLIsProcessViewer(currentURL());
}

bool PLMPane::isApplicationsResource() const
{
    return PLMURLIsApplications(currentURL());
}

bool PLMPane::isTrashResource() const
{
    return PLMURLIsInTrash(currentURL());
}

QString PLMPane::displayNameForCurrentURL() const
{
    return PLMDisplayNameForURL(currentURL());
}

void PLMPane::goToHomeFolder()
{
    // The added slash puts the URL in folder form.
    goToURL(QUrl::fromLocalFile(QDir::homePath() + u'/'));
}

void PLMPane::sendDidNavigate()
{
    // A pane without a delegate drops the event; the pointer is read once, so the one tested is
    // the one called.
    if (PLMFilePaneDelegate *paneDelegate = delegate()) {
        paneDelegate->filePaneDidNavigate(this);
    }
}

void PLMPane::sendDidBecomeActive()
{
    if (PLMFilePaneDelegate *paneDelegate = delegate()) {
        paneDelegate->filePaneDidBecomeActive(this);
    }
}
