// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/launchers/PLMMainWindowLaunchers.h"

#include "connections/PLMLocationCapabilities.h"
#include "core/PLMErrors.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "jobs/history/PLMFileHistory.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneReveal.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMProvider.h"
#include "providers/PLMTimedListing.h"
#include "tools/PLMBatchRenameWindowController.h"
#include "tools/PLMFileHashWindowController.h"
#include "tools/PLMFileJoinWindowController.h"
#include "tools/PLMFileSplitWindowController.h"
#include "tools/PLMFindWindowController.h"
#include "tools/PLMFolderSyncWindowController.h"
#include "tools/PLMHashVerificationWindowController.h"
#include "tools/PLMTextDiffWindowController.h"
#include "window/PLMMainWindowController.h"
#include "window/edit/PLMMainWindowEdit.h"
#include "window/launchers/PLMLauncherChecks.h"
#include "window/shelf/PLMCollectShelfViewController.h"
#include "window/shelf/PLMMainWindowCollectShelf.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMJobTracker.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QPointer>

namespace {

constexpr qint64 kFindLocationError = 920;
constexpr qint64 kFolderSyncLocationError = 2310;

using Items = QList<PLMLaunchItem>;
using ItemsAnswer = std::function<void(PLMMainWindowController &window, const Items &items)>;

// Each URL's directory flag, read off the GUI thread (a dead mount answers
// with no flags when the time is up); the answer comes on the main thread
// while the window lives.
void readItems(PLMMainWindowController &window, const QList<QUrl> &urls, ItemsAnswer answer)
{
    // The reading outlives this call, so the window is held weakly and looked at again only on
    // delivery. Both outcomes, read and timed out, go through the same deliver, so callers have
    // one path to handle.
    const QPointer<PLMMainWindowController> weak(&window);
    auto deliver = [weak, answer](const Items &items) {
        if (weak) {
            answer(*weak, items);
        }
    };
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [urls, deliver]() -> PLMBlock {
            Items items;
            for (const QUrl &url : urls) {
                // The flag has three states: true for a folder, false for something else that
                // exists, and unset where nothing is known, as for a remote URL or a path whose
                // status could not be read.
                PLMLaunchItem item{url, std::nullopt};
                if (url.isLocalFile()) {
                    // Links are followed, so a symbolic link to a folder counts as a folder.
                    if (const std::optional<PLMPathStatus> info
                        = PLMStatusOfPath(PLMCleanLocalPathBytes(url), PLMLinks::Follow)) {
                        item.isDirectory = info->isFolder();
                    }
                }
                // Each URL gives exactly one item, in the order asked, even when its status is
                // unknown. Callers depend on this: they tell files from target, or left from
                // right, by position alone.
                items.append(item);
            }
            return [deliver, items] { deliver(items); };
        },
        [urls, deliver] {
            // The timed-out answer has the same length and order as a full one, so the callers'
            // positions still hold; flags already read by the slow work are not used.
            Items items;
            for (const QUrl &url : urls) {
                items.append({url, std::nullopt});
            }
            deliver(items);
        });
}

// Shows a tool window's jobs through the window's tracker while the window
// lasts; after it, the job runs unshown. `panes`: the job also stands for
// what both panes show when it starts.
std::function<void(PLMJob *, const QString &)> jobStarter(PLMMainWindowController &window, bool panes)
{
    // The tool window keeps this function and may call it long after the launcher has returned,
    // hence the weak pointer and the captured flag instead of references to locals.
    return [weak = QPointer<PLMMainWindowController>(&window), panes](PLMJob *job, const QString &title) {
        if (!weak) {
            // Without a window there is no tracker to start the job, so the announcement of
            // changed folders is connected directly, and before start() so that the signal cannot
            // come first.
            QObject::connect(job, &PLMJob::changedFoldersSettled, &PLMJobTracker::announceChangedFolders);
            job->start();
            return;
        }
        // The panes are asked now, not when the tool opened: if the user has since gone to another
        // folder, that one is added. It must happen before the tracker starts the job.
        if (panes) {
            job->addChangedFolders(PLMFoldersShownBy({weak->leftPane(), weak->rightPane()}));
        }
        PLMJobTracker::forWindow(*weak).start(job, title);
    };
}

QList<QUrl> selectedURLs(PLMPane *pane)
{
    // No pane counts as no selection, so callers can pass an active or target pane without
    // checking it.
    return pane ? pane->selectedURLs() : QList<QUrl>();
}

QUrl targetFolderURL(PLMMainWindowController &window)
{
    PLMPane *target = window.targetPane();
    // With no target pane the URL is empty. It is not a local file, so readItems leaves its flag
    // unset and the launch check sees a target that is not known to be a folder.
    return target ? target->currentURL() : QUrl();
}

// A file tool's completion: the made items flash (their folders list again
// through the end of the tool's job).
void flashFileToolResults(PLMMainWindowController &window, const QList<QUrl> &made)
{
    PLMFlashCreatedURLsInPanes(made, {window.leftPane(), window.rightPane()});
}

} // namespace

void PLMMainWindowLaunchers::batchRename(PLMMainWindowController &window)
{
    // The items come from the targets object, not straight from the active pane, because a rename
    // can also start from the shelf. This choice is made at once, without readItems.
    const PLMLaunchChoice choice = PLMChooseBatchRename(window.targets()->fileActionURLs());
    if (choice.refusal) {
        window.showError(*choice.refusal);
        return;
    }
    auto *rename = new PLMBatchRenameWindowController(choice.items);
    rename->setJobRunner(jobStarter(window, true));
    const QPointer<PLMMainWindowController> weak(&window);
    // The handler keeps its own copy of the chosen items, since both the history and the shelf
    // need the old URLs beside the new ones, and by then the files no longer have the old names.
    rename->setCompletionHandler([weak, sources = choice.items](const QList<QUrl> &renamed) {
        if (!weak) {
            return;
        }
        // Ctrl+Z puts the old names back.
        weak->fileHistory().registerCompletedBatchRenameFromURLs(sources, renamed);
        // Items that came from the shelf stay on it under their new names.
        if (PLMMainWindowCollectShelf *shelf = PLMMainWindowCollectShelf::of(*weak); shelf && shelf->panel()) {
            shelf->panel()->replaceURLs(sources, renamed);
        }
        flashFileToolResults(*weak, renamed);
        weak->setStatusMessage(
            QStringLiteral("Renamed %1 item%2").arg(renamed.size()).arg(PLMFileToolPluralSuffix(renamed.size())));
    });
    // The window is handed over last, when its job runner and completion handler are in place, so
    // nothing can be started from it without them.
    window.keepUtilityWindow(rename);
}

void PLMMainWindowLaunchers::showTextCompare(PLMMainWindowController &window)
{
    PLMMainWindowTargets *targets = window.targets();
    // From the shelf (its focus or one of its actions) the other pane is not
    // asked for the second file.
    const bool shelf = targets->collectShelfHasKeyboardFocus() || !targets->fileActionDestinationOverride().isEmpty();
    // Both selections are taken now, before the read, so a change of selection or focus during the
    // wait does not alter what is compared.
    const QList<QUrl> first = shelf ? targets->fileActionURLs() : selectedURLs(window.activePane());
    const QList<QUrl> second = shelf ? QList<QUrl>() : selectedURLs(window.targetPane());
    // The two selections share one read and are parted again by the first one's length. With two
    // files in the active pane and one in the other, count is 2: items 0 and 1 are the first list,
    // item 2 the second. From the shelf the second list is passed as nullopt, which differs from
    // an empty list: the other pane was not asked, rather than asked and found without a
    // selection.
    readItems(window, first + second, [count = first.size(), shelf](PLMMainWindowController &w, const Items &items) {
        // Nothing is refused: a side without a file opens empty.
        const PLMTextComparePair pair = PLMChooseTextComparePair(
            items.mid(0, count), shelf ? std::nullopt : std::optional<Items>(items.mid(count)));
        // Kept by the main window (shown, centred) until it closes.
        w.keepUtilityWindow(new PLMTextDiffWindowController(pair.left, pair.right));
    });
}

void PLMMainWindowLaunchers::showFileHashes(PLMMainWindowController &window)
{
    // The answer uses the window it is given, not the outer reference, which may be dead by the
    // time the read ends.
    readItems(window, selectedURLs(window.activePane()), [](PLMMainWindowController &w, const Items &items) {
        const PLMLaunchChoice choice = PLMChooseFileHashes(items);
        if (choice.refusal) {
            w.showError(*choice.refusal);
            return;
        }
        auto *hashes = new PLMFileHashWindowController(choice.items);
        // With false the panes' folders are not added to the job, unlike batch rename, split and
        // join, whose results are expected to appear in them.
        hashes->setJobRunner(jobStarter(w, false));
        w.keepUtilityWindow(hashes);
    });
}

void PLMMainWindowLaunchers::verifyFileByHash(PLMMainWindowController &window)
{
    readItems(window, selectedURLs(window.activePane()), [](PLMMainWindowController &w, const Items &items) {
        const PLMLaunchChoice choice = PLMChooseHashVerification(items);
        if (choice.refusal) {
            w.showError(*choice.refusal);
            return;
        }
        // The window takes a single item. value(0) yields a default item if the list were empty,
        // where operator[] would be out of range.
        auto *verify = new PLMHashVerificationWindowController(choice.items.value(0));
        verify->setJobRunner(jobStarter(w, false));
        w.keepUtilityWindow(verify);
    });
}

void PLMMainWindowLaunchers::splitFileToTarget(PLMMainWindowController &window)
{
    // The target folder travels as the last item, so its flag is read in the same pass off the GUI
    // thread. It is appended even when there is no target pane, which is why last() is valid in
    // the answer with nothing selected.
    readItems(window, selectedURLs(window.activePane()) << targetFolderURL(window),
              [](PLMMainWindowController &w, const Items &items) {
                  // With one file selected there are two items: mid(0, 1) is the file and last()
                  // the target. With none selected, mid(0, 0) is empty and last() is still the
                  // target.
                  const PLMLaunchChoice choice = PLMChooseSplit(items.mid(0, items.size() - 1), items.last());
                  if (choice.refusal) {
                      w.showError(*choice.refusal);
                      return;
                  }
                  auto *split = new PLMFileSplitWindowController(choice.items.value(0), choice.target);
                  // True adds the folders both panes show to the split job, so the panes list
                  // again when it ends and the new parts can flash there.
                  split->setJobRunner(jobStarter(w, true));
                  const QPointer<PLMMainWindowController> weak(&w);
                  // The split can end after the main window has closed; then there are no panes to
                  // flash in and no status line to write to, and the result passes silently.
                  split->setCompletionHandler([weak](const QList<QUrl> &parts) {
                      if (weak) {
                          flashFileToolResults(*weak, parts);
                          weak->setStatusMessage(QStringLiteral("Created %1 split parts").arg(parts.size()));
                      }
                  });
                  w.keepUtilityWindow(split);
              });
}

void PLMMainWindowLaunchers::joinSplitFilesToTarget(PLMMainWindowController &window)
{
    // Same layout as for a split: the selected parts first, the target folder always last.
    readItems(window, selectedURLs(window.activePane()) << targetFolderURL(window),
              [](PLMMainWindowController &w, const Items &items) {
                  const PLMLaunchChoice choice = PLMChooseJoin(items.mid(0, items.size() - 1), items.last());
                  if (choice.refusal) {
                      w.showError(*choice.refusal);
                      return;
                  }
                  // Unlike a split, which takes one item, the join gets the whole chosen list. It
                  // uses the choice's items rather than the raw selection, so whatever
                  // PLMChooseJoin settled on is what gets joined.
                  auto *join = new PLMFileJoinWindowController(choice.items, choice.target);
                  join->setJobRunner(jobStarter(w, true));
                  const QPointer<PLMMainWindowController> weak(&w);
                  join->setCompletionHandler([weak](const QList<QUrl> &joined) {
                      if (weak) {
                          flashFileToolResults(*weak, joined);
                          weak->setStatusMessage(QStringLiteral("Joined split files"));
                      }
                  });
                  w.keepUtilityWindow(join);
              });
}

void PLMMainWindowLaunchers::showFind(PLMMainWindowController &window)
{
    const QUrl url = window.activePane() ? window.activePane()->currentURL() : QUrl();
    // Find lists folders itself, or through local copies of what it finds.
    const bool searchable = url.isLocalFile() || PLMCapabilitiesForURL(url).needsStaging;
    // The location is judged by its URL alone, with no disk read, so this refusal comes at once
    // and a slow mount cannot delay it.
    if (!searchable) {
        window.showError(PLMError(
            kFindLocationError,
            QStringLiteral("Find works in local folders, archives, remote connections, and supported devices.")));
        return;
    }
    PLMPane *pane = window.activePane();
    const QPointer<PLMMainWindowController> weak(&window);
    // The Find window stays open while the user goes on working, so each handler holds the main
    // window weakly and does nothing once it is gone.
    PLMFindWindowController::Handlers handlers;
    // A result is shown in the pane the window was opened from, which
    // becomes the active pane again.
    handlers.reveal = [weak, pane = QPointer<PLMPane>(pane)](const QUrl &result) {
        if (!weak || !pane) {
            // If the pane has closed, the result is not shown in another one instead.
            return;
        }
        // An entry inside an archive has no place in a plain folder listing, so it goes through
        // its own reveal call; everything else, local or remote, takes the ordinary one.
        if (result.scheme() == QLatin1String(PLMArchiveURLScheme)) {
            pane->reveal().revealArchiveEntryURL(result);
        } else {
            pane->reveal().revealURL(result);
        }
        weak->setActivePane(pane);
    };
    // Viewing and editing are passed to the window's own parts for them. Those are fetched at each
    // call and may be absent, in which case the request is dropped.
    handlers.view = [weak](const QList<QUrl> &urls, const QList<QUrl> &siblings) {
        if (weak && weak->staging()) {
            weak->staging()->viewResolvedURLs(urls, siblings);
        }
    };
    handlers.edit = [weak](const QList<QUrl> &urls) {
        if (weak && weak->editing()) {
            weak->editing()->editResolvedURLs(urls);
        }
    };
    handlers.startJob = jobStarter(window, false);
    // The active pane's selection goes in with its folder, read once at opening; later changes of
    // selection do not reach the Find window.
    auto *find = new PLMFindWindowController(url, selectedURLs(pane), std::move(handlers));
    window.keepUtilityWindow(find);
}

void PLMMainWindowLaunchers::showFolderSync(PLMMainWindowController &window)
{
    // A missing pane still takes its place as an empty URL, so item 0 is the left folder and item
    // 1 the right, whichever pane is active.
    const QList<QUrl> folders{window.leftPane() ? window.leftPane()->currentURL() : QUrl(),
                              window.rightPane() ? window.rightPane()->currentURL() : QUrl()};
    readItems(window, folders, [](PLMMainWindowController &w, const Items &items) {
        // Checked on the freshly read items, not on what the panes display, since a folder may
        // have vanished after it was listed.
        if (!PLMIsLocalFolder(items.value(0)) || !PLMIsLocalFolder(items.value(1))) {
            w.showError(PLMError(
                kFolderSyncLocationError,
                QStringLiteral("Compare & Sync folders currently works with local folders open in both panes.")));
            return;
        }
        // Left stays left: the order of the panes on screen, not which one is active, decides the
        // two sides of the comparison.
        auto *sync = new PLMFolderSyncWindowController(items.value(0).url, items.value(1).url);
        // The job records both folders; the panes' too, so that they list
        // again when it ends.
        sync->startJobHandler = jobStarter(w, true);
        w.keepUtilityWindow(sync);
    });
}

namespace {

// Both panes show local folders.
PLMMenuItemValidation folderSyncRule(const PLMMenuWindowState &state, const QVariant &)
{
    // This decides from the menu state alone and is only a first filter; showFolderSync checks
    // again with flags read from the disk. A process viewer is ruled out separately on both sides,
    // so showing a local folder is not enough by itself.
    return {PLMMenuRules::showsLocalFolder(state.active) && PLMMenuRules::showsLocalFolder(state.target)
                && !state.active.isProcessViewer && !state.target.isProcessViewer,
            std::nullopt, std::nullopt};
}

} // namespace

// The handlers capture nothing: each finds its controller from the host it is called with, so one
// registration serves every window.
void PLMMainWindowLaunchers::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    registrar.add(PLMCommand::ShowFind, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) {
        PLMMainWindowController &c = PLMMainWindowController::of(host);
        showFind(c);
    });
    // This command is registered for the window, not the active pane, because it works on left and
    // right together. It is also the one command here with its own validation rule.
    registrar.add(
        PLMCommand::ShowFolderSync, T::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            PLMMainWindowController &c = PLMMainWindowController::of(host);
            showFolderSync(c);
        },
        &folderSyncRule);
    registrar.add(PLMCommand::BatchRename, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) {
        PLMMainWindowController &c = PLMMainWindowController::of(host);
        batchRename(c);
    });
    registrar.add(PLMCommand::ShowFileHashes, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) {
        PLMMainWindowController &c = PLMMainWindowController::of(host);
        showFileHashes(c);
    });
    registrar.add(PLMCommand::VerifyFileByHash, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) {
        PLMMainWindowController &c = PLMMainWindowController::of(host);
        verifyFileByHash(c);
    });
    registrar.add(PLMCommand::JoinSplitFilesToTarget, T::ActivePane,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) {
                      PLMMainWindowController &c = PLMMainWindowController::of(host);
                      joinSplitFilesToTarget(c);
                  });
    registrar.add(PLMCommand::SplitFileToTarget, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) {
        PLMMainWindowController &c = PLMMainWindowController::of(host);
        splitFileToTarget(c);
    });
    // The command is named ShowTextDiff but runs showTextCompare; look for both names when
    // changing either.
    registrar.add(PLMCommand::ShowTextDiff, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) {
        PLMMainWindowController &c = PLMMainWindowController::of(host);
        showTextCompare(c);
    });
    // Registering a command and giving it a menu item are separate steps. Each of the eight
    // commands above is listed once below, so a new one needs an entry in both places to appear in
    // these menus.
    registrar.addMenuItems(PLMMenuBarMenu::Edit, 40, {PLMCommand::ShowFind});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 20, {PLMCommand::ShowFolderSync});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 60,
                           {PLMCommand::BatchRename, PLMCommand::ShowTextDiff, PLMCommand::ShowFileHashes,
                            PLMCommand::VerifyFileByHash, PLMCommand::SplitFileToTarget,
                            PLMCommand::JoinSplitFilesToTarget});
}
