// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMMainWindowFileTools.h"

#include "features/filetools/PLMBatchRenameWindowController.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/filetools/PLMFileJoinWindowController.h"
#include "features/filetools/PLMFileSplitWindowController.h"
#include "features/filetools/PLMFileToolChecks.h"
#include "features/filetools/PLMHashVerificationWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMToolWindowLaunching.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"

#include <QObject>
#include <QPointer>

namespace {

using Items = QList<PLMLaunchItem>;

// Opens the file tools' windows from the menu commands and from a service offered to the rest of
// the window. A command gathers URLs from the panes, and a PLMChoose function gives either a
// refusal to show or the items for a new controller. That controller gets its job runner, and for
// rename, split and join a completion handler, before keepUtilityWindow receives it. The menu
// rules enable commands from pane state alone, so the choice at launch still has to be able to
// refuse.
QList<QUrl> selectedURLs(PLMPane *pane)
{
    return pane ? pane->selectedURLs() : QList<QUrl>();
}

// Without a target pane this is an empty URL, not a missing one. Split and join append it to the
// selection and count on that last place being filled.
QUrl targetFolderURL(PLMWindowHost &host)
{
    PLMPane *target = host.targetPane();
    return target ? target->currentURL() : QUrl();
}

// A tool window's completion runs while the window lives.
template<typename Completion>
auto whileWindowLives(PLMWindowHost &host, Completion completion)
{
    // The QPointer turns null when the host object is destroyed, and the plain host pointer is
    // used after that check alone, which holds as long as the two live equally long. The
    // completion is copied in, so it must own what it needs: the command that opened the window
    // has long returned when it runs.
    return [weak = QPointer<QObject>(host.hostObject()), host = &host, completion](const QList<QUrl> &urls) {
        if (weak) {
            completion(*host, urls);
        }
    };
}

// A file tool's completion: the made items flash (their folders list again
// through the end of the tool's job).
void flashFileToolResults(PLMWindowHost &host, const QList<QUrl> &made)
{
    PLMFlashCreatedURLsInPanes(made, {host.leftPane(), host.rightPane()});
}

// The file tools' windows for the rest of the window, one per window.
class FileToolsService final : public QObject, public PLMFileToolsService
{
public:
    // Being a child of the host object, the service is deleted with it, which also bounds the use
    // of the m_host reference.
    explicit FileToolsService(PLMWindowHost &host) : QObject(host.hostObject()), m_host(host) { }

    // Takes the files as given, without the PLMChooseFileHashes step of the menu command, so there
    // is no refusal to show here.
    void showFileHashes(const QList<QUrl> &files, std::function<void()> closed) override
    {
        auto *hashes = new PLMFileHashWindowController(files);
        hashes->setJobRunner(PLMToolJobStarter(m_host, false));
        // Calling an empty std::function throws, so it is connected only when set. windowClosed
        // comes once per close: a window shown again and closed again calls `closed` again.
        if (closed) {
            QObject::connect(hashes, &PLMFileToolWindowController::windowClosed, hashes, std::move(closed));
        }
        m_host.keepUtilityWindow(hashes);
    }

private:
    PLMWindowHost &m_host;
};

} // namespace

void PLMBatchRename(PLMWindowHost &host)
{
    const PLMWindowTargetsService *targets = host.service<PLMWindowTargetsService>();
    // The service's file action URLs win where a host offers it; the active pane's selection is
    // the fallback. The choice is made at once, without the PLMReadLaunchItems step that the other
    // commands take.
    const PLMLaunchChoice choice
        = PLMChooseBatchRename(targets ? targets->fileActionURLs() : selectedURLs(host.activePane()));
    if (choice.refusal) {
        host.showError(*choice.refusal);
        return;
    }
    auto *rename = new PLMBatchRenameWindowController(choice.items);
    rename->setJobRunner(PLMToolJobStarter(host, true));
    rename->setCompletionHandler(
        whileWindowLives(host, [sources = choice.items](PLMWindowHost &window, const QList<QUrl> &renamed) {
            // Ctrl+Z puts the old names back; shelf items keep their place.
            if (PLMFileActionService *actions = window.service<PLMFileActionService>()) {
                actions->recordBatchRename(sources, renamed);
            }
            flashFileToolResults(window, renamed);
            window.setStatusMessage(
                QStringLiteral("Renamed %1 item%2").arg(renamed.size()).arg(PLMFileToolPluralSuffix(renamed.size())));
        }));
    host.keepUtilityWindow(rename);
}

void PLMShowFileHashes(PLMWindowHost &host)
{
    // The callback captures nothing and works on the window it is handed, so it does not depend on
    // this function's `host` reference still being valid when the items arrive.
    PLMReadLaunchItems(host, selectedURLs(host.activePane()), [](PLMWindowHost &window, const Items &items) {
        const PLMLaunchChoice choice = PLMChooseFileHashes(items);
        if (choice.refusal) {
            window.showError(*choice.refusal);
            return;
        }
        auto *hashes = new PLMFileHashWindowController(choice.items);
        // Set straight after construction, before the event loop runs again: setJobRunner relies
        // on that to hand over a job the constructor may have started.
        hashes->setJobRunner(PLMToolJobStarter(window, false));
        window.keepUtilityWindow(hashes);
    });
}

void PLMVerifyFileByHash(PLMWindowHost &host)
{
    PLMReadLaunchItems(host, selectedURLs(host.activePane()), [](PLMWindowHost &window, const Items &items) {
        const PLMLaunchChoice choice = PLMChooseHashVerification(items);
        if (choice.refusal) {
            window.showError(*choice.refusal);
            return;
        }
        // value(0) gives an empty URL for an empty list, where first() would be undefined. The
        // menu rule asks for exactly one file, and the window takes one.
        auto *verify = new PLMHashVerificationWindowController(choice.items.value(0));
        verify->setJobRunner(PLMToolJobStarter(window, false));
        window.keepUtilityWindow(verify);
    });
}

void PLMSplitFileToTarget(PLMWindowHost &host)
{
    // The target folder travels as the last entry, so it is read together with the selection, and
    // the callback takes the two apart again. One selected file gives two items: mid(0, 1) is the
    // file and last() the folder. With nothing selected, mid(0, 0) is empty and last() still
    // exists. This needs the items to come back in the same number and order as the URLs.
    PLMReadLaunchItems(
        host, selectedURLs(host.activePane()) << targetFolderURL(host), [](PLMWindowHost &window, const Items &items) {
            const PLMLaunchChoice choice = PLMChooseSplit(items.mid(0, items.size() - 1), items.last());
            if (choice.refusal) {
                window.showError(*choice.refusal);
                return;
            }
            auto *split = new PLMFileSplitWindowController(choice.items.value(0), choice.target);
            split->setJobRunner(PLMToolJobStarter(window, true));
            split->setCompletionHandler(whileWindowLives(window, [](PLMWindowHost &w, const QList<QUrl> &parts) {
                flashFileToolResults(w, parts);
                w.setStatusMessage(QStringLiteral("Created %1 split parts").arg(parts.size()));
            }));
            window.keepUtilityWindow(split);
        });
}

void PLMJoinSplitFilesToTarget(PLMWindowHost &host)
{
    PLMReadLaunchItems(
        host, selectedURLs(host.activePane()) << targetFolderURL(host), [](PLMWindowHost &window, const Items &items) {
            // The target is again the last entry: three selected parts give four items, of which
            // mid(0, 3) are the parts. Unlike split, the whole chosen list goes to the window.
            const PLMLaunchChoice choice = PLMChooseJoin(items.mid(0, items.size() - 1), items.last());
            if (choice.refusal) {
                window.showError(*choice.refusal);
                return;
            }
            auto *join = new PLMFileJoinWindowController(choice.items, choice.target);
            join->setJobRunner(PLMToolJobStarter(window, true));
            join->setCompletionHandler(whileWindowLives(window, [](PLMWindowHost &w, const QList<QUrl> &joined) {
                flashFileToolResults(w, joined);
                w.setStatusMessage(QStringLiteral("Joined split files"));
            }));
            window.keepUtilityWindow(join);
        });
}

namespace {

using namespace PLMMenuRules;

// The rules here decide nothing but whether an item is enabled; the other two fields stay unset.
PLMMenuItemValidation enabled(bool on)
{
    return {on, std::nullopt, std::nullopt};
}

// Looks at the selected URLs and not at selectedFileCount as the rules below do, and needs the
// whole selection to be local.
PLMMenuItemValidation batchRenameRule(const PLMMenuWindowState &state, const QVariant &)
{
    const PLMMenuPaneState &active = state.active;
    return enabled(!active.isProcessViewer && hasSelectedURLs(active) && selectionIsLocalOnly(active));
}

PLMMenuItemValidation fileHashesRule(const PLMMenuWindowState &state, const QVariant &)
{
    return enabled(state.active.selectedFileCount >= 1);
}

PLMMenuItemValidation verifyRule(const PLMMenuWindowState &state, const QVariant &)
{
    return enabled(state.active.selectedFileCount == 1);
}

// The target pane counts too, since the parts are made in its folder. Exactly one file, because
// the command passes on just the first chosen item.
PLMMenuItemValidation splitRule(const PLMMenuWindowState &state, const QVariant &)
{
    return enabled(showsLocalFolder(state.target) && state.active.selectedFileCount == 1);
}

// With a local target folder, one part name in the selection is enough, so a mixed selection can
// reach PLMChooseJoin, which then has to accept or refuse it.
PLMMenuItemValidation joinRule(const PLMMenuWindowState &state, const QVariant &)
{
    return enabled(showsLocalFolder(state.target) && state.active.selectedFileCount >= 1
                   && state.active.anySelectedPartName);
}

} // namespace

void PLMRegisterFileToolsCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    using I = PLMCommandInvocation;
    // Each command is registered with the function that launches it and the rule that enables its
    // menu item. The lambdas drop the invocation, as the launch functions need the host alone.
    registrar.add(
        PLMCommand::BatchRename, T::ActivePane, [](PLMWindowHost &host, const I &) { PLMBatchRename(host); },
        &batchRenameRule);
    registrar.add(
        PLMCommand::ShowFileHashes, T::ActivePane, [](PLMWindowHost &host, const I &) { PLMShowFileHashes(host); },
        &fileHashesRule);
    registrar.add(
        PLMCommand::VerifyFileByHash, T::ActivePane, [](PLMWindowHost &host, const I &) { PLMVerifyFileByHash(host); },
        &verifyRule);
    registrar.add(
        PLMCommand::JoinSplitFilesToTarget, T::ActivePane,
        [](PLMWindowHost &host, const I &) { PLMJoinSplitFilesToTarget(host); }, &joinRule);
    registrar.add(
        PLMCommand::SplitFileToTarget, T::ActivePane,
        [](PLMWindowHost &host, const I &) { PLMSplitFileToTarget(host); }, &splitRule);
    // Compare Text Files stands between Batch Rename and the others (61).
    registrar.addMenuItems(PLMMenuBarMenu::Files, 60, {PLMCommand::BatchRename});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 62,
                           {PLMCommand::ShowFileHashes, PLMCommand::VerifyFileByHash, PLMCommand::SplitFileToTarget,
                            PLMCommand::JoinSplitFilesToTarget});
}

void PLMAttachFileTools(PLMWindowHost &host)
{
    // The bare `new` has an owner: the constructor makes the service a child of the host object.
    // offerService gets a reference to it.
    host.offerService<PLMFileToolsService>(*new FileToolsService(host));
}
