// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/deletion/PLMDeletion.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMFollowedStep.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/deletion/PLMDeleteFeedback.h"
#include "jobs/deletion/PLMPermanentRemovalJob.h"
#include "jobs/deletion/PLMProviderDeletionJob.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMKeyDescription.h"
#include "platform/PLMParentURL.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMTrashProvider.h"
#include "ui/PLMAlert.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// Takes items away from the active pane and brings Trash items back. A delete command reads the
// selection, lets PLMDecideDelete pick a route, asks in a sheet, and only then starts the step or
// job that owns that kind of item. The outcome comes back on the main thread through callbacks,
// most of them guarded by m_lifetime, which show the error or play the sound and place the
// selection. Folders to list again are given to a job before it ends, because its end is what
// tells the panes.
constexpr qint64 kRestoreUnavailableError = 1991;

// The ending for a counted noun: 1 gives "item", while 0 or 3 gives "items".
QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// The special panes are tested first, and whatever is none of them counts as Files, so a new kind
// of pane is treated as ordinary files until it gets a test here.
PLMDeleteLocation locationOf(const PLMPane &pane)
{
    if (pane.isApplicationsResource()) {
        return PLMDeleteLocation::Applications;
    }
    if (pane.isProcessViewer()) {
        return PLMDeleteLocation::Processes;
    }
    return pane.isTrashResource() ? PLMDeleteLocation::Trash : PLMDeleteLocation::Files;
}

// Work that reads or changes the disk for these commands.
PLMDispatchQueueRef workQueue()
{
    return PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated);
}

} // namespace

// The host object becomes the QObject parent, so it owns this object and deletes it; m_window is a
// plain reference and relies on that.
PLMDeletion::PLMDeletion(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
}

// The host's direct children serve as the registry, so no separate map has to be kept in step with
// the windows. A new instance is found by the next call because its constructor makes it a child
// of the host.
PLMDeletion &PLMDeletion::of(PLMWindowHost &window)
{
    QObject *owner = window.hostObject();
    if (auto *existing = owner->findChild<PLMDeletion *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMDeletion(window);
}

// Returns at once, before the sheet is answered, so `go` has to carry what it needs by value. The
// guard drops the answer if this object has gone by then.
void PLMDeletion::ask(const PLMDeleteQuestion &question, std::function<void()> go)
{
    QMessageBox *alert = PLMAlert(question.message, question.informativeText, m_window.window());
    PLMConfigureAlertButtons(alert, question.buttons);
    PLMBeginAlertSheet(alert, m_window.window(), m_lifetime.guard([this, go = std::move(go)](PLMAlertAnswer answer) {
        // The Return that closed the sheet must not open the selection too.
        m_window.suppressOpenCommandsBriefly();
        if (answer == PLMAlertAnswer::FirstButton) {
            go();
        }
    }));
}

// Called through PLMAdministratorConfirmation when an administrator removal needs consent. The
// sheet's answer and the alert's destruction share one `pending` function; whichever comes first
// empties it before calling it, so the other finds nothing to call, even if the reply itself leads
// back here.
void PLMDeletion::confirm(const PLMAdministratorConfirmationRequest &request,
                          std::function<void(bool confirmed)> answer)
{
    // Answered once. A sheet that goes without an answer is a refusal, told
    // later: when the window itself is going, nobody is told.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    QMessageBox *alert = PLMAlert(request.messageText, request.informativeText, m_window.window());
    PLMConfigureAlertButtons(alert, request.buttonTitles);
    QObject::connect(alert, &QObject::destroyed, this, [this, pending] {
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [pending] {
            if (auto reply = std::exchange(*pending, nullptr)) {
                reply(false);
            }
        });
    });
    // Needs no lifetime guard: the block touches only the shared `pending`, not this object.
    PLMBeginAlertSheet(alert, m_window.window(), [pending](PLMAlertAnswer response) {
        if (auto reply = std::exchange(*pending, nullptr)) {
            reply(response == PLMAlertAnswer::FirstButton);
        }
    });
}

// Each route but Nothing leads to a question before anything is removed. The URLs are captured by
// value, so a selection changed while the sheet is open does not change what is deleted.
void PLMDeletion::deleteSelection(bool force)
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr) {
        return;
    }
    // The selection as it is now serves the whole command.
    const QList<QUrl> urls = pane->selectedURLs();
    const bool moveToTrash = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingMoveToTrash));
    const PLMDeleteDecision decision = PLMDecideDelete(urls, locationOf(*pane), force, moveToTrash);
    switch (decision.route) {
    case PLMDeleteRoute::Nothing:
        return;
    case PLMDeleteRoute::Uninstall:
        // Asks its own question, so decision.question is not shown on this route.
        uninstallSelectedApplications();
        return;
    case PLMDeleteRoute::Terminate:
        ask(decision.question, [this, urls, force = decision.permanent] { terminate(urls, force); });
        return;
    case PLMDeleteRoute::Remote:
    case PLMDeleteRoute::Archive:
    case PLMDeleteRoute::Device:
        ask(decision.question, [this, urls, route = decision.route] { deleteWithProvider(urls, route); });
        return;
    case PLMDeleteRoute::Permanent:
        ask(decision.question, [this, urls] { permanentlyDeleteURLs(urls); });
        return;
    case PLMDeleteRoute::Engine:
        // The service is looked up when the sheet is answered, and without one nothing happens.
        // The flag turns round on the way: removesForGood true becomes false in the engine call.
        ask(decision.question, [this, urls, forGood = decision.removesForGood] {
            if (auto *engine = m_window.service<PLMEngineDeleteService>()) {
                engine->deleteThroughEngine(urls, !forGood);
            }
        });
        return;
    }
}

void PLMDeletion::terminate(const QList<QUrl> &urls, bool force)
{
    auto provider = std::make_shared<PLMProcessProvider>();
    const PLMProcessProvider::Signal signal
        = force ? PLMProcessProvider::Signal::ForceKill : PLMProcessProvider::Signal::Terminate;
    // A reused process id no longer matches the start time its URL carries,
    // so the provider leaves that process alone.
    PLMRunFollowedStep(
        m_window.jobs(), QStringLiteral("End Process"), PLMFoldersShownBy({m_window.activePane()}),
        [urls, signal, provider](const PLMStepDone &done) {
            // The callback holds the provider too, which keeps it alive until the signals have
            // been dealt with; `done` then ends the followed step, with or without an error.
            provider->terminateURLs(urls, signal, [done, provider](PLMOptionalError error) { done(error, {}); });
        },
        m_lifetime.guard([this](const PLMOptionalError &error) {
            if (error) {
                m_window.showError(*error);
            }
        }));
}

// Runs one job for the whole selection with a progress window. The pane is held weakly because it
// may close while the job runs; the job goes on without it and only the selection is left
// unplaced.
void PLMDeletion::deleteWithProvider(const QList<QUrl> &urls, PLMDeleteRoute route)
{
    QPointer<PLMPane> pane = m_window.activePane();
    if (!pane) {
        return;
    }
    // Anything that is neither Remote nor Archive reads as "device", so another route sent here
    // needs a branch of its own. Three items on a server give "Deleting 3 remote items".
    const char *kind = route == PLMDeleteRoute::Remote ? "remote"
        : route == PLMDeleteRoute::Archive             ? "archive"
                                                       : "device";
    const QString detail
        = QStringLiteral("Deleting %1 %2 item%3").arg(urls.size()).arg(QLatin1String(kind), plural(urls.size()));
    // The first URL picks the provider for the whole list, so the list must not be empty.
    auto *job = new PLMProviderDeletionJob(pane->providerForURL(urls.first()), urls, detail);
    // A location cannot be stopped midway: after a cancel it is listed again.
    job->addChangedFolders(PLMFoldersOfURLs(urls) + PLMFoldersShownBy({pane.data()}));
    m_window.jobs().startWithProgressWindow(job, detail, QStringLiteral("Deleting"), detail, quint64(urls.size()));
    connect(job, &PLMJob::finished, this,
            [this, pane, urls](const PLMOptionalError &error, const QString &, bool cancelled) {
                if (error) {
                    // A cancel without an error ends silently: no sound, and the selection stays,
                    // since some of the items may still be there.
                    m_window.showError(*error);
                } else if (!cancelled) {
                    PLMDeleteFeedback::playDeleteFeedbackSound();
                    if (pane) {
                        pane->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
                    }
                }
            });
}

void PLMDeletion::permanentlyDeleteURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    // A job with its progress and Cancel: on a mount that stopped answering
    // the removal may wait in the kernel, and the window must say so.
    auto *job = new PLMPermanentRemovalJob(urls);
    job->addChangedFolders(PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}));
    m_window.jobs().startWithProgressWindow(job, job->runningTitle(), QStringLiteral("Deleting"), job->runningTitle(),
                                            quint64(urls.size()));
    // The result is read from the job inside its own finished signal, while the job still exists,
    // and handed on from there.
    connect(job, &PLMJob::finished, this, [this, job, urls](const PLMOptionalError &error, const QString &, bool) {
        const PLMPermanentRemovalResult &result = job->result();
        finishPermanentDelete(urls, result.removed, result.failedURL, error);
    });
}

// Sorts the end of the removal job three ways: success, an ordinary failure, and a permission
// failure, which is not shown but passed on for administrator removal. With A, B and C selected
// and B refused, A is announced as removed, B goes to the administrator and C is not touched.
void PLMDeletion::finishPermanentDelete(const QList<QUrl> &urls, const QList<QUrl> &removed, const QUrl &failedURL,
                                        const PLMOptionalError &error)
{
    if (!error || !PLMPrivilegedFileOps::isPermissionError(error)) {
        if (error) {
            m_window.showError(*error);
        }
        // Announced after a failure as well, because the items before the failed one are already
        // gone.
        PLMNotifyRemovedURLs(removed);
        if (!error) {
            PLMDeleteFeedback::playDeleteFeedbackSound();
            restoreSelectionNear(urls);
        }
        return;
    }
    // Only the item that failed goes to the administrator; the ones after it
    // stay where they are. That removal follows the job, whose end told the
    // folders of the rest: it tells its own.
    PLMNotifyRemovedURLs(removed);
    PLMRunFollowedStep(
        m_window.jobs(), QStringLiteral("Delete"),
        PLMFoldersOfURLs({failedURL}) + PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}),
        [this, failedURL](const PLMStepDone &done) {
            // `this` is passed as the confirmation, so the consent question comes back through
            // confirm() as a sheet on this window.
            PLMPrivilegedFileOps::removeItemAtURL(failedURL, this,
                                                  [done](PLMOptionalError adminError) { done(adminError, {}); });
        },
        m_lifetime.guard([this, failedURL](const PLMOptionalError &adminError) {
            if (adminError) {
                m_window.showError(*adminError);
                return;
            }
            // Reached only once the removal succeeded, so a refusal or failure leaves the item's
            // Trash records as they were.
            PLMNotifyRemovedURLs({failedURL});
            PLMTrashProvider::forgetTrashedURLs({failedURL});
            m_window.setStatusMessage(QStringLiteral("Deleted with administrator privileges."));
            PLMDeleteFeedback::playDeleteFeedbackSound();
        }));
}

// Reads the selection afresh and drops what is not an application bundle, so a mixed selection
// uninstalls just its bundles and one without bundles ends without a question.
void PLMDeletion::uninstallSelectedApplications()
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr || !pane->isApplicationsResource()) {
        return;
    }
    QList<QUrl> bundles = pane->selectedURLs();
    bundles.removeIf([](const QUrl &url) { return !PLMApplicationsProvider::isApplicationBundleURL(url); });
    if (bundles.isEmpty()) {
        return;
    }
    // Only the last suffix is cut from the name: "Tool.2.app" is asked about as "Tool.2".
    const QString message = bundles.size() == 1
        ? QStringLiteral("Uninstall %1?").arg(QFileInfo(bundles.first().fileName()).completeBaseName())
        : QStringLiteral("Uninstall %1 applications?").arg(bundles.size());
    const PLMDeleteQuestion question{message,
                                     QStringLiteral("Pelmar will move the selected application bundle(s) to Trash. "
                                                    "App support files and settings are left untouched."),
                                     {QStringLiteral("Uninstall"), QStringLiteral("Cancel")}};
    ask(question, [this, bundles] {
        QPointer<PLMPane> active = m_window.activePane();
        auto provider = std::make_shared<PLMApplicationsProvider>();
        // The selection is placed before the listing the job's end brings.
        auto placeSelection = [active, bundles] {
            if (active) {
                active->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(bundles);
            }
        };
        PLMRunFollowedStep(
            m_window.jobs(), QStringLiteral("Uninstall"),
            PLMFoldersOfURLs(bundles) + PLMFoldersShownBy({active.data()}),
            [bundles, provider, placeSelection](const PLMStepDone &done) {
                // Capturing the provider in its own callback keeps it alive until the move to the
                // Trash has reported back.
                provider->trashApplicationURLs(bundles, [done, provider, placeSelection](PLMOptionalError error) {
                    if (!error) {
                        placeSelection();
                    }
                    done(error, {});
                });
            },
            m_lifetime.guard([this, bundles](const PLMOptionalError &error) {
                if (error) {
                    m_window.showError(*error);
                    return;
                }
                m_window.setStatusMessage(QStringLiteral("Moved %1 application(s) to Trash").arg(bundles.size()));
                PLMDeleteFeedback::playDeleteFeedbackSound();
            }));
    });
}

// Goes from the main thread to a worker for the check, back to the main thread for the restore,
// and reports once the job has finished. One item that cannot go back refuses the whole selection.
void PLMDeletion::restoreFromTrash()
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr || !pane->isTrashResource()) {
        return;
    }
    const QList<QUrl> urls = pane->selectedURLs();
    if (urls.isEmpty()) {
        return;
    }
    // The restore records are read from the disk: on a worker, then all or
    // nothing.
    auto restore = m_lifetime.guard([this, urls](bool restorable) {
        if (!restorable) {
            m_window.showError(PLMError(kRestoreUnavailableError,
                                        QStringLiteral("The original location is unavailable. Pelmar can restore "
                                                       "items it moved to Trash; you can still drag this item to "
                                                       "another folder.")));
            return;
        }
        m_window.showProgressMessage(
            QStringLiteral("Restoring %1 item%2...").arg(urls.size()).arg(plural(urls.size())));
        // A job the window's tracker follows (it shows no task, as before):
        // its end tells every pane the Trash, the folders the items went
        // back to and what both panes show, however the restore ends.
        const QPointer<PLMDrivenJob> job(new PLMDrivenJob(QStringLiteral("Restore"), QStringLiteral("Restore")));
        job->addChangedFolders(PLMFoldersOfURLs(urls) + PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}));
        m_window.jobs().follow(job);
        auto provider = std::make_shared<PLMTrashProvider>();
        provider->restoreURLs(
            urls, m_lifetime.guard([this, provider, job](QList<QUrl> restored, PLMOptionalError error) {
                // The job is held weakly, and once it is gone there is nothing left to end or
                // report.
                if (!job) {
                    return;
                }
                // Where the items went is known only now, so these folders join the job before
                // end() below. They are added after an error too, since part of the items may have
                // been restored.
                job->addChangedFolders(PLMFoldersOfURLs(restored));
                // Connected before end(), so that the message, the flash and the reveal follow the
                // job's finish and are not missed.
                connect(job.data(), &PLMJob::finished, this, [this, restored, error] {
                    if (error) {
                        m_window.showError(*error);
                        return;
                    }
                    m_window.setStatusMessage(
                        QStringLiteral("Restored %1 item%2").arg(restored.size()).arg(plural(restored.size())));
                    PLMFlashCreatedURLsInPanes(restored, {m_window.leftPane(), m_window.rightPane()});
                    if (!restored.isEmpty()) {
                        const QUrl first = restored.first();
                        const QUrl folder = PLMParentURL(first);
                        auto *targets = m_window.service<PLMWindowTargetsService>();
                        // Only the first restored item is revealed, and only if a pane already
                        // shows its folder; no pane is sent elsewhere for it.
                        if (PLMPane *shower
                            = targets ? targets->paneDisplayingDirectoryURL(folder, nullptr) : nullptr) {
                            PLMRevealListedURL(shower, first);
                        }
                    }
                });
                job->end(error, QString());
            }));
    });
    workQueue()->async([urls, restore = std::move(restore)]() mutable {
        const bool restorable = std::all_of(urls.begin(), urls.end(), PLMTrashProvider::canRestoreURL);
        // The answer returns to the main thread because `restore` shows messages and starts the
        // job in the window.
        PLMDispatch::async([restore = std::move(restore), restorable]() mutable { restore(restorable); });
    });
}

// Both panes are told, since both may show the folder the items left. It is a request for the next
// listing, so it has to be made before that listing arrives.
void PLMDeletion::restoreSelectionNear(const QList<QUrl> &urls)
{
    for (PLMPane *pane : {m_window.leftPane(), m_window.rightPane()}) {
        if (pane != nullptr) {
            pane->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
        }
    }
}

namespace {

// The title is set to "Delete" each time, whichever route the selection would take.
PLMMenuItemValidation deleteRule(const PLMMenuWindowState &state, const QVariant &)
{
    return {state.active.selectedItemCount > 0, std::nullopt, QStringLiteral("Delete")};
}

// Every selected Trash item must know where it came from.
PLMMenuItemValidation restoreRule(const PLMMenuWindowState &state, const QVariant &)
{
    // Looks at the active pane's state alone; restoreFromTrash() checks again on the worker, as
    // the disk may have changed since the menu was validated.
    const PLMMenuPaneState &active = state.active;
    return {active.isTrash && PLMMenuRules::hasSelectedURLs(active) && active.everySelectedItemRestorable, std::nullopt,
            std::nullopt};
}

} // namespace

void PLMDeletion::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    registrar.add(
        PLMCommand::Delete, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &invocation) {
            // Shift with Delete or F8 deletes for good; Backspace is no delete key.
            of(host).deleteSelection(PLMEventIsShiftDelete(invocation.event));
        },
        &deleteRule);
    registrar.add(
        PLMCommand::ForceDelete, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).deleteSelection(true); },
        &PLMMenuRules::enabledWithSelection);
    registrar.add(
        PLMCommand::RestoreFromTrash, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).restoreFromTrash(); }, &restoreRule);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 70,
                           {PLMCommand::RestoreFromTrash, PLMCommand::Delete, PLMCommand::ForceDelete});
}

// The key and Shift must both match: Shift with F8 gives true, F8 alone false. Without an event,
// or with a key that yields no character, the answer is false and the delete is not forced.
bool PLMEventIsShiftDelete(const QKeyEvent *event)
{
    if (event == nullptr) {
        return false;
    }
    const PLMKeyDescription key = PLMKeyDescriptionFromEvent(*event);
    if (key.charactersIgnoringModifiers.isEmpty()) {
        return false;
    }
    // Backspace is no delete key here (it opens the parent folder), so it
    // never forces one either, whatever it is bound to.
    const char16_t first = key.charactersIgnoringModifiers.front().unicode();
    const bool deleteKey = first == 127 || first == PLMFunctionKeyCharacter(8) || first == PLMForwardDeleteFunctionKey
        || key.keyCode == PLMKeyCodeForwardDelete;
    return deleteKey && (key.modifierFlags & PLMKeyModifierShift);
}
