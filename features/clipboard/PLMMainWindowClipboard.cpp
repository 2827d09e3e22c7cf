// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/clipboard/PLMMainWindowClipboard.h"

#include "connections/PLMConnectionProvider.h"
#include "core/PLMErrors.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "jobs/staging/PLMStagingChain.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/status/PLMPaneStatus.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMProvider.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

using Transfer = PLMClipboardWriter::Transfer;

} // namespace

// Puts the active pane's selection on the clipboard as files, paths or share links, and pastes
// into that pane. Copy and cut meet in copySelectionToClipboard, which writes local files at once
// and other items after staging; both end in writeClipboard. A pending cut is held in
// m_cutChangeCount, the timer and the marks in both panes, and every way out of it, be it paste,
// Escape, a new copy or a foreign clipboard change, goes through clearCutClipboardVisualState so
// that the three end together. Callbacks of staging, paste and link requests hold a QPointer and
// do nothing once this object is gone.
PLMMainWindowClipboard::PLMMainWindowClipboard(PLMWindowHost &window, QObject *parent)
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

void PLMMainWindowClipboard::copySelectionToClipboard(Transfer transfer)
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr) {
        return;
    }
    // Comes before the selection is read, so the refusal is shown even with nothing selected.
    if (pane->isApplicationsResource()) {
        m_window.service<PLMWindowTransfersService>()->rejectApplicationCatalogTransferForAction(
            transfer == Transfer::Cut ? QStringLiteral("Cut") : QStringLiteral("Copy"));
        return;
    }
    const QList<QUrl> urls = pane->selectedURLs();
    if (urls.isEmpty()) {
        return;
    }
    // A single item that is not local sends the whole selection through staging: three local files
    // and one from an archive are handed over as four URLs. Only a purely local selection is
    // written before this method returns.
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
    m_window.service<PLMWindowStagingService>()->chain().resolveVirtualURLsToTemporaryFiles(
        urls, action, [self, urls, transfer](QList<QUrl> staged, PLMOptionalError error) {
            if (!self) {
                return;
            }
            if (error) {
                self->m_window.showError(*error);
                return;
            }
            // The two lists differ on purpose: the staged copies go on the clipboard, while the
            // original URLs are the ones the panes show and can dim. An empty result leaves the
            // clipboard and any earlier cut as they were.
            if (!staged.isEmpty()) {
                self->writeClipboard(staged, urls, transfer);
            }
        });
}

void PLMMainWindowClipboard::writeClipboard(const QList<QUrl> &fileURLs, const QList<QUrl> &shownURLs,
                                            Transfer transfer)
{
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    writer.writeFileURLs(fileURLs, transfer);
    if (transfer == Transfer::Cut) {
        // The change count has to be read after the write. A count from before it would not match
        // at the next timer tick, and the new cut would lose its marks at once.
        markCutClipboardVisualURLs(shownURLs, qint64(writer.changeCount()));
    } else {
        // A copy replaces whatever was cut, so the marks end now and not at the next tick.
        clearCutClipboardVisualState();
    }
}

// A second cut while one is pending replaces the count and the marks and keeps the running timer;
// only the first one creates it.
void PLMMainWindowClipboard::markCutClipboardVisualURLs(const QList<QUrl> &urls, qint64 changeCount)
{
    m_cutChangeCount = changeCount;
    // Both panes are marked because both can show the folder that holds the cut items.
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

void PLMMainWindowClipboard::refreshCutClipboardVisualStateFromPasteboard()
{
    // -1 means that no cut is pending, so there is nothing to compare.
    if (m_cutChangeCount < 0) {
        return;
    }
    const PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    // The cut stands only while both hold: the count is the one taken at the cut, and the
    // clipboard is still ours. If either fails, something else has reached the clipboard and the
    // marks must go.
    if (qint64(writer.changeCount()) == m_cutChangeCount && writer.ownsClipboard()) {
        return;
    }
    clearCutClipboardVisualState();
}

// May be called with no cut pending: the timer pointer is then null and deleting it does nothing.
// The QPointer turns null when the timer is deleted, which is how the next cut knows to make a new
// one. The clipboard's content is not touched here; callers that want it gone clear it themselves.
void PLMMainWindowClipboard::clearCutClipboardVisualState()
{
    m_cutChangeCount = -1;
    delete m_cutTimer;
    m_window.leftPane()->status().clearCutMarks();
    m_window.rightPane()->status().clearCutMarks();
}

// The marks can outlast the clipboard content by up to one timer interval. If another program has
// copied something in that time, the marker is no longer ours: its content stays, only the dimming
// ends, and the result is still true.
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

void PLMMainWindowClipboard::pasteFromClipboard()
{
    PLMPane *pane = m_window.activePane();
    if (pane == nullptr) {
        return;
    }
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    // Read once and captured, so the paste and its ending agree on whether this was a cut even if
    // the clipboard changes in between.
    const bool cut = writer.hasCutMarker();
    m_window.service<PLMWindowTransfersService>()->pasteURLs(
        *pane, writer.fileURLs(), cut, [self = QPointer<PLMMainWindowClipboard>(this), cut](bool placed) {
            if (!self) {
                return;
            }
            // A refused paste moved nothing: the cut stays for another try.
            if (cut && placed) {
                self->endPastedCut();
            }
            // Sent for copies, cuts and refused pastes alike, after the cut has been ended, so a
            // listener already sees the final state.
            Q_EMIT self->pasteFinished();
        });
}

void PLMMainWindowClipboard::endPastedCut()
{
    PLMClipboardWriter &writer = PLMClipboardWriter::shared();
    // Something may have been copied elsewhere while the paste ran. That content is not ours to
    // clear; only the dimming ends then.
    if (writer.ownsClipboard()) {
        writer.clear();
    }
    clearCutClipboardVisualState();
}

void PLMMainWindowClipboard::copyPathToClipboard()
{
    PLMPane *pane = m_window.activePane();
    // The test for an empty selection also protects a pending cut: without it the call below would
    // end the marks although no path was copied.
    if (pane == nullptr || pane->selectedURLs().isEmpty()) {
        return;
    }
    pane->contextMenu().copyPaths();
    clearCutClipboardVisualState();
}

void PLMMainWindowClipboard::copyShareLink()
{
    PLMPane *pane = m_window.activePane();
    const QList<QUrl> urls = pane ? pane->selectedURLs() : QList<QUrl>();
    // Only the first URL decides, as in shareLinkRule, so the menu item and the command agree on
    // the same selection.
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
            // The links are joined one to a line. This text replaces any cut files on the
            // clipboard, so the marks are ended right after it.
            PLMClipboardWriter::shared().writeText(links.join(u'\n'));
            self->clearCutClipboardVisualState();
            self->m_window.setStatusMessage(QStringLiteral("Copied %1 share link%2")
                                                .arg(links.size())
                                                .arg(links.size() == 1 ? QString() : QStringLiteral("s")));
        });
}

namespace {

// The order matters: the first URL is asked for only after the checks that there is a selection,
// since the operands are evaluated from left to right.
PLMMenuItemValidation shareLinkRule(const PLMMenuWindowState &state, const QVariant &)
{
    const PLMMenuPaneState &active = state.active;
    return {active.selectedItemCount > 0 && PLMMenuRules::hasSelectedURLs(active)
                && PLMIsConnectionURL(PLMMenuRules::firstSelectedURL(active)),
            std::nullopt, std::nullopt};
}

// Depends on the folder alone, not on what the clipboard holds. A flattened list is refused even
// when its folder would accept a paste.
PLMMenuItemValidation pasteRule(const PLMMenuWindowState &state, const QVariant &)
{
    return {PLMPasteAcceptsFolder(state.active.currentURL) && !state.active.isFlattened, std::nullopt, std::nullopt};
}

} // namespace

// Only looks up and never creates, so the result is null until attach has run; that is why each
// command handler below tests it.
PLMMainWindowClipboard *PLMMainWindowClipboard::of(PLMWindowHost &window)
{
    return window.hostObject()->findChild<PLMMainWindowClipboard *>(QString(), Qt::FindDirectChildrenOnly);
}

// The parent given here both owns the object and makes it visible to of(), which searches the
// host's direct children. Call it once per window, as a second call would add a second object.
void PLMMainWindowClipboard::attach(PLMWindowHost &window)
{
    auto *clipboard = new PLMMainWindowClipboard(window, window.hostObject());
    window.offerService<PLMClipboardCutService>(*clipboard);
}

void PLMMainWindowClipboard::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(
        PLMCommand::CopyShareLink, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowClipboard *clipboard = of(host)) {
                clipboard->copyShareLink();
            }
        },
        &shareLinkRule);
    registrar.add(
        PLMCommand::CopyPathToClipboard, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowClipboard *clipboard = of(host)) {
                clipboard->copyPathToClipboard();
            }
        },
        &PLMMenuRules::enabledWithSelection);
    registrar.addTextFirst(
        PLMCommand::CutToClipboard,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowClipboard *clipboard = of(host)) {
                clipboard->cutToClipboard();
            }
        },
        "cut", &PLMMenuRules::enabledWithSelection);
    registrar.addTextFirst(
        PLMCommand::CopyToClipboard,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowClipboard *clipboard = of(host)) {
                clipboard->copyToClipboard();
            }
        },
        "copy", &PLMMenuRules::enabledWithSelection);
    registrar.addTextFirst(
        PLMCommand::PasteFromClipboard,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowClipboard *clipboard = of(host)) {
                clipboard->pasteFromClipboard();
            }
        },
        "paste", &pasteRule);
    // Edit calls them by the short words.
    registrar.addMenuItems(PLMMenuBarMenu::Edit, 20,
                           {{PLMCommand::CutToClipboard, "Cut"},
                            {PLMCommand::CopyToClipboard, "Copy"},
                            {PLMCommand::PasteFromClipboard, "Paste"}});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 100,
                           {kPLMMenuSeparator, PLMCommand::CopyToClipboard, PLMCommand::CutToClipboard,
                            PLMCommand::PasteFromClipboard, PLMCommand::CopyPathToClipboard});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 130, {PLMCommand::CopyShareLink, kPLMMenuSeparator});
}
