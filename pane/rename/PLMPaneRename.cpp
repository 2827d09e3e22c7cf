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
#include "pane/rename/PLMPaneRename.h"

#include "core/PLMErrors.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMFilePaneViewTypes.h"
#include "pane/rename/PLMRenameValidation.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>

namespace {
enum class NameCheck { Free, SameItem, Taken };

// Blocking: run on the rename queue.
NameCheck checkTargetName(const QByteArray &originalPath, const QByteArray &targetPath)
{
    struct stat target;
    if (::lstat(targetPath.constData(), &target) != 0) {
        return NameCheck::Free;
    }
    struct stat original;
    if (::lstat(originalPath.constData(), &original) == 0 && original.st_dev == target.st_dev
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
    const QUrl folder = PLMFileURLFromBytes(PLMLocalParentPathBytes(url));
    return PLMChildFileURL(folder, QFile::encodeName(name),
                           directory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
}
} // namespace

PLMPaneRename::PLMPaneRename(Source source, PLMPaneSelectionModel &selection, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_selection(selection)
{
}

void PLMPaneRename::begin()
{
    beginForRow(m_selection.primarySelectionIndex());
}

bool PLMPaneRename::beginForRow(qsizetype row)
{
    if (row < 0 || row >= items().size()) {
        return false;
    }
    const PLMItemRef item = items().at(row);
    if (item->kind == PLMItemKindParent || !item->url.isLocalFile() || !m_source.locationAllowsRename()) {
        return false;
    }
    // One rename at a time: an open one ends unapplied before the next opens.
    if (m_active) {
        cancel();
    }
    Q_EMIT listViewNeeded();
    m_active = true;
    m_item = item;
    m_selection.applyRows({row}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::Yes);
    if (PLMFilePaneView *drawing = view()) {
        const PLMRenameSelectionRange range = PLMInPlaceRenameSelectionRangeForName(item->name, item->isDirectory());
        PLMInPlaceEditRequest request;
        request.row = row;
        request.text = item->name;
        request.selectionStart = range.start;
        request.selectionLength = range.length;
        request.commit = m_lifetime.guard([this, item](const QString &text) { finishForItem(item, text); });
        request.cancel = m_lifetime.guard([this, item] {
            if (m_item == item) {
                cancel();
            }
        });
        drawing->beginInPlaceEditing(request);
    }
    return true;
}

void PLMPaneRename::end()
{
    m_active = false;
    m_item.reset();
    if (PLMFilePaneView *drawing = view()) {
        drawing->endInPlaceEditing();
    }
    Q_EMIT ended();
}

void PLMPaneRename::reloadVisibleContent()
{
    if (PLMFilePaneView *drawing = view()) {
        drawing->reloadVisibleContentView();
    }
}

void PLMPaneRename::finishForItem(PLMItemRef item, QString text)
{
    if (!m_active || !item || item != m_item) {
        return;
    }
    end();
    const QString name = PLMNormalizedRenameName(text);
    if (name != item->name) {
        renameItem(item, name);
    }
    if (PLMFilePaneView *drawing = view()) {
        drawing->focusContentView();
    }
}

void PLMPaneRename::cancel()
{
    if (!m_active) {
        return;
    }
    const PLMItemRef item = m_item;
    const qsizetype row = item ? items().indexOf(item) : -1;
    end();
    reloadVisibleContent();
    if (row >= 0 && row < items().size()) {
        m_selection.applyRows({row}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::Yes);
    } else if (item && !item->url.isEmpty()) {
        m_selection.restoreForURLs({item->url}, PLMPaneSelectionModel::Scroll::Yes);
    }
    Q_EMIT focusRequested();
}

bool PLMPaneRename::finishFromMouseClickSelectingRow(qsizetype row)
{
    // The editor commits when it loses the focus to the click; a rename
    // still open here was not ended by it, and the click is the list's.
    if (row < 0 || row >= items().size() || m_active) {
        return false;
    }
    const QUrl clicked = items().at(row)->url;
    const qsizetype index = m_source.rowForURL(clicked);
    if (index < 0) {
        return false;
    }
    m_selection.applyRows({index}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
    Q_EMIT clickSelected(clicked);
    return true;
}

void PLMPaneRename::showAlert(const QString &message, const QString &informative)
{
    PLMFilePaneView *drawing = view();
    if (drawing == nullptr) {
        return;
    }
    PLMPaneSheet sheet;
    sheet.messageText = message;
    sheet.informativeText = informative;
    sheet.buttonTitles = {QStringLiteral("OK")};
    drawing->beginSheet(sheet, m_lifetime.guard([this](const PLMPaneSheetResponse &) { reloadVisibleContent(); }));
}

void PLMPaneRename::renameItem(const PLMItemRef &item, const QString &name)
{
    if (!item || name.isEmpty() || name == item->name) {
        reloadVisibleContent();
        return;
    }
    if (const std::optional<QString> message = PLMRenameNameValidationMessage(name)) {
        showAlert(QLatin1String(kPLMRenameAlertTitle), *message);
        return;
    }
    if (!item->url.isLocalFile()) {
        renameAfterValidation(item, name, NameCase::Other);
        return;
    }
    const QByteArray original = PLMCleanLocalPathBytes(item->url);
    const QByteArray target = PLMCleanLocalPathBytes(siblingURL(item->url, name, false));
    auto checked = m_lifetime.guard([this, item, name](NameCheck check) {
        if (check == NameCheck::Taken) {
            showAlert(QLatin1String(kPLMRenameAlertTitle), QLatin1String(kPLMRenameNameTakenMessage));
            return;
        }
        renameAfterValidation(item, name, check == NameCheck::SameItem ? NameCase::SameItemOtherCase : NameCase::Other);
    });
    renameCheckQueue()->async([original, target, checked = std::move(checked)]() mutable {
        const NameCheck check = checkTargetName(original, target);
        PLMDispatch::async([checked = std::move(checked), check]() mutable { checked(check); });
    });
}

void PLMPaneRename::renameAfterValidation(const PLMItemRef &item, const QString &name, NameCase nameCase)
{
    PLMProvider *provider = m_source.provider(item->url);
    if (nameCase == NameCase::Other) {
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
        PLMProvider *provider = m_source.provider(hiddenURL);
        provider->renameURL(hiddenURL, name, m_lifetime.guard([this, item, name, hiddenURL](PLMOptionalError error) {
            if (error) {
                // Put the item back under its own name.
                m_source.provider(hiddenURL)->renameURL(hiddenURL, item->name, [](PLMOptionalError) {});
            }
            renameDidFinish(item, name, error);
        }));
    }));
}

void PLMPaneRename::renameDidFinish(const PLMItemRef &item, const QString &name, const PLMOptionalError &error)
{
    if (error) {
        if (isNameTakenError(*error)) {
            showAlert(QLatin1String(kPLMRenameAlertTitle), QLatin1String(kPLMRenameNameTakenMessage));
        } else {
            showAlert(error->localizedDescription(), QString());
        }
        reloadVisibleContent();
        return;
    }
    const QUrl oldURL = item->url;
    Q_EMIT renamed(oldURL, siblingURL(oldURL, name, item->isDirectory()));
}
