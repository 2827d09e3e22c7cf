// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// What the tool windows' features ask of the window: whether a command's
// items are the Collect Shelf's, the file history and the
// shelf after a batch rename (PLMFileActionService), and the editor, the
// default applications and the opener for items of features
// (PLMItemOpeningService). One per window, held by
// it. Main thread only.
class PLMMainWindowToolServices final : public PLMFileActionService, public PLMItemOpeningService
{
public:
    explicit PLMMainWindowToolServices(PLMMainWindowController &window) : m_window(window) { }

    bool fileActionsComeFromShelf() const override;
    void recordBatchRename(const QList<QUrl> &sources, const QList<QUrl> &renamed) override;

    void editResolvedURLs(const QList<QUrl> &urls) override;
    void openWithDefaultApplications(const QList<QUrl> &urls) override;
    void openConfirmedWithDefaultApplications(const QList<QUrl> &urls) override;
    void openSelection(PLMPane &pane) override;

private:
    PLMMainWindowController &m_window;
};
