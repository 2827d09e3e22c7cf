// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPane.h"

#include "pane/listing/PLMPaneListing.h"
#include "pane/selection/PLMPaneSelectionModel.h"

PLMPane::~PLMPane() = default;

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
