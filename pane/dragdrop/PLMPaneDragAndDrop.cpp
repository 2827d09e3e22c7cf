// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/dragdrop/PLMPaneDragAndDrop.h"

#include "providers/PLMProvider.h"
#include "providers/PLMRegisteredProviders.h"
#include "providers/PLMTrashProvider.h"

#include <QMimeData>
#include <QSet>

// Translates between lists of URLs and drag data, and decides what a drop does. On the way out,
// URLs are sorted into local files and a private list; on the way in, the origin decides which of
// them is read. A list drop then passes through the location check, the URLs, the destination and
// the operation in that order, and stops at the first that fails. A breadcrumb drop takes a
// shorter path with its own modifier rule. No state is kept between calls.
std::unique_ptr<QMimeData> PLMPaneDragMimeData(const QList<QUrl> &urls)
{
    QList<QUrl> localFiles;
    QStringList paths;
    QStringList allURLs;
    bool hasRemote = false;
    for (const QUrl &url : urls) {
        if (url.isEmpty()) {
            continue;
        }
        // The encoded form writes a line break inside a name as %0A, so joining and later
        // splitting on newlines keeps one URL per line.
        allURLs.append(url.toString(QUrl::FullyEncoded));
        if (url.isLocalFile()) {
            localFiles.append(url);
            if (const QString path = url.toLocalFile(); !path.isEmpty()) {
                paths.append(path);
            }
        } else {
            hasRemote = true;
        }
    }
    if (allURLs.isEmpty()) {
        return nullptr;
    }
    auto data = std::make_unique<QMimeData>();
    if (!localFiles.isEmpty()) {
        data->setUrls(localFiles);
    }
    if (!paths.isEmpty()) {
        data->setText(paths.join(u'\n'));
    }
    // The private list repeats the local files as well: two local files and one archive entry give
    // two URLs in the uri-list and three here. The reader returns the private list alone when it
    // yields anything, so it must be complete.
    if (hasRemote) {
        data->setData(QLatin1String(PLMDraggedURLMimeType), allURLs.join(u'\n').toUtf8());
    }
    return data;
}

Qt::DropActions PLMPaneDragSourceActions(PLMDragTarget target)
{
    return target == PLMDragTarget::ThisProgram ? Qt::DropActions(Qt::CopyAction | Qt::MoveAction)
                                                : Qt::DropActions(Qt::CopyAction);
}

namespace {
// Duplicates are found by exact text, so two spellings of one location both stay. Text without a
// scheme, such as a bare path, is dropped because it could not be resolved to a location later.
void appendUnseen(QList<QUrl> &urls, QSet<QString> &seen, const QString &text)
{
    if (text.isEmpty() || seen.contains(text)) {
        return;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty() || url.scheme().isEmpty()) {
        return;
    }
    seen.insert(text);
    urls.append(url);
}
} // namespace

QList<QUrl> PLMDraggedURLsFromMimeData(const QMimeData &data, PLMDragOrigin origin)
{
    QList<QUrl> urls;
    QSet<QString> seen;
    if (origin == PLMDragOrigin::ThisProgram && data.hasFormat(QLatin1String(PLMDraggedURLMimeType))) {
        const QString text = QString::fromUtf8(data.data(QLatin1String(PLMDraggedURLMimeType)));
        for (const QString &line : text.split(u'\n')) {
            appendUnseen(urls, seen, line.trimmed());
        }
        // If the private data holds no usable line, reading falls through to the uri-list; the two
        // are never mixed.
        if (!urls.isEmpty()) {
            return urls;
        }
    }
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile()) {
            appendUnseen(urls, seen, url.toString(QUrl::FullyEncoded));
        }
    }
    return urls;
}

PLMDropOperation PLMDropOperationForDrag(const QList<QUrl> &urls, Qt::DropActions sourceActions,
                                         Qt::KeyboardModifiers modifiers, bool fromOwnList)
{
    const bool canCopy = sourceActions.testFlag(Qt::CopyAction);
    bool canMove = sourceActions.testFlag(Qt::MoveAction);
    // The order of these tests is the rule. Ctrl comes first, so it copies even out of the Trash
    // or within one list. For a source offering both actions and no modifiers, a drag from the own
    // list gives Move and one from another pane gives Copy.
    if (modifiers.testFlag(Qt::ControlModifier) && canCopy) {
        return PLMDropOperation::Copy;
    }
    // One URL inside the Trash is enough to make the whole drag count as coming from there.
    const bool fromTrash = std::any_of(urls.cbegin(), urls.cend(),
                                       [](const QUrl &url) { return PLMTrashProvider::URLLooksInsideTrash(url); });
    if (fromTrash && canMove) {
        return PLMDropOperation::Move;
    }
    if (canMove && (fromOwnList || modifiers.testFlag(Qt::ShiftModifier))) {
        return PLMDropOperation::Move;
    }
    if (canCopy) {
        return PLMDropOperation::Copy;
    }
    // Reached when the source offers no copy: a move-only drag still moves without Shift.
    if (canMove) {
        return PLMDropOperation::Move;
    }
    return PLMDropOperation::None;
}

std::optional<QUrl> PLMDropDestination(const PLMDropTarget &target, const QUrl &currentURL, bool fromOwnList)
{
    switch (target.kind) {
    case PLMDropTarget::Kind::ParentRow:
    case PLMDropTarget::Kind::FolderRow:
        // An empty row URL refuses the drop instead of falling back to the current folder.
        if (target.rowURL.isEmpty()) {
            return std::nullopt;
        }
        return target.rowURL;
    case PLMDropTarget::Kind::Background:
        break;
    }
    if (fromOwnList || currentURL.isEmpty()) {
        return std::nullopt;
    }
    return currentURL;
}

bool PLMLocationAcceptsDrops(const QUrl &url)
{
    const QString scheme = url.scheme();
    // A registered provider's answer is final: a read-only one refuses even if the scheme is in
    // the list below.
    if (const std::shared_ptr<PLMProvider> registered = PLMRegisteredProviderForURL(url)) {
        return registered->capabilities(url).writable;
    }
    return url.isLocalFile() || scheme == QLatin1String(PLMConnectionURLScheme)
        || scheme == QLatin1String(PLMArchiveURLScheme) || scheme == QLatin1String(PLMDeviceURLScheme);
}

PLMDropDecision PLMDecideListDrop(const PLMListDropRequest &request, const QMimeData &data)
{
    PLMDropDecision decision;
    // Every early return leaves the operation at None, which is what accepted() tests; the URLs
    // may already be filled in by then.
    if (request.locationRefusesDrops || !PLMLocationAcceptsDrops(request.currentURL)) {
        return decision;
    }
    decision.urls = PLMDraggedURLsFromMimeData(data, request.origin);
    if (decision.urls.isEmpty()) {
        return decision;
    }
    // The own-list flag counts only together with this program as origin, so a foreign drag cannot
    // get the default move through it.
    const bool ownList = request.fromOwnList && request.origin == PLMDragOrigin::ThisProgram;
    const auto destination = PLMDropDestination(request.target, request.currentURL, ownList);
    if (!destination) {
        return decision;
    }
    // Our own drags offer Copy alone to Qt, so the request's actions would rule out every move;
    // the internal set of copy and move replaces them. A foreign drag keeps what it offered.
    const Qt::DropActions actions = request.origin == PLMDragOrigin::ThisProgram
        ? PLMPaneDragSourceActions(PLMDragTarget::ThisProgram)
        : request.sourceActions;
    decision.destination = *destination;
    decision.operation = PLMDropOperationForDrag(decision.urls, actions, request.modifiers, ownList);
    return decision;
}

PLMDropDecision PLMDecideBreadcrumbDrop(const QUrl &segmentURL, const QMimeData &data, Qt::KeyboardModifiers modifiers,
                                        PLMDragOrigin origin, Qt::DropActions sourceActions)
{
    PLMDropDecision decision;
    if (segmentURL.isEmpty()) {
        return decision;
    }
    // Passing OtherProgram here, whatever the real origin, keeps the private type unread and so
    // limits the result to local files.
    decision.urls = PLMDraggedURLsFromMimeData(data, PLMDragOrigin::OtherProgram);
    if (decision.urls.isEmpty()) {
        return decision;
    }
    decision.destination = segmentURL;
    // The real origin counts here: a drag from this program can move although it offers only Copy.
    // Ctrl is not consulted, so Shift with Ctrl still moves.
    const bool canMove = origin == PLMDragOrigin::ThisProgram || sourceActions.testFlag(Qt::MoveAction);
    decision.operation
        = modifiers.testFlag(Qt::ShiftModifier) && canMove ? PLMDropOperation::Move : PLMDropOperation::Copy;
    return decision;
}
