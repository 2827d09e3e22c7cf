// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// The window's transfers as its features see them (PLMWindowTransfersService):
// the device provider and connection uploads of its virtual and remote
// transfers, the copy and move refusals, and the drop path, staged copies
// and server-side moves the Collect Shelf sends items by; and the engine's
// delete (PLMEngineDeleteService). One per window, held by it. Main thread
// only.
class PLMMainWindowTransfersService final : public PLMWindowTransfersService, public PLMEngineDeleteService
{
public:
    explicit PLMMainWindowTransfersService(PLMMainWindowController &window) : m_window(window) { }

    PLMDeviceProvider &deviceProvider() override;
    PLMRemoteTransferService &remoteTransferService() override;
    void uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite, const QString &title,
                          std::function<void(PLMOptionalError)> completion) override;
    void rejectApplicationCatalogTransferForAction(const QString &action) override;
    void dropURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move) override;
    void copyShelfItems(PLMPane &pane, const QList<QUrl> &urls, bool move) override;
    void pasteURLs(PLMPane &pane, const QList<QUrl> &urls, bool move, std::function<void(bool placed)> placed) override;
    void moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                              std::function<void(const QList<QUrl> &moved)> moved) override;
    void deleteThroughEngine(const QList<QUrl> &urls, bool undoable) override;

private:
    PLMMainWindowController &m_window;
};
