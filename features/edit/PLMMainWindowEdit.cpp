// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/edit/PLMMainWindowEdit.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMStoredApplicationOpening.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMInternalEditorWindowController.h"

#include <QFile>
#include <QMessageBox>

namespace {

const QString kEditing = QStringLiteral("Editing");

// A staged copy that becomes a session, and where it moved.
struct Move {
    QUrl remoteURL;
    QUrl stagedURL;
    QString remoteSignature;
    int index = 0;
};

} // namespace

PLMMainWindowEdit::PLMMainWindowEdit(PLMWindowHost &window, PLMRemoteEditRegistry *registry, QObject *parent)
    : QObject(parent), m_window(window), m_registry(registry ? registry : &PLMRemoteEditRegistry::shared())
{
    m_registry->attachHost(this);
}

PLMMainWindowEdit::~PLMMainWindowEdit()
{
    m_lifetime.end();
    m_registry->detachHost(this);
}

void PLMMainWindowEdit::takeRemoteSignatures(const QList<QUrl> &urls,
                                             std::function<void(QHash<QString, QString>)> completion)
{
    struct Taking {
        QHash<QString, QString> signatures;
        int waiting = 1;
        std::function<void(QHash<QString, QString>)> completion;
    };
    auto taking = std::make_shared<Taking>();
    taking->completion = std::move(completion);
    const auto oneDone = [taking] {
        if (--taking->waiting == 0) {
            taking->completion(std::move(taking->signatures));
        }
    };
    for (const QUrl &url : urls) {
        if (!PLMIsConnectionURL(url)) {
            continue;
        }
        ++taking->waiting;
        m_registry->remoteSignature(url, [taking, oneDone, url](QString signature, PLMOptionalError error) {
            taking->signatures.insert(url.toString(QUrl::FullyEncoded),
                                      PLMRemoteEditRegistry::signatureAtDownload(signature, error));
            oneDone();
        });
    }
    oneDone();
}

void PLMMainWindowEdit::edit()
{
    PLMPane *pane = m_window.activePane();
    if (!pane) {
        return;
    }
    if (pane->isApplicationsResource()) {
        m_window.handleCommand(PLMCommand::GoToApplicationFolder);
        return;
    }
    QList<QUrl> urls = pane->selectedURLs();
    if (urls.isEmpty()) {
        return;
    }
    // An edit restored from an earlier run goes on with its own copy: its
    // pending save is decided now, asking what it must.
    QList<QUrl> resumed;
    for (qsizetype i = urls.size() - 1; i >= 0; --i) {
        if (const PLMRemoteEditRegistry::SessionRef session = m_registry->awaitingSessionForRemoteURL(urls.at(i))) {
            resumed.prepend(session->localURL);
            m_registry->resume(session, this);
            urls.removeAt(i);
        }
    }
    if (!resumed.isEmpty()) {
        editResolvedURLs(resumed);
    }
    if (urls.isEmpty()) {
        return;
    }
    // The signature of what is downloaded: asked of the server before the
    // download, so that a change made after it is seen at the upload.
    takeRemoteSignatures(urls, m_lifetime.guard([this, urls](QHash<QString, QString> signatures) {
        PLMWindowStagingService *staging = m_window.service<PLMWindowStagingService>();
        staging->chain().resolveVirtualURLsToTemporaryFiles(
            urls, QStringLiteral("edit"),
            m_lifetime.guard([this, staging, urls, signatures](QList<QUrl> staged, PLMOptionalError error) {
                if (error) {
                    m_window.showError(*error);
                    return;
                }
                if (staged.isEmpty()) {
                    return;
                }
                staging->confirmOpeningStagedURLs(
                    staged, [this, urls, staged, signatures] { startSessions(urls, staged, signatures); });
            }));
    }));
}

void PLMMainWindowEdit::startSessions(const QList<QUrl> &selected, const QList<QUrl> &staged,
                                      const QHash<QString, QString> &signatures)
{
    QList<Move> moves;
    for (qsizetype i = 0; i < std::min(selected.size(), staged.size()); ++i) {
        const QUrl &remote = selected.at(i);
        if (!staged.at(i).isLocalFile()) {
            continue;
        }
        if (PLMIsConnectionURL(remote)) {
            moves.append({remote, staged.at(i), signatures.value(remote.toString(QUrl::FullyEncoded)), int(i)});
        } else if (PLMIsArchiveEntryURL(remote)) {
            moves.append({remote, staged.at(i), QString(), int(i)});
        }
    }
    if (moves.isEmpty()) {
        editResolvedURLs(staged);
        return;
    }
    // The staging root is emptied at every start; pending edits must outlive
    // that, so their copies move to folders of their own. Off the GUI
    // thread: it may copy across file systems.
    auto moved = m_lifetime.guard([this, staged, moves](QList<PLMResult<QUrl>> results) {
        QList<QUrl> open = staged;
        QList<QUrl> stagedCopies;
        QString watching;
        for (qsizetype i = 0; i < moves.size(); ++i) {
            const Move &move = moves.at(i);
            const PLMResult<QUrl> &result = results.at(i);
            if (!result) {
                showRemoteEditError(result.error());
                continue;
            }
            open[move.index] = *result;
            stagedCopies.append(move.stagedURL);
            m_registry->startSession(move.remoteURL, *result, move.remoteSignature, this);
            if (m_registry->sessionForLocalPath(QFile::decodeName(PLMCleanLocalPathBytes(*result)))) {
                watching = PLMRemoteEditRegistry::watchingMessage(*result);
            }
        }
        PLMCleanupManagedTemporaryURLs(stagedCopies);
        editResolvedURLs(open, watching);
    });
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.edit-copies"))
        ->async([moves, moved = std::move(moved)]() mutable {
            QList<PLMResult<QUrl>> results;
            for (const Move &move : moves) {
                results.append(PLMRemoteEditRegistry::moveIntoEditCopies(move.stagedURL));
            }
            PLMDispatch::async([moved = std::move(moved), results]() mutable { moved(results); });
        });
}

void PLMMainWindowEdit::editResolvedURLs(const QList<QUrl> &urls)
{
    editResolvedURLs(urls, QString());
}

void PLMMainWindowEdit::editResolvedURLs(const QList<QUrl> &urls, const QString &watching)
{
    if (urls.isEmpty()) {
        return;
    }
    const auto showWatching = [this, watching] {
        if (!watching.isEmpty()) {
            showRemoteEditStatus(watching);
        }
    };
    // One editor per file; a remote file's copy is watched, so a save
    // uploads it.
    const auto internal = [this, urls, showWatching] {
        for (const QUrl &url : urls) {
            m_window.keepUtilityWindow(new PLMInternalEditorWindowController(url));
        }
        showWatching();
    };
    const QString editor = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingEditFilesWith));
    if (!PLMAppCatalog::namesEditorApplication(editor)) {
        internal();
        return;
    }
    // An editor that resolves to nothing (no desktop default for text, a
    // program that is gone) leaves the files to the internal editor, never
    // to an alert.
    PLMOpenURLsWithStoredApplication(m_window, urls, editor, &PLMAppCatalog::editorApplicationForStoredValue, kEditing,
                                     m_lifetime.guard(showWatching), m_lifetime.guard(internal));
}

// ---- The sessions' window

void PLMMainWindowEdit::showRemoteEditStatus(const QString &message)
{
    // Queued behind the task updates that came before it, so that a finished
    // upload's task title does not cover its message.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this, message] { m_window.setStatusMessage(message); });
}

void PLMMainWindowEdit::showRemoteEditError(const PLMErrorValue &error)
{
    m_window.showError(error);
}

void PLMMainWindowEdit::confirmRemoteEditConflict(const QString &remoteName, const QString &unchecked,
                                                  std::function<void(bool)> answer)
{
    const QString name = remoteName.isEmpty() ? QStringLiteral("The remote file") : remoteName;
    // A check that could not be made is not reported as a change.
    QMessageBox *alert = unchecked.isEmpty()
        ? PLMAlert(QStringLiteral("Remote file changed"),
                   QStringLiteral("%1 changed on the remote resource after you opened the temporary edit copy. "
                                  "Upload local edits anyway?")
                       .arg(name))
        : PLMAlert(QStringLiteral("Remote file not checked"),
                   QStringLiteral("Whether %1 changed on the remote resource could not be checked: %2 Upload local "
                                  "edits anyway?")
                       .arg(name, unchecked));
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Upload Anyway"), QStringLiteral("Keep Pending")});
    PLMBeginAlertSheet(alert, m_window.window(),
                       [answer](PLMAlertAnswer choice) { answer(choice == PLMAlertAnswer::FirstButton); });
}

void PLMMainWindowEdit::showRemoteEditUpload(PLMJob *job, const QString &title)
{
    m_window.jobs().startWithProgressWindow(job, title, title, title, 0);
}

void PLMMainWindowEdit::followRemoteEditJob(PLMJob *job)
{
    m_window.jobs().follow(job);
}

// ---- The feature

PLMMainWindowEdit *PLMMainWindowEdit::of(PLMWindowHost &window)
{
    return window.hostObject()->findChild<PLMMainWindowEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

void PLMMainWindowEdit::attach(PLMWindowHost &window)
{
    auto *edit = new PLMMainWindowEdit(window, nullptr, window.hostObject());
    window.offerService<PLMEditingService>(*edit);
    // The sessions of earlier runs, once per process.
    edit->registry().restoreOnce(edit);
}

void PLMMainWindowEdit::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(
        PLMCommand::Edit, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowEdit *edit = of(host)) {
                edit->edit();
            }
        },
        &PLMMenuRules::enabledWithSelection);
    // Between the viewing feature's View and Quick Look in the Files menu.
    registrar.addMenuItems(PLMMenuBarMenu::Files, 11, {PLMCommand::Edit});
}
