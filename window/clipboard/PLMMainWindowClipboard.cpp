// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/clipboard/PLMMainWindowClipboard.h"
#include "platform/PLMParentURL.h"

#include "connections/PLMConnectionProvider.h"
#include "core/PLMErrors.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "pane/PLMPane.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/status/PLMPaneStatus.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMProvider.h"
#include "window/PLMMainWindowController.h"
#include "window/clipboard/PLMClipboardPaste.h"
#include "window/history/PLMFileOperationHelpers.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMMainWindowCopyMove.h"
#include "window/transfers/PLMMainWindowVirtualTransfers.h"
#include "window/transfers/PLMPaneTransferTarget.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

using Transfer = PLMClipboardWriter::Transfer;

// Puts the active pane's selection on the clipboard and pastes clipboard files into the active
// pane's folder. Copy and cut both end in writeClipboard, after staging when an item is not a
// local file; paste takes one of three routes: archive, device or local folder. Slow work runs on
// a worker queue, and its callbacks check a QPointer, because this object may be gone by then. A
// cut leaves shared state behind: a clipboard change count, marks in both panes and a timer that
// watches for the clipboard moving on. clearCutClipboardVisualState resets these together.
constexpr qint64 kPasteTargetUnsupportedError = 1730;
constexpr qint64 kPasteFlattenedError = 1731;

// Cleaning the path lets two spellings of one folder compare equal, such as "/a/b/" and "/a/b". A
// URL that is not a local file gives an empty string.
QString folderPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

PLMMainWindowClipboard::PLMMainWindowClipboard(PLMMainWindowController &window, QObject *parent)
    : QObject(parent), m_window(window)
{
}

void PLMMainWindowClipboard::copyToClipboard()
{
    copySelectionToClipboard(Transfer::Copy);
}

void PLMMainWindowClipboard::cutToClipboard()
{
    copySelectionToClipboard(Transfer::Cut);
}

// An empty selection returns before anything is written, so an earlier copy or cut stays on the
// clipboard. The applications pane is turned away before its selection is read.
void PLMMainWindowClipboard::copySelectionToClipboard(Transfer transfer)
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr) {
        return;
    }
    if (pane->isApplicationsResource()) {
        m_window.copyMove()->rejectApplicationCatalogTransferForAction(
            transfer == Transfer::Cut ? QStringLiteral("Cut") : QStringLiteral("Copy"));
        return;
    }
    const QList<QUrl> urls = pane->selectedURLs();
    if (urls.isEmpty()) {
        return;
    }
    // One item that is not local sends the whole selection through staging: two local files and
    // one archive entry are handed over together, so the clipboard is written once with the full
    // result.
    if (std::all_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); })) {
        writeClipboard(urls, urls, transfer);
        return;
    }
    // Archive, remote and device items go out as staged local copies, so
    // other programs can paste them too; the copies stay until the staging
    // root is cleaned at the next start. A cut of them pastes the copies and
    // leaves the originals where they are.
    const QString action
        = transfer == Transfer::Cut ? QStringLiteral("cut to clipboard") : QStringLiteral("copy to clipboard");
    const QPointer<PLMMainWindowClipboard> self(this);
    m_window.staging()->chain().resolveVirtualURLsToTemporaryFiles(
        urls, action, [self, urls, transfer](QList<QUrl> staged, PLMOptionalError error) {
            if (!self) {
                return;
            }
            if (error) {
                self->m_window.showError(*error);
                return;
            }
            // An empty result without an error leaves the clipboard as it was. Otherwise the
            // staged copies are written, while the original URLs go along for the cut marks, since
            // those are what the panes list.
            if (!staged.isEmpty()) {
                self->writeClipboard(staged, urls, transfer);
            }
        });
}

// Takes two lists because what other programs can open may differ from what the panes display:
// fileURLs goes to the clipboard, shownURLs to the marks. For a plain local selection they are the
// same.
void PLMMainWindowClipboard::writeClipboard(const QList<QUrl> &fileURLs, const QList<QUrl> &shownURLs,
                                            Transfer transfer)
{
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    writer.writeFileURLs(fileURLs, transfer);
    if (transfer == Transfer::Cut) {
        // The count is read after the write, so it identifies this very cut. Read earlier, it
        // would differ at the first timer tick and the marks would vanish.
        markCutClipboardVisualURLs(shownURLs, qint64(writer.changeCount()));
    } else {
        // A copy replaces an earlier cut on the clipboard, so the marks of that cut have to go
        // too.
        clearCutClipboardVisualState();
    }
}

// Both panes get the marks, whichever one the cut came from, as the two can show the same folder.
// A second cut while the timer runs replaces the count and the URLs and keeps the timer.
void PLMMainWindowClipboard::markCutClipboardVisualURLs(const QList<QUrl> &urls, qint64 changeCount)
{
    m_cutChangeCount = changeCount;
    m_window.leftPane()->status().setCutURLs(urls);
    m_window.rightPane()->status().setCutURLs(urls);
    if (!m_cutTimer) {
        m_cutTimer = new QTimer(this);
        m_cutTimer->setInterval(kCutRecheckIntervalMs);
        connect(m_cutTimer, &QTimer::timeout, this,
                &PLMMainWindowClipboard::refreshCutClipboardVisualStateFromPasteboard);
        m_cutTimer->start();
    }
}

// Runs at each timer tick. The marks stay while the change count is still that of the cut and the
// clipboard is still owned; if either fails, the marks are removed and the clipboard's new content
// is left alone.
void PLMMainWindowClipboard::refreshCutClipboardVisualStateFromPasteboard()
{
    if (m_cutChangeCount < 0) {
        return;
    }
    const PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    if (qint64(writer.changeCount()) == m_cutChangeCount && writer.ownsClipboard()) {
        return;
    }
    clearCutClipboardVisualState();
}

void PLMMainWindowClipboard::clearCutClipboardVisualState()
{
    // -1 means that no cut is marked; the timer check and the Escape handling both test for a
    // negative count.
    m_cutChangeCount = -1;
    delete m_cutTimer;
    m_window.leftPane()->status().clearCutMarks();
    m_window.rightPane()->status().clearCutMarks();
}

// Returns whether there was a cut to cancel. The clipboard is cleared only while the writer owns
// the cut marker. If other content has replaced the cut since the last timer tick, the count is
// still set but the marker is not, so just the marks go.
bool PLMMainWindowClipboard::cancelCutClipboardFromEscape()
{
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    const bool marker = writer.ownsCutMarker();
    if (!marker && m_cutChangeCount < 0) {
        return false;
    }
    if (marker) {
        writer.clear();
    }
    clearCutClipboardVisualState();
    return true;
}

// The checks on the pane come before the clipboard is read, so an unsuitable folder is reported
// even when there is nothing to paste. An empty clipboard ends the paste silently.
void PLMMainWindowClipboard::pasteFromClipboard()
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr) {
        return;
    }
    if (pane->isFlattened()) {
        m_window.showError(PLMError(kPasteFlattenedError,
                                    QStringLiteral("Paste needs a normal folder. Turn off Flatten File Hierarchy in "
                                                   "this pane first.")));
        return;
    }
    const QUrl target = pane->currentURL();
    const PLMTransferTarget shown = PLMPaneTransferTarget(*pane);
    if (!PLMPasteAcceptsFolder(target) || shown.isTrash || shown.isApplications) {
        m_window.showError(PLMError(
            kPasteTargetUnsupportedError,
            QStringLiteral("Clipboard paste works in normal folders, writable archives, and supported devices.")));
        return;
    }
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    const QList<QUrl> urls = writer.fileURLs();
    if (urls.isEmpty()) {
        return;
    }
    // Copy or cut is settled here and handed along with the URLs, so a clipboard change while the
    // paste runs cannot turn one into the other.
    const Transfer transfer = writer.hasCutMarker() ? Transfer::Cut : Transfer::Copy;
    const PLMCopyPut route = PLMCopyPutForFolder(target);
    if (route == PLMCopyPut::Archive) {
        pasteIntoArchive(urls, target, transfer);
        return;
    }
    if (route == PLMCopyPut::Device) {
        pasteIntoDevice(urls, target, transfer);
        return;
    }
    const QPointer<PLMMainWindowClipboard> self(this);
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([self, urls, target, transfer] {
        PLMClipboardPasteResult result;
        // The refusal is tested before the first item is touched: pasting /a into /a/b ends with
        // an error and empty lists, with nothing moved. The result still goes through
        // finishLocalPaste, which shows the error.
        if (PLMOptionalError refusal = PLMClipboardPasteRefusal(urls, target)) {
            result.error = std::move(refusal);
        } else {
            result = PLMPasteItemsIntoFolder(urls, target, transfer);
        }
        PLMDispatch::async([self, result = std::move(result), transfer] {
            if (self) {
                self->finishLocalPaste(result.sources, result.destinations, result.first, result.error, transfer);
            }
        });
    });
}

// Runs in three stages: a worker counts the name clashes, the user is asked about them, and
// addToArchive does the writing. Clipboard items that are not local files are left out first.
void PLMMainWindowClipboard::pasteIntoArchive(const QList<QUrl> &urls, const QUrl &target, Transfer transfer)
{
    const std::optional<QUrl> archiveFile = PLMArchiveProvider::fileURLForArchiveURL(target);
    QList<QUrl> files;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(files),
                 [](const QUrl &url) { return url.isLocalFile(); });
    if (!archiveFile || files.isEmpty()) {
        return;
    }
    // Same-named entries would be replaced: count them on a worker (the
    // listing reads the archive), then ask.
    const QPointer<PLMMainWindowClipboard> self(this);
    const QUrl archive = *archiveFile;
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([self, files, target, archive, transfer] {
        quint64 replaced = 0;
        // Hidden entries are listed too, since a pasted file can clash with one of them. With
        // a.txt and b.txt in the folder, pasting b.txt and c.txt counts 1. A listing that fails
        // leaves the count at 0.
        if (const PLMResult<PLMItemList> listing = PLMArchiveProvider::listFolder(target, PLMHiddenItems::Show)) {
            QSet<QString> names;
            for (const PLMItemRef &item : listing.value()) {
                names.insert(item->name);
            }
            for (const QUrl &url : files) {
                replaced += names.contains(QFile::decodeName(PLMLocalFileNameBytes(url))) ? 1 : 0;
            }
        }
        PLMDispatch::async([self, files, target, archive, transfer, replaced] {
            if (!self) {
                return;
            }
            self->m_window.transferFollowUp().confirmOverwriteCount(
                replaced, QStringLiteral("Paste"), [self, files, target, archive, transfer](bool proceed) {
                    // The answer may come much later, hence the second check of self. Declining
                    // also emits pasteFinished, so a listener hears of the end either way.
                    if (self && proceed) {
                        self->addToArchive(files, target, archive, transfer);
                    } else if (self) {
                        Q_EMIT self->pasteFinished();
                    }
                });
        });
    });
}

// Adds the files on a worker and shows the work as one status task. The identifier is captured by
// the callbacks because updating and finishing the task must name the one it was started with.
void PLMMainWindowClipboard::addToArchive(const QList<QUrl> &urls, const QUrl &target, const QUrl &archiveFile,
                                          Transfer transfer)
{
    PLMStatusTaskCenter *tasks = m_window.statusTaskCenter();
    const QString identifier
        = QStringLiteral("Paste into %1").arg(QFile::decodeName(PLMLocalFileNameBytes(archiveFile)));
    const QString title = QStringLiteral("Pasting items into archive");
    tasks->taskWithIdentifier(identifier, QStringLiteral("Archive"), title);
    // No progress comes back from the add, so the task stands at 0.05 until it ends, then goes to
    // 1.0, or to 0.0 on an error.
    tasks->updateTask(identifier, 0.05, title);
    const QPointer<PLMMainWindowClipboard> self(this);
    const bool cut = transfer == Transfer::Cut;
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([self, urls, target, cut, identifier, title] {
        PLMOptionalError error = PLMArchiveProvider::addFileURLs(urls, target, cut, true).optionalError();
        PLMDispatch::async([self, error = std::move(error), identifier, title, cut, urls, target] {
            if (!self) {
                return;
            }
            PLMStatusTaskCenter *center = self->m_window.statusTaskCenter();
            center->updateTask(identifier, error ? 0.0 : 1.0, title);
            center->finishTask(
                identifier, error ? QStringLiteral("Archive paste failed") : QStringLiteral("Archive paste complete"));
            // The cut ends only when the add succeeded. After a failure the clipboard is left as
            // it is, so the paste can be tried again.
            if (error) {
                self->m_window.showError(*error);
            } else if (cut) {
                self->endPastedCut();
            }
            // A cut takes files out of their folders, so those are announced along with the
            // archive folder; a copy changes the target alone. This also happens after an error.
            PLMAnnounceChangedFolders(cut ? PLMFoldersOfURLs(urls) << target : QList<QUrl>{target},
                                      {self->m_window.activePane()});
            Q_EMIT self->pasteFinished();
        });
    });
}

// Hands the local files to the device upload, as a move for a cut and as a copy otherwise. The
// clipboard is not touched until the upload reports back.
void PLMMainWindowClipboard::pasteIntoDevice(const QList<QUrl> &urls, const QUrl &target, Transfer transfer)
{
    QList<QUrl> files;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(files),
                 [](const QUrl &url) { return url.isLocalFile(); });
    if (files.isEmpty()) {
        return;
    }
    const bool cut = transfer == Transfer::Cut;
    const QPointer<PLMMainWindowClipboard> self(this);
    m_window.virtualTransfers()->uploadLocalURLsToDevice(
        files, target, cut ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy,
        [self, cut, files, target](const QList<QUrl> &uploaded, const std::optional<PLMErrorValue> &error) {
            if (!self) {
                return;
            }
            if (error) {
                self->m_window.showError(*error);
            } else {
                // As with archives, a failed upload keeps the cut. The message counts what was
                // uploaded, not what was asked for.
                if (cut) {
                    self->endPastedCut();
                }
                self->m_window.setStatusMessage(QStringLiteral("Pasted %1 item(s) to device").arg(uploaded.size()));
                PLMFlashCreatedURLsInPanes(uploaded, {self->m_window.leftPane(), self->m_window.rightPane()});
            }
            PLMAnnounceChangedFolders(cut ? PLMFoldersOfURLs(files) << target : QList<QUrl>{target},
                                      {self->m_window.activePane()});
            Q_EMIT self->pasteFinished();
        });
}

// Called once a cut has been pasted, so that it cannot be pasted twice. If something else took
// over the clipboard during the paste, that content is kept, and just the marks are removed.
void PLMMainWindowClipboard::endPastedCut()
{
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    if (writer.ownsClipboard()) {
        writer.clear();
    }
    clearCutClipboardVisualState();
}

void PLMMainWindowClipboard::finishLocalPaste(const QList<QUrl> &sources, const QList<QUrl> &destinations,
                                              const QUrl &first, const PLMOptionalError &error, Transfer transfer)
{
    const bool cut = transfer == Transfer::Cut;
    // Registered before the error is looked at, because items done before a failure stay done. If
    // the third of five items fails, two pairs are recorded and flashed, and the error is shown as
    // well.
    m_window.fileHistory().registerCompletedLocalPasteSources(sources, destinations, cut);
    PLMPane *active = m_window.activePane();
    if (error) {
        m_window.showError(*error);
    }
    PLMFlashCreatedURLsInPanes(destinations, {m_window.leftPane(), m_window.rightPane()});
    if (cut) {
        endPastedCut();
    }
    // The folder is taken from the first destination rather than from the active pane, which may
    // have moved elsewhere while the worker ran.
    const QUrl folder = PLMParentURL(first);
    PLMPane *chosen = m_window.targets()->paneDisplayingDirectoryURL(folder, active);
    // Revealing needs a run without error, at least one item done and a pane that really shows the
    // folder. The paths are compared again here, so a chosen pane on a different folder is simply
    // reloaded.
    const bool reveal = !error && !destinations.isEmpty() && chosen != nullptr
        && folderPath(chosen->currentURL()) == folderPath(folder);
    // Both panes are refreshed, since a cut may have removed items from the one that was not
    // pasted into.
    for (PLMPane *pane : {m_window.leftPane(), m_window.rightPane()}) {
        if (reveal && pane == chosen) {
            PLMReloadRevealingURL(pane, first);
        } else {
            pane->reload();
        }
    }
    Q_EMIT pasteFinished();
}

void PLMMainWindowClipboard::copyPathToClipboard()
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr || pane->selectedURLs().isEmpty()) {
        return;
    }
    pane->contextMenu().copyPaths();
    // The copied paths replace a pending cut on the clipboard. Cleared here, its marks do not
    // linger until the next timer tick.
    clearCutClipboardVisualState();
}

void PLMMainWindowClipboard::copyShareLink()
{
    PLMPane *pane = m_window.activePane();
    const QList<QUrl> urls = pane ? pane->selectedURLs() : QList<QUrl>();
    // The first item's scheme decides for the whole selection; with another scheme nothing happens
    // and the clipboard stays as it is.
    if (urls.isEmpty() || urls.first().scheme() != QLatin1String(PLMConnectionURLScheme)) {
        return;
    }
    m_window.setStatusMessage(QStringLiteral("Creating share link..."));
    PLMConnectionProvider provider;
    provider.shareLinksForURLs(
        urls, [self = QPointer<PLMMainWindowClipboard>(this)](QStringList links, PLMOptionalError error) {
            if (!self) {
                return;
            }
            if (error) {
                self->m_window.showError(*error);
                return;
            }
            if (links.isEmpty()) {
                return;
            }
            // The links go out as plain text, one per line. This also displaces a pending cut, so
            // its marks are cleared next.
            PLMClipboardWriter::shared().writeText(links.join(u'\n'));
            self->clearCutClipboardVisualState();
            // The second placeholder is the plural ending: 1 gives "Copied 1 share link", 3 gives
            // "Copied 3 share links".
            self->m_window.setStatusMessage(QStringLiteral("Copied %1 share link%2")
                                                .arg(links.size())
                                                .arg(links.size() == 1 ? QString() : QStringLiteral("s")));
        });
}
