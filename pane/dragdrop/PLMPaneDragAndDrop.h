// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <Qt>

#include <memory>
#include <optional>

class QMimeData;

// Drags out of a pane and drops into one: what a drag carries and how a drop
// is decided. Pure functions over the drag's data; main thread (they take no
// locks but QMimeData is not shared).
//
// What a drag carries:
// - "text/uri-list": the local files among the items (what other programs
//   read), and "text/plain": their paths, one per line;
// - the private type PLMDraggedURLMimeType: every dragged URL, one per line,
//   whenever an item is not a local file (archive entries, connection and
//   device files), so that another pane can take them all.
//
// The private type is read only from drags that started in this program:
// another client can offer any type it likes.
//
// Operations. Qt lets a drag offer one set of actions to every target, so
// the drag offers Copy only (other programs must never move our items), and
// a drop inside this program counts the source as offering copy and move
// (PLMPaneDragSourceActions). The desktop's modifiers decide: Ctrl copies,
// Shift moves; without them a drag inside the same list, or out of the
// Trash, moves and any other drag copies.

inline constexpr char PLMDraggedURLMimeType[] = "application/x-com.quillbay.pelmarfilemanager.dragged-url";
inline constexpr char PLMTabMimeType[] = "application/x-com.quillbay.pelmar.tab";

enum class PLMDropOperation { None, Copy, Move };

// The drag's data for `urls` (in item order); null when there is nothing to
// drag.
std::unique_ptr<QMimeData> PLMPaneDragMimeData(const QList<QUrl> &urls);
// The actions a pane's drag offers to a target inside this program or out.
enum class PLMDragTarget { ThisProgram, OtherProgram };
Qt::DropActions PLMPaneDragSourceActions(PLMDragTarget target);

// The URLs a drag carries: the private type's (only when `fromThisProgram`),
// else the local file URLs of the uri-list. Empty and repeated entries are
// skipped; order is kept.
enum class PLMDragOrigin { ThisProgram, OtherProgram };
QList<QUrl> PLMDraggedURLsFromMimeData(const QMimeData &data, PLMDragOrigin origin);

// Where over a list a drop lands.
struct PLMDropTarget {
    enum class Kind { Background, ParentRow, FolderRow };
    Kind kind = Kind::Background;
    QUrl rowURL; // the row's location (for "..": the parent it stands for)
};

// Everything the list's drop decision reads.
struct PLMListDropRequest {
    QUrl currentURL;
    // The process viewer, a flattened listing and the agent chat take no drops.
    bool locationRefusesDrops = false;
    PLMDropTarget target;
    PLMDragOrigin origin = PLMDragOrigin::OtherProgram;
    bool fromOwnList = false; // the drag started in this pane's own list
    Qt::DropActions sourceActions = Qt::CopyAction;
    Qt::KeyboardModifiers modifiers;
};

struct PLMDropDecision {
    PLMDropOperation operation = PLMDropOperation::None;
    QUrl destination;
    QList<QUrl> urls;
    bool accepted() const { return operation != PLMDropOperation::None; }
};

// The operation of a drop of `urls` (before the destination is known).
PLMDropOperation PLMDropOperationForDrag(const QList<QUrl> &urls, Qt::DropActions sourceActions,
                                         Qt::KeyboardModifiers modifiers, bool fromOwnList);
// The folder a drop lands in; none when a drop there makes no sense: the
// pane's own items onto the folder they are in, or ".." where the location
// has no parent.
std::optional<QUrl> PLMDropDestination(const PLMDropTarget &target, const QUrl &currentURL, bool fromOwnList);
// Whether a location can take drops at all: local folders, connections,
// archives, devices and the writable locations of registered providers.
bool PLMLocationAcceptsDrops(const QUrl &url);
// The whole decision for a drop on a pane's list; operation None refuses.
PLMDropDecision PLMDecideListDrop(const PLMListDropRequest &request, const QMimeData &data);
// A drop on a breadcrumb segment: local files only, into the segment's
// folder; Shift moves, else copy. A program whose drag offers no move gets a
// copy.
PLMDropDecision PLMDecideBreadcrumbDrop(const QUrl &segmentURL, const QMimeData &data, Qt::KeyboardModifiers modifiers,
                                        PLMDragOrigin origin, Qt::DropActions sourceActions);
