// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/newitems/PLMMainWindowNewItems.h"
#include "platform/PLMParentURL.h"

#include "connections/PLMLocationCapabilities.h"
#include "core/PLMErrors.h"
#include "features/newitems/PLMNewConnectionFile.h"
#include "features/newitems/PLMNewItemSupport.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "jobs/newitems/PLMCollectIntoFolderJob.h"
#include "jobs/newitems/PLMNewItemFiles.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMSafeName.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "ui/PLMAlert.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

using PLMNewItemSupport::Created;
using PLMNewItemSupport::CreationDone;
using PLMNewItemSupport::folderText;
using PLMNewItemSupport::paneListsName;
using PLMNewItemSupport::runCreation;
using PLMNewItemSupport::runOffMainThread;
using PLMNewItemSupport::showCreated;

using Window = PLMWindowHostPointer;
using Pane = QPointer<PLMPane>;

// Creates folders, files and symbolic links and moves a selection into a new folder. The commands
// that need a name share one path: check the folder, ask in a sheet, then check the window again
// and start the work. The sheet returns before the user has answered, so its handlers reach window
// and pane through guarded pointers. What happens next depends on the kind of folder: a provider
// call, a worker or a staged file, each inside runCreation and reporting through its `done`
// callback. Moving a selection runs as a job instead. Local creation refused for lack of
// permission is tried again with administrator rights.
enum PLMNewItemErrorCode : qint64 {
    kNewFolderUnsupportedError = 1720,
    kNewFileUnsupportedError = 1721,
    kFileNotCreatedError = 1723,
    kFolderExistsError = 1724,
    kSelectLocalItemsError = 1725,
    kItemsNotInFolderError = 1726,
    kInvalidFolderNameError = 1727,
    kFolderNotCreatedError = 1728,
};

// The texts of one name sheet. `name` is filled in and selected, so typing replaces it;
// `placeholder` shows only once the field is empty.
struct NamePrompt {
    QString message;
    QString informativeText;
    QString confirmTitle;
    QString name;
    int width = 280;
    QString placeholder;
};

// A name sheet; `confirmed` gets the trimmed name, never an empty one.
void askForName(PLMWindowHost &window, const NamePrompt &prompt, std::function<void(QString)> confirmed)
{
    QMessageBox *alert = PLMAlert(prompt.message, prompt.informativeText);
    PLMConfigureAlertButtons(alert, {prompt.confirmTitle, QStringLiteral("Cancel")});
    // The alert is the parent, so it owns the field and deletes it.
    auto *field = new QLineEdit(prompt.name, alert);
    field->setObjectName(QStringLiteral("newItemNameField"));
    field->setFixedSize(prompt.width, 24);
    field->setPlaceholderText(prompt.placeholder);
    field->selectAll();
    PLMSetAlertAccessoryView(alert, field);
    // The field goes away with the alert, so the answer handler holds a guarded pointer and gives
    // up if the field is gone.
    const QPointer<QLineEdit> text(field);
    PLMBeginAlertSheet(alert, window.window(), [text, confirmed = std::move(confirmed)](PLMAlertAnswer response) {
        // Cancel, or any answer but the first button, ends the command without a message.
        if (response != PLMAlertAnswer::FirstButton || !text) {
            return;
        }
        // Trimming turns " notes " into "notes". A name of spaces alone becomes empty, and nothing
        // is created.
        const QString name = text->text().trimmed();
        if (!name.isEmpty()) {
            confirmed(name);
        }
    });
    // The alert focuses its first button when shown; the name is what one types.
    PLMFocusNameField(field);
}

// The archive URL of `name` inside the archive folder `folder`.
QUrl archiveChildURL(const QUrl &folder, const QString &name)
{
    const std::optional<QUrl> archive = PLMArchiveProvider::fileURLForArchiveURL(folder);
    // `folder` is not inside an archive; the caller gets an empty URL.
    if (!archive) {
        return {};
    }
    QString entry = PLMArchiveProvider::entryPathForArchiveURL(folder);
    // The path is cut back to its bare form so that exactly one slash joins it to the name. The
    // entry "docs/" and the name "a.txt" give "docs/a.txt"; at the archive's root the entry is
    // empty and the result is "a.txt", without a leading slash.
    while (entry.endsWith(u'/')) {
        entry.chop(1);
    }
    return PLMArchiveProvider::archiveURLForFileURL(*archive, entry.isEmpty() ? name : entry + u'/' + name);
}

// Works out the URL the new item will have; it does not look whether the item exists. `directory`
// makes no difference inside an archive, and the kind None gives an empty URL.
QUrl childURL(PLMNewItemFolderKind kind, const QUrl &folder, const QString &name, PLMItemIsDirectory directory)
{
    switch (kind) {
    case PLMNewItemFolderKind::Local:
        return PLMChildFileURL(folder, QFile::encodeName(name),
                               directory == PLMItemIsDirectory::Yes ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
    case PLMNewItemFolderKind::Archive:
        return archiveChildURL(folder, name);
    case PLMNewItemFolderKind::Connection:
        return PLMConnectionURLByAppendingName(folder, name, directory);
    case PLMNewItemFolderKind::Device:
        return PLMDeviceURLByAppendingName(folder, name, directory);
    case PLMNewItemFolderKind::None:
        break;
    }
    return {};
}

void createFolder(PLMWindowHost &window, const Pane &pane, const QUrl &folder, PLMNewItemFolderKind kind,
                  const QString &name)
{
    // The pane may have gone while the name sheet was open.
    if (!pane) {
        return;
    }
    // Asked of the pane's own list, so a name it already shows is turned down before the provider
    // is called.
    if (paneListsName(pane, name)) {
        window.showError(PLMError(kFolderExistsError, QStringLiteral("An item with that name already exists.")));
        return;
    }
    PLMProvider *provider = pane->providerForURL(folder);
    runCreation(window, pane, folder, QStringLiteral("New Folder"), [provider, folder, kind, name](CreationDone done) {
        provider->createDirectoryNamed(name, folder, [done, folder, kind, name](PLMOptionalError error) {
            // Built before the outcome is known, because the administrator attempt needs the same
            // URL as its target.
            const QUrl created = childURL(kind, folder, name, PLMItemIsDirectory::Yes);
            // Administrator rights apply to this machine's file system, so only a local folder
            // gets the second attempt; the other kinds pass their error on.
            if (error && kind == PLMNewItemFolderKind::Local && PLMPrivilegedFileOps::isPermissionError(error)) {
                PLMPrivilegedFileOps::createDirectoryAtURL(created, nullptr,
                                                           [done, created, name](PLMOptionalError elevated) {
                                                               done({created, elevated,
                                                                     QStringLiteral("Created %1 with administrator "
                                                                                    "privileges")
                                                                         .arg(name)});
                                                           });
                // `done` now belongs to the administrator callback. Going on from here would
                // report the same creation twice, the first time with the old error.
                return;
            }
            done({created, error, {}});
        });
    });
}

// The disk work runs on a worker and its outcome is judged in the second callback. The folder for
// runCreation is taken from `target`, so the two cannot disagree.
void createLocalFile(PLMWindowHost &window, const Pane &pane, const QUrl &target, const QString &name)
{
    // `existed` is kept apart from `error`, so that a name already taken gets its own message and
    // never reaches the administrator attempt.
    struct Outcome {
        bool existed = false;
        PLMOptionalError error;
    };
    runCreation(window, pane, PLMParentURL(target), QStringLiteral("New File"),
                [&window, target, name](CreationDone done) {
                    runOffMainThread(
                        window,
                        [target] {
                            // The pane's list may be out of date, so the disk is asked as well,
                            // right before the file is created.
                            if (PLMPathExists(PLMCleanLocalPathBytes(target))) {
                                return Outcome{true, {}};
                            }
                            return Outcome{false, PLMCreateEmptyFile(target).optionalError()};
                        },
                        [done, target, name](PLMWindowHost &, Outcome outcome) {
                            // Must come before the test of `error`, which is empty in this case
                            // and would pass for success.
                            if (outcome.existed) {
                                // The URL stays empty, since the item that was found is not one
                                // this command made.
                                done({{}, PLMNewItemFileExistsError(), {}});
                                return;
                            }
                            if (!outcome.error) {
                                done({target, {}, {}});
                                return;
                            }
                            // The first attempt left no file, so the same target is tried again.
                            // `done` is then called from the inner callback, hence the return
                            // after it.
                            if (PLMPrivilegedFileOps::isPermissionError(outcome.error)) {
                                PLMPrivilegedFileOps::createEmptyFileAtURL(
                                    target, nullptr, [done, target, name](PLMOptionalError elevated) {
                                        done({target, elevated,
                                              QStringLiteral("Created %1 with administrator "
                                                             "privileges")
                                                  .arg(name)});
                                    });
                                return;
                            }
                            done({{}, outcome.error, {}});
                        });
                });
}

// The archive takes the entry's name from the file, so the empty file is
// staged under its final name in a fresh folder of its own.
void createArchiveFile(PLMWindowHost &window, const Pane &pane, const QUrl &folder, const QString &name)
{
    // The worker builds the file and adds it to the archive; only the outcome comes back to the
    // callback that calls `done`.
    runCreation(window, pane, folder, QStringLiteral("New File"), [&window, folder, name](CreationDone done) {
        runOffMainThread(
            window,
            [folder, name]() -> PLMOptionalError {
                PLMResult<QUrl> staged = PLMStageNewFile(QStringLiteral("plm-empty-file-"), name, {});
                // Staging failed, so there is no staged URL to clean up by and the error goes
                // straight back.
                if (!staged) {
                    return staged.error();
                }
                // The outcome is stored first, so that the staging folder is removed after a
                // failed addition as well as after a good one.
                PLMOptionalError error
                    = PLMArchiveProvider::addFileURLs({*staged}, folder, false, false).optionalError();
                PLMRemoveStagingFolderOf(*staged);
                return error;
            },
            [done, folder, name](PLMWindowHost &, PLMOptionalError error) {
                // The entry's URL is derived from the folder and the name, and it is passed on
                // together with any error.
                done({archiveChildURL(folder, name), error, QStringLiteral("Created %1").arg(name)});
            });
    });
}

void createDeviceFile(PLMWindowHost &window, const Pane &pane, const QUrl &folder, const QString &name)
{
    // The window's own device provider: the one its device transfers use.
    PLMDeviceProvider &device = window.service<PLMWindowTransfersService>()->deviceProvider();
    runCreation(window, pane, folder, QStringLiteral("New File"), [&device, folder, name](CreationDone done) {
        // The provider's error is handed on unchanged; a device has no administrator attempt as a
        // local folder does.
        device.createFileNamed(name, folder, [done, folder, name](PLMOptionalError error) {
            done({PLMDeviceURLByAppendingName(folder, name, PLMItemIsDirectory::No), error,
                  QStringLiteral("Created %1").arg(name)});
        });
    });
}

void createFile(PLMWindowHost &window, const Pane &pane, const QUrl &folder, PLMNewItemFolderKind kind,
                const QString &name)
{
    // As in createFolder, the pane may be gone by the time the name is confirmed.
    if (!pane) {
        return;
    }
    if (paneListsName(pane, name)) {
        window.showError(PLMNewItemFileExistsError());
        return;
    }
    // Each case starts one creation and returns at once; the result arrives later through `done`.
    switch (kind) {
    case PLMNewItemFolderKind::Local:
        // The name becomes part of a path, so it is tested before the target URL is built from it.
        if (!PLMIsSafeFileName(name)) {
            window.showError(PLMNewItemInvalidNameError(name));
            return;
        }
        createLocalFile(window, pane, childURL(kind, folder, name, PLMItemIsDirectory::No), name);
        return;
    case PLMNewItemFolderKind::Archive:
        createArchiveFile(window, pane, folder, name);
        return;
    case PLMNewItemFolderKind::Device:
        createDeviceFile(window, pane, folder, name);
        return;
    case PLMNewItemFolderKind::Connection:
        // Tested before runCreation, so a refused name shows its error and no creation begins.
        if (!PLMIsSafeFileName(name)) {
            window.showError(PLMNewItemInvalidNameError(name));
            return;
        }
        runCreation(window, pane, folder, QStringLiteral("New File"), [&window, folder, name](CreationDone done) {
            // This helper reports the URL of the file it made, so that one is passed on instead of
            // one put together here.
            PLMCreateConnectionFile(window, folder, name, {}, QStringLiteral("plm-empty-file-"),
                                    [done, name](PLMWindowHost &, const QUrl &created, PLMOptionalError error) {
                                        done({created, error, QStringLiteral("Created %1").arg(name)});
                                    });
        });
        return;
    // newFile turns this kind away before it asks for a name, so there is nothing left to do.
    case PLMNewItemFolderKind::None:
        return;
    }
}

// Completes "item": 1 gives "item", while 0 and 2 give "items".
QString pluralSuffix(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

void collectIntoNewFolder(PLMWindowHost &window, const Pane &pane, const QList<QUrl> &sources, const QUrl &folder,
                          const QString &name)
{
    // The name has to be a single path component. "." and ".." stand for folders that exist
    // already, a slash would lead into another folder, and a zero character ends a path in system
    // calls.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') || name.contains(QChar(0))) {
        window.showError(
            PLMError(kInvalidFolderNameError, QStringLiteral("Enter a valid folder name without slashes.")));
        return;
    }
    // The name is turned into file system bytes here, and the job receives the finished URL
    // together with the readable name.
    const QUrl created = PLMChildFileURL(folder, QFile::encodeName(name), PLMLocalURLKind::Folder);
    auto *job = new PLMCollectIntoFolderJob(sources, created, name);
    // Added before the start, so that the job already knows the folders on show in this pane when
    // it ends.
    job->addChangedFolders(PLMFoldersShownBy({pane.data()}));
    window.jobs().start(job, PLMCollectIntoFolderJob::runningTitle(), job->description());
    const Window guard(window);
    QObject::connect(job, &PLMJob::finished, window.hostObject(),
                     [guard, job, pane, sources, created, name](const PLMOptionalError &error, const QString &, bool) {
                         // A job can outlast its window, and everything below needs the window.
                         if (!guard) {
                             return;
                         }
                         if (!error) {
                             // The job's own record of the moves goes to the history along with
                             // the sources, because the items are no longer where the sources say.
                             guard->service<PLMFileHistoryService>()->fileHistory().registerCompletedLocalPasteSources(
                                 sources, job->moved(), true);
                             // The job's end told the panes of the folder and the
                             // sources' folders.
                             showCreated(pane, created);
                             // The count goes in first, then the suffix and the name in one call.
                             // That call fills both places in a single pass, so a folder name that
                             // itself contains "%3" is left as it is. Three items and "Docs" give
                             // "Moved 3 items into Docs".
                             guard->setStatusMessage(QStringLiteral("Moved %1 item%2 into %3")
                                                         .arg(sources.size())
                                                         .arg(pluralSuffix(sources.size()), name));
                             return;
                         }
                         // Some failures leave the file history unusable, and the error says so
                         // with this key. Without the key the value reads as false and the history
                         // stays.
                         if (error->userInfo().value(QLatin1String(PLMFileHistoryInvalidatedKey)).toBool()) {
                             guard->service<PLMFileHistoryService>()->fileHistory().invalidate();
                         }
                         guard->showError(*error);
                     });
}

// Gives paths a common form for comparing: "/data/docs/" and "/data/docs" both become
// "/data/docs". It works on the text alone and does not resolve links.
QString cleanFolderPath(const QUrl &url)
{
    return QDir::cleanPath(PLMCleanLocalPath(url));
}

} // namespace

void PLMFocusNameField(QLineEdit *field)
{
    // A timer of zero runs at the next turn of the event loop, after the alert has been shown and
    // has set its own focus. The field is the timer's context, so nothing runs if it is deleted
    // before then.
    QTimer::singleShot(0, field, [field] {
        field->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void PLMMainWindowNewItems::makeSymlink(PLMWindowHost &window)
{
    const PLMWindowTargetsService *targets = window.service<PLMWindowTargetsService>();
    // Tested before the sources are read: these items have a refusal of their own.
    if (targets->fileActionUsesApplicationsResource()) {
        window.service<PLMWindowTransfersService>()->rejectApplicationCatalogTransferForAction(
            QStringLiteral("Symlink"));
        return;
    }
    const QList<QUrl> sources = targets->fileActionURLs();
    // A folder named by the action wins; only without one does the active pane's folder receive
    // the links.
    QUrl folder = targets->fileActionDestinationOverride();
    if (folder.isEmpty()) {
        folder = window.activePane()->currentURL();
    }
    // Links can be made only in a local folder. Without one, or without sources, the command ends
    // silently.
    if (sources.isEmpty() || !folder.isLocalFile()) {
        return;
    }
    // The folder may be on show in a pane other than the active one, and the new links should
    // appear there.
    const Pane pane(targets->paneDisplayingDirectoryURL(folder, window.activePane()));
    // The links made before a failure are flashed too; the first is
    // selected only when all were made.
    runCreation(window, pane, folder, QStringLiteral("Symlink"), [&window, sources, folder, pane](CreationDone done) {
        // One run can return both links and an error, because it may fail after some of them were
        // made.
        runOffMainThread(
            window, [sources, folder] { return PLMMakeSymlinks(sources, folder); },
            [done, pane](PLMWindowHost &, PLMSymlinkRun run) {
                if (pane) {
                    pane->reloadTriggers().flashURLs(run.created);
                }
                // The list is empty if the first link already failed; value(0) then gives an empty
                // URL, where first() needs an element.
                done({run.created.value(0), run.error, {}, PLMFoldersOfURLs(run.created), false});
            });
    });
}

void PLMMainWindowNewItems::newFolder(PLMWindowHost &window)
{
    const Pane pane(window.activePane());
    // Folder and kind are fixed before the sheet opens, so the new folder goes where the sheet
    // said even if the pane has moved on by then.
    const QUrl folder = pane->currentURL();
    const PLMNewItemFolderKind kind = PLMNewItemFolderKindForURL(folder);
    // Refused before the sheet, so nobody types a name for a folder that cannot take the item.
    if (kind == PLMNewItemFolderKind::None) {
        window.showError(PLMError(kNewFolderUnsupportedError,
                                  QStringLiteral("New folders can be created only in normal folders, writable "
                                                 "archives, supported remote resources, and supported devices.")));
        return;
    }
    const Window guard(window);
    askForName(window,
               {QStringLiteral("New folder"),
                folderText(folder),
                QStringLiteral("Create"),
                QStringLiteral("New Folder"),
                280,
                {}},
               [guard, pane, folder, kind](const QString &name) {
                   // The answer may come after the window has closed; the guard is then null and
                   // nothing is created.
                   if (guard) {
                       createFolder(*guard, pane, folder, kind, name);
                   }
               });
}

// Takes the same course as newFolder, with a file name as the suggestion. createFile then tests
// the name where the kind of folder calls for it.
void PLMMainWindowNewItems::newFile(PLMWindowHost &window)
{
    const Pane pane(window.activePane());
    const QUrl folder = pane->currentURL();
    const PLMNewItemFolderKind kind = PLMNewItemFolderKindForURL(folder);
    if (kind == PLMNewItemFolderKind::None) {
        window.showError(PLMError(kNewFileUnsupportedError,
                                  QStringLiteral("New files can be created only in normal folders, writable "
                                                 "archives, supported remote resources, and supported devices.")));
        return;
    }
    const Window guard(window);
    askForName(window,
               {QStringLiteral("New file"),
                folderText(folder),
                QStringLiteral("Create"),
                QStringLiteral("new-file.txt"),
                300,
                {}},
               [guard, pane, folder, kind](const QString &name) {
                   if (guard) {
                       createFile(*guard, pane, folder, kind, name);
                   }
               });
}

void PLMMainWindowNewItems::newFolderWithSelection(PLMWindowHost &window)
{
    const Pane pane(window.activePane());
    // The selection is copied before the sheet opens, so a later change of selection does not
    // alter what is moved.
    const QList<QUrl> sources = pane->selectedURLs();
    const QUrl folder = pane->currentURL();
    if (!folder.isLocalFile() || sources.isEmpty() || pane->isFlattened()) {
        window.showError(PLMError(kSelectLocalItemsError,
                                  QStringLiteral("Select local items in a normal folder to place them in a new "
                                                 "folder.")));
        return;
    }
    const QString shown = cleanFolderPath(folder);
    // Each item's parent must be the shown folder itself. With "/data/docs" on show,
    // "/data/docs/a.txt" passes, while "/data/docs/sub/b.txt" has the parent "/data/docs/sub" and
    // stops the whole command. An empty list would pass this test, but it was turned away above.
    const bool inside = std::all_of(sources.begin(), sources.end(), [&shown](const QUrl &url) {
        return url.isLocalFile() && cleanFolderPath(PLMParentURL(url)) == shown;
    });
    if (!inside) {
        window.showError(PLMError(kItemsNotInFolderError,
                                  QStringLiteral("New Folder with Selection works with items directly inside the "
                                                 "current local folder.")));
        return;
    }
    const Window guard(window);
    askForName(window,
               {QStringLiteral("New Folder with Selection"),
                QStringLiteral("Move %1 selected item%2 into a new folder.")
                    .arg(sources.size())
                    .arg(pluralSuffix(sources.size())),
                QStringLiteral("Create and Move"), QStringLiteral("New Folder"), 320, QStringLiteral("Folder name")},
               [guard, pane, sources, folder](const QString &name) {
                   if (guard) {
                       collectIntoNewFolder(*guard, pane, sources, folder, name);
                   }
               });
}

namespace {

// Shared by the commands that create one item in the shown folder. It judges from the state passed
// in, and the two optional parts of the result stay unset.
PLMMenuItemValidation newItemRule(const PLMMenuWindowState &state, const QVariant &)
{
    return {PLMCapabilitiesForURL(state.active.currentURL).writable && !state.active.isFlattened, std::nullopt,
            std::nullopt};
}

// Mirrors the tests in newFolderWithSelection, so that the item is offered only where the command
// has something to move; the command still checks for itself.
PLMMenuItemValidation newFolderWithSelectionRule(const PLMMenuWindowState &state, const QVariant &)
{
    const PLMMenuPaneState &active = state.active;
    return {active.currentURL.isLocalFile() && !active.isTrash && !active.isFlattened
                && PLMMenuRules::selectionIsInShownFolder(active),
            std::nullopt, std::nullopt};
}

} // namespace

void PLMMainWindowNewItems::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    registrar.add(
        PLMCommand::NewFolder, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { newFolder(host); }, &newItemRule);
    registrar.add(
        PLMCommand::NewFile, T::ActivePane, [](PLMWindowHost &host, const PLMCommandInvocation &) { newFile(host); },
        &newItemRule);
    registrar.add(
        PLMCommand::NewFolderWithSelection, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { newFolderWithSelection(host); },
        &newFolderWithSelectionRule);
    // The chosen template travels as text in the invocation's value, so one command serves every
    // template in the menu.
    registrar.add(
        PLMCommand::NewFileFromTemplate, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &invocation) {
            newFileFromTemplate(host, invocation.value.toString());
        },
        &newItemRule);
    // Enabled by the selection and not by newItemRule, because the links may go to a folder other
    // than the one on show; makeSymlink checks that folder itself.
    registrar.add(
        PLMCommand::MakeSymlink, T::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { makeSymlink(host); },
        &PLMMenuRules::enabledWithSelection);
    // NewFileFromTemplate is missing from this list because its entries come through the menu run
    // added below.
    registrar.addMenuItems(
        PLMMenuBarMenu::Files, 30,
        {kPLMMenuSeparator, PLMCommand::NewFolder, PLMCommand::NewFolderWithSelection, PLMCommand::NewFile});
    // The menu bar fills it from the template store.
    registrar.addMenuRun({PLMMenuBarMenu::Files, 40, "New from Template", "doc.badge.gearshape doc.on.doc", {}});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 90, {PLMCommand::MakeSymlink});
}
