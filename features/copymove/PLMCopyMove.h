// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

#include <QObject>

#include <memory>

class PLMCommandRegistrar;
struct PLMCommandInvocation;
class PLMCopyMoveFollowUpHost;
class PLMMainWindowCopyMove;
class PLMMainWindowRemoteTransfers;
class PLMMainWindowVirtualTransfers;
class PLMTransferFollowUp;
class PLMWindowHost;

// Copy and Move (F5, F6) and every other copy and move of a main window: the
// drops onto its panes, the Collect Shelf's and the clipboard's puts, on one
// set of carriers (the engine's follow-up, the archive and device transfers,
// the connection transfers). Offers them to the window and its features as
// PLMWindowTransfersService and the engine's delete as
// PLMEngineDeleteService. One per window, a child of its host object, made
// when the window attaches its features. Main thread only.
class PLMCopyMove final : public QObject, public PLMWindowTransfersService, public PLMEngineDeleteService
{
    Q_OBJECT

public:
    ~PLMCopyMove() override;

    // Puts Copy and Move into the command registry: their rows, menu places
    // and rules.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Makes the window's carriers and offers the services.
    static void attach(PLMWindowHost &window);
    // The window's own; null before attach.
    static PLMCopyMove *of(PLMWindowHost &window);

    PLMMainWindowCopyMove &copyMove() const { return *m_copyMove; }
    PLMTransferFollowUp &followUp() const { return *m_followUp; }
    PLMMainWindowVirtualTransfers &virtualTransfers() const { return *m_virtual; }
    PLMMainWindowRemoteTransfers &remoteTransfers() const { return *m_remote; }

    PLMDeviceProvider &deviceProvider() override;
    PLMRemoteTransferService &remoteTransferService() override;
    void uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite, const QString &title,
                          std::function<void(PLMOptionalError)> completion) override;
    void rejectApplicationCatalogTransferForAction(const QString &action) override;
    void transferDroppedURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move) override;
    void copyShelfItems(PLMPane &pane, const QList<QUrl> &urls, bool move) override;
    void pasteURLs(PLMPane &pane, const QList<QUrl> &urls, bool move, std::function<void(bool placed)> placed) override;
    void moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                              std::function<void(const QList<QUrl> &moved)> moved) override;
    void deleteThroughEngine(const QList<QUrl> &urls, bool undoable) override;

private:
    explicit PLMCopyMove(PLMWindowHost &window);
    template<bool Move>
    static void runCopyMove(PLMWindowHost &host, const PLMCommandInvocation &invocation);

    // Made in this order and gone in reverse: each uses those before it.
    std::unique_ptr<PLMCopyMoveFollowUpHost> m_followUpHost;
    std::unique_ptr<PLMTransferFollowUp> m_followUp;
    std::unique_ptr<PLMMainWindowVirtualTransfers> m_virtual;
    std::unique_ptr<PLMMainWindowRemoteTransfers> m_remote;
    std::unique_ptr<PLMMainWindowCopyMove> m_copyMove;
};
