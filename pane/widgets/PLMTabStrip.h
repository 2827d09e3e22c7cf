// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/tabs/PLMPaneTabModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QMenu;
class PLMTabButton;

// The row of tab buttons above a pane's breadcrumbs, with a "+" button at
// its trailing end. It holds no tab logic: setTabs() rebuilds every button
// from the entries the pane computed (PLMTabStripEntries) and the signals
// carry the index a button was built for. Old buttons are deleted later, so
// a handler may rebuild the strip from inside a button's own event.
// Main thread.
class PLMTabStrip : public QWidget
{
    Q_OBJECT

public:
    explicit PLMTabStrip(QWidget *parent = nullptr);

    void setTabs(const QList<PLMTabStripEntry> &entries);
    qsizetype tabCount() const { return m_buttons.size(); }
    PLMTabButton *buttonAt(qsizetype index) const;
    QWidget *addButton() const;

    // The context menu of a tab; the menu is deleted when it closes.
    std::function<QMenu *(qsizetype index)> menuProvider;

Q_SIGNALS:
    void tabClicked(qsizetype index);
    void tabCloseRequested(qsizetype index);
    // A tab dragged out of the window and dropped where nobody took it.
    void tabDetachRequested(qsizetype index, QPoint globalPoint);
    void addTabRequested();

private:
    QHBoxLayout *m_buttonLayout = nullptr;
    QList<QPointer<PLMTabButton>> m_buttons;
    PLMTabButton *m_addButton = nullptr;
};
