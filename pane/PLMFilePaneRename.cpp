// SPDX-License-Identifier: GPL-3.0-or-later
// In-place rename: opening the editor over a row with the base name
// selected, committing or cancelling, checking the name and renaming
// through the provider.
//
// Each editor is bound to the item it was opened for, and a commit names
// that item: text typed for one item is never applied to another. A rename
// never replaces an existing item: the name is checked off the GUI thread
// before the provider is asked (which refuses to replace anyway). On a file
// system that ignores case, a name that differs only in case finds the item
// itself under the new name; recognised by device and inode, it is renamed
// in two steps through a hidden name, since a rename that refuses to replace
// refuses that too.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMErrors.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMRenameValidation.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>

namespace {
enum class NameCheck { Free, SameItem, Taken };

// Blocking: run on the rename queue.
NameCheck checkTargetName(const QString &originalPath, const QString &targetPath)
{
    struct stat target;
    if (::lstat(QFile::encodeName(targetPath).constData(), &target) != 0) {
        return NameCheck::Free;
    }
    struct stat original;
    if (::lstat(QFile::encodeName(originalPath).constData(), &original) == 0 && original.st_dev == target.st_dev
        && original.st_ino == target.st_ino) {
        return NameCheck::SameItem;
    }
    return NameCheck::Taken;
}

PLMDispatchQueueRef renameCheckQueue()
{
    // Serial and of its own: a stalled disk holds up name checks only.
    static const PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("pane.renameCheck"));
    return queue;
}

bool isNameTakenError(const PLMErrorValue &error)
{
    return error.is(PLMPOSIXErrorDomain, EEXIST) || error.is(PLMPOSIXErrorDomain, ENOTEMPTY)
        || error.is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError);
}

QUrl siblingURL(const QUrl &url, const QString &name, bool directory)
{
    const QString folder = QFileInfo(PLMCleanLocalPath(url)).path();
    return QUrl::fromLocalFile(folder + u'/' + name + (directory ? QStringLiteral("/") : QString()));
}
} // namespace

void PLMFilePaneViewController::beginInPlaceRename()
{
    beginInPlaceRenameForRow(primarySelectionIndex());
}

bool PLMFilePaneViewController::beginInPlaceRenameForRow(qsizetype row)
{
    if (row < 0 || row >= items().size()) {
        return false;
    }
    const PLMItemRef item = items().at(row);
    if (item->kind == PLMItemKindParent || !item->url.isLocalFile() || isProcessViewer() || isApplicationsResource()
        || isTrashResource() || currentURL().scheme() == QLatin1String(PLMArchiveURLScheme)) {
        return false;
    }
    // One rename at a time: an open one ends unapplied before the next opens.
    if (m_selection.inPlaceRenaming) {
        cancelInPlaceRename();
    }
    // Renaming happens in the list.
    if (m_location.viewMode != PLMViewMode::List) {
        setViewMode(PLMViewMode::List);
    }
    m_selection.inPlaceRenaming = true;
    m_selection.inPlaceRenameItem = item;
    ++m_selection.renameGeneration;
    applySelectionIndexes({row}, Notify::Yes, Scroll::Yes);
    if (m_view != nullptr) {
        const PLMRenameSelectionRange range = PLMInPlaceRenameSelectionRangeForName(item->name, item->isDirectory());
        PLMInPlaceEditRequest request;
        request.row = row;
        request.text = item->name;
        request.selectionStart = range.start;
        request.selectionLength = range.length;
        request.commit
            = m_lifetime.guard([this, item](const QString &text) { finishInPlaceRenameForItem(item, text); });
        request.cancel = m_lifetime.guard([this, item] {
            if (m_selection.inPlaceRenameItem == item) {
                cancelInPlaceRename();
            }
        });
        m_view->beginInPlaceEditing(request);
    }
    return true;
}

void PLMFilePaneViewController::endInPlaceRename()
{
    m_selection.inPlaceRenaming = false;
    m_selection.inPlaceRenameItem.reset();
    if (m_view != nullptr) {
        m_view->endInPlaceEditing();
    }
    resumeDeferredWatcherReloadAfterInPlaceRename();
}

void PLMFilePaneViewController::finishInPlaceRenameForItem(PLMItemRef item, QString text)
{
    if (!m_selection.inPlaceRenaming || !item || item != m_selection.inPlaceRenameItem) {
        return;
    }
    endInPlaceRename();
    const QString name = PLMNormalizedRenameName(text);
    if (name != item->name) {
        renameItem(item, name);
    }
    if (m_view != nullptr) {
        m_view->focusContentView();
    }
}

void PLMFilePaneViewController::cancelInPlaceRename()
{
    if (!m_selection.inPlaceRenaming) {
        return;
    }
    const PLMItemRef item = m_selection.inPlaceRenameItem;
    const qsizetype row = item ? items().indexOf(item) : -1;
    endInPlaceRename();
    if (m_view != nullptr) {
        m_view->reloadVisibleContentView();
    }
    if (row >= 0 && row < items().size()) {
        applySelectionIndexes({row}, Notify::Yes, Scroll::Yes);
    } else if (item && !item->url.isEmpty()) {
        restoreSelectionForURLs({item->url}, Scroll::Yes);
    }
    focus();
}

bool PLMFilePaneViewController::finishInPlaceRenameFromMouseClickSelectingRow(qsizetype row)
{
    // The editor commits when it loses the focus to the click; a rename
    // still open here was not ended by it, and the click is the list's.
    if (row < 0 || row >= items().size() || m_selection.inPlaceRenaming) {
        return false;
    }
    const QUrl clicked = items().at(row)->url;
    const qsizetype index = rowForURL(clicked);
    if (index < 0) {
        return false;
    }
    m_listing->setPendingRevealURL({});
    applySelectionIndexes({index}, Notify::Yes, Scroll::No);
    m_listing->restoreSelectionAfterNextListing(QList<QUrl>{clicked});
    focus();
    return true;
}

void PLMFilePaneViewController::showRenameAlert(const QString &message, const QString &informative)
{
    if (m_view == nullptr) {
        return;
    }
    PLMPaneSheet sheet;
    sheet.messageText = message;
    sheet.informativeText = informative;
    sheet.buttonTitles = {QStringLiteral("OK")};
    m_view->beginSheet(sheet, m_lifetime.guard([this](const PLMPaneSheetResponse &) {
        if (m_view != nullptr) {
            m_view->reloadVisibleContentView();
        }
    }));
}

void PLMFilePaneViewController::renameItem(const PLMItemRef &item, const QString &name)
{
    if (!item || name.isEmpty() || name == item->name) {
        if (m_view != nullptr) {
            m_view->reloadVisibleContentView();
        }
        return;
    }
    if (const std::optional<QString> message = PLMRenameNameValidationMessage(name)) {
        showRenameAlert(QLatin1String(kPLMRenameAlertTitle), *message);
        return;
    }
    if (!item->url.isLocalFile()) {
        renameAfterValidation(item, name, false);
        return;
    }
    const QString original = PLMCleanLocalPath(item->url);
    const QString target = QFileInfo(original).path() + u'/' + name;
    auto checked = m_lifetime.guard([this, item, name](NameCheck check) {
        if (check == NameCheck::Taken) {
            showRenameAlert(QLatin1String(kPLMRenameAlertTitle), QLatin1String(kPLMRenameNameTakenMessage));
            return;
        }
        renameAfterValidation(item, name, check == NameCheck::SameItem);
    });
    renameCheckQueue()->async([original, target, checked = std::move(checked)]() mutable {
        const NameCheck check = checkTargetName(original, target);
        PLMDispatch::async([checked = std::move(checked), check]() mutable { checked(check); });
    });
}

void PLMFilePaneViewController::renameAfterValidation(const PLMItemRef &item, const QString &name,
                                                      bool sameItemOtherCase)
{
    PLMProvider *provider = providerForURL(item->url);
    if (!sameItemOtherCase) {
        provider->renameURL(item->url, name, m_lifetime.guard([this, item, name](PLMOptionalError error) {
            renameDidFinish(item, name, error);
        }));
        return;
    }
    const QString hidden = QStringLiteral(".plm-rename-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QUrl hiddenURL = siblingURL(item->url, hidden, false);
    provider->renameURL(item->url, hidden, m_lifetime.guard([this, item, name, hiddenURL](PLMOptionalError error) {
        if (error) {
            renameDidFinish(item, name, error);
            return;
        }
        PLMProvider *provider = providerForURL(hiddenURL);
        provider->renameURL(hiddenURL, name, m_lifetime.guard([this, item, name, hiddenURL](PLMOptionalError error) {
            if (error) {
                // Put the item back under its own name.
                providerForURL(hiddenURL)->renameURL(hiddenURL, item->name, [](PLMOptionalError) {});
            }
            renameDidFinish(item, name, error);
        }));
    }));
}

void PLMFilePaneViewController::renameDidFinish(const PLMItemRef &item, const QString &name,
                                                const PLMOptionalError &error)
{
    if (error) {
        if (isNameTakenError(*error)) {
            showRenameAlert(QLatin1String(kPLMRenameAlertTitle), QLatin1String(kPLMRenameNameTakenMessage));
        } else {
            showRenameAlert(error->localizedDescription(), QString());
        }
        if (m_view != nullptr) {
            m_view->reloadVisibleContentView();
        }
        return;
    }
    const QUrl oldURL = item->url;
    const QUrl newURL = siblingURL(oldURL, name, item->isDirectory());
    if (m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneDidRenameURL(this, oldURL, newURL);
    }
    m_listing->setPendingRevealURL(newURL);
    reload();
}
