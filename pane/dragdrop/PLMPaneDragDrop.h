// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/dragdrop/PLMPaneDragAndDrop.h"

#include <QObject>

#include <functional>
#include <memory>

// What kind of place a pane shows, as far as drags and drops care.
enum class PLMDragDropLocationKind { Ordinary, ProcessViewer, Applications, CodexChat };

struct PLMDragDropLocation {
    QUrl url;
    PLMDragDropLocationKind kind = PLMDragDropLocationKind::Ordinary;
    bool flattened = false; // a flattened listing shows items of many folders
};

// One drop on the pane's list, as the list reports it.
struct PLMListDrop {
    qsizetype row = -1; // -1: the list's background
    PLMDragOrigin origin = PLMDragOrigin::OtherProgram;
    bool fromOwnList = false; // the drag started in this pane's own list
    Qt::DropActions sourceActions = Qt::CopyAction;
    Qt::KeyboardModifiers modifiers;
};

// Drag and drop of one pane's list: what a drag of rows carries and where a
// drop goes (the rules are in PLMPaneDragAndDrop). It copies and moves
// nothing itself: an accepted drop is emitted for the pane to hand on.
// Reads the pane's shown rows in place; main thread only.
class PLMPaneDragDrop : public QObject
{
    Q_OBJECT

public:
    // `rows`: the pane's shown rows, which outlive this object.
    PLMPaneDragDrop(const QList<PLMItemRef> *rows, std::function<PLMDragDropLocation()> location,
                    QObject *parent = nullptr);

    // Whether rows of the location may be dragged at all.
    bool isDragSource() const;
    // The data of a drag of `rows` (".." and rows out of range left out);
    // null when there is nothing to drag.
    std::unique_ptr<QMimeData> dragMimeDataForRows(const QList<qsizetype> &rows) const;
    PLMDropTarget dropTargetForRow(qsizetype row) const;
    PLMDropDecision dropDecision(const QMimeData &data, const PLMListDrop &drop) const;
    // Emits dropAccepted for a drop the decision takes; false: refused.
    bool acceptDrop(const QMimeData &data, const PLMListDrop &drop);

Q_SIGNALS:
    void dropAccepted(const QList<QUrl> &urls, const QUrl &destination, PLMDropOperation operation);

private:
    const QList<PLMItemRef> *m_rows;
    std::function<PLMDragDropLocation()> m_location;
};
