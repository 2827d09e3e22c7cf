// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// The window's side of its Collect Shelf as the shelf feature sees it
// (PLMWindowShelfService): the place in the splits, its bar switch, the
// command targets' shelf and their file-action override. One per window,
// held by it. Main thread only.
class PLMMainWindowShelfService final : public PLMWindowShelfService
{
public:
    explicit PLMMainWindowShelfService(PLMMainWindowController &window) : m_window(window) { }

    QWidget *collectShelfPlace() const override;
    void setCollectShelfVisible(bool visible) override;
    void setCollectShelf(std::shared_ptr<PLMCollectShelfSource> shelf) override;
    void runCommandOnItems(PLMCommand command, const QList<QUrl> &items, const QUrl &destination) override;

private:
    PLMMainWindowController &m_window;
};
