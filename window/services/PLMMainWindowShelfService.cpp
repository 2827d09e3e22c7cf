// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/services/PLMMainWindowShelfService.h"

#include "host/PLMCollectShelfSource.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/targets/PLMMainWindowTargets.h"

// Forwards what the Collect Shelf needs to the window's splits, bars and targets, and runs
// commands on given items.
QWidget *PLMMainWindowShelfService::collectShelfPlace() const
{
    return m_window.splits()->collectShelfView();
}

void PLMMainWindowShelfService::setCollectShelfVisible(bool visible)
{
    m_window.bars()->setVisible(PLMMainWindowBars::Bar::CollectShelf, visible, true);
}

void PLMMainWindowShelfService::setCollectShelf(std::shared_ptr<PLMCollectShelfSource> shelf)
{
    m_window.targets()->setCollectShelfSource(std::move(shelf));
}

void PLMMainWindowShelfService::runCommandOnItems(PLMCommand command, const QList<QUrl> &items, const QUrl &destination)
{
    PLMMainWindowTargets *targets = m_window.targets();
    // The override holds only while handleCommand runs, so a command has to take its items before
    // it returns. Left in place, it would remain set for later commands.
    targets->setFileActionOverride(items, destination);
    m_window.handleCommand(command);
    targets->clearFileActionOverride();
}
