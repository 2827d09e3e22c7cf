// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/deletion/PLMDeleteDecision.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "providers/PLMAdministratorConfirmation.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class PLMCommandRegistrar;
class PLMWindowHost;
class QKeyEvent;

// The commands that take items away from the active pane: Delete (to the
// Trash, or for good), Delete Permanently / Force Kill, terminating
// processes, uninstalling applications and Restore from Trash. They act on
// the active pane's selection as it was when the command ran, ask in a sheet
// on the window, then hand the items to whoever owns them (PLMDecideDelete):
// local items the window's engine delete (PLMEngineDeleteService). One per
// window, a child of its host object. Main thread only; the disk is touched
// on workers.
class PLMDeletion final : public QObject, private PLMAdministratorConfirmation
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry: their rows,
    // menu places and rules.
    static void registerCommands(PLMCommandRegistrar &registrar);

    // The window's own, made on first use.
    static PLMDeletion &of(PLMWindowHost &window);

    // Delete; `force` for Shift with a delete key and for Delete Permanently.
    void deleteSelection(bool force);
    // Removes local items for good, stopping at the first failure; a
    // permission failure is offered to the administrator for that item only.
    // Asks nothing itself.
    void permanentlyDeleteURLs(const QList<QUrl> &urls);
    void restoreFromTrash();
    void uninstallSelectedApplications();

private:
    explicit PLMDeletion(PLMWindowHost &window);
    void confirm(const PLMAdministratorConfirmationRequest &request,
                 std::function<void(bool confirmed)> answer) override;
    // The sheet; `go` runs only for the first button.
    void ask(const PLMDeleteQuestion &question, std::function<void()> go);
    void terminate(const QList<QUrl> &urls, bool force);
    void deleteWithProvider(const QList<QUrl> &urls, PLMDeleteRoute route);
    void finishPermanentDelete(const QList<QUrl> &urls, const QList<QUrl> &removed, const QUrl &failedURL,
                               const PLMOptionalError &error);
    void restoreSelectionNear(const QList<QUrl> &urls);

    PLMWindowHost &m_window;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};

// Whether a key event is Shift with a delete key (Delete, F8, the forward
// delete), which deletes for good. Backspace opens the parent folder here,
// so it never forces a delete, whatever it is bound to.
bool PLMEventIsShiftDelete(const QKeyEvent *event);
