// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <Qt>

class PLMPaneSelection;
class QMenu;
class QMimeData;
class QWidget;
struct PLMItem;

// What the pane's file views (the list and the grids) ask of their pane
// while they handle an event; what the user did goes out through the views'
// signals. Every answer has a default, so that a view without a host, or a
// host that overrides a few answers, is a plain view. Main thread.
class PLMFileViewHost
{
public:
    virtual ~PLMFileViewHost() = default;

    // The pane's selection, the only truth of every view; null: none.
    virtual const PLMPaneSelection *selection() const { return nullptr; }
    virtual bool isActive() const { return true; }
    virtual bool isInPlaceRenaming() const { return false; }
    // A click on `row` while a name is edited; true: the click is taken.
    virtual bool finishInPlaceRenameByClickingRow(qsizetype) { return false; }
    // Escape; true: taken.
    virtual bool handleEscape() { return false; }
    // The selection's context menu, made for `parent` (the caller shows and
    // deletes it); null: none.
    virtual QMenu *contextMenu(QWidget *) { return nullptr; }
    // A drag over the list (perform false) or dropped on it: whether the
    // pane takes it. `row` is -1 over the background; `fromThisProgram`
    // when the drag started in this program, `fromOwnList` in this list.
    virtual bool offerDrop(const QMimeData &, qsizetype, bool, bool, Qt::DropActions, Qt::KeyboardModifiers, bool)
    {
        return false;
    }
    // The thumbnail an icon tile draws instead of the item's icon; a null
    // image for none.
    virtual QImage thumbnail(const PLMItem &) const { return {}; }
};
