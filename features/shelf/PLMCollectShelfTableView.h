// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

#include <functional>

class QMenu;

// The shelf's table: a right-click selects the row under the pointer alone
// unless it is selected already (below the last row the selection stays),
// then the context menu comes from `menuProvider`. Ctrl+A selects every row,
// Ctrl+Shift+A none; any other modifier leaves the key to the table. Drags
// offer a copy only.
class PLMCollectShelfTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit PLMCollectShelfTableView(QWidget *parent = nullptr);

    std::function<QMenu *(QWidget *parent)> menuProvider;

    // Whether a key event is one of the two select shortcuts, and which.
    enum class SelectShortcut { None, SelectAll, DeselectAll };
    static SelectShortcut selectShortcutForEvent(const QKeyEvent *event);

Q_SIGNALS:
    void focusReceived();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};
