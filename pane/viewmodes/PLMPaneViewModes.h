// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMViewMode.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class PLMFilePaneRootView;
class PLMFilePaneView;

// Which view of a pane shows its items (the list or one of the grids) and
// whether the pane is the active one: switching modes with the selection
// kept, the content page the root view shows, redrawing the visible rows,
// and activation by a click. Reads the pane through the sources. Main
// thread.
class PLMPaneViewModes : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        // The drawing side and the built widgets; null when there are none.
        std::function<PLMFilePaneView *()> view;
        std::function<PLMFilePaneRootView *()> rootView;
        // The agent chat shows its own page instead of a mode's.
        std::function<bool()> showsChat;
        // The selected items, the parent entry included, and putting them
        // back after the switch (without scrolling).
        std::function<QList<QUrl>()> selectedURLs;
        std::function<void(const QList<QUrl> &urls)> restoreSelection;
        std::function<qsizetype()> rowCount;
    };

    explicit PLMPaneViewModes(Sources sources, QObject *parent = nullptr);

    PLMViewMode mode() const { return m_mode; }
    void setMode(PLMViewMode mode);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // A mouse-down on `row` (-1 for none) in any of the pane's views.
    void activateForMouseDown(qsizetype row, Qt::KeyboardModifiers modifiers);

    // Shows the content page of the mode (or the chat's).
    void updatePrimaryContentVisibility();
    void reloadVisibleContentView();
    void updateVisibleSelectionAppearance();

Q_SIGNALS:
    // A plain click on a row of the inactive pane selects that row alone.
    void mouseDownSelectsRow(qsizetype row);
    void activated();

private:
    Sources m_sources;
    PLMViewMode m_mode = PLMViewMode::List;
    bool m_active = false;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
