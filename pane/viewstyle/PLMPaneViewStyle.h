// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/viewstyle/PLMViewStyleState.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class PLMFilePaneRootView;
class PLMPaneColumns;

// The bars of a pane that its view style shows and hides; the tab row is
// the tabs' own.
enum class PLMPaneBar { Resource, Breadcrumbs, ColumnHeaders, Stats };

struct PLMPaneViewStyleState {
    double iconScale = 1.0;
    PLMPaneBars bars; // the tab bar's switch is the tabs'
    // A row height a view style set; none: the list's own from its font.
    std::optional<double> listRowHeight;
};

// One pane's view style: the bars, the list's row height, the icon scale
// and the grouping it keeps, and the style as one dictionary (written from
// the pane as it stands, applied from outside after clamping). What the
// dictionary says about the listing (mode, hidden files, flatten, sort,
// grouping, tab bar) is the pane's; the style reaches it through the
// sources. Main thread.
class PLMPaneViewStyle
{
public:
    struct Sources {
        // The pane's part of the style as it stands.
        std::function<PLMViewStyleValues()> paneStyle;
        // Apply the pane's part of an outside style around the columns: the
        // mode, hidden files and flatten before them (flattening changes the
        // columns), the grouping, sort and tab bar after them.
        std::function<void(const PLMViewStyleValues &)> applyBeforeColumns;
        std::function<void(const PLMViewStyleValues &)> applyAfterColumns;
        // Redraws and lists again once a style is applied.
        std::function<void()> didApply;
        // The built widgets, null before they are made.
        std::function<PLMFilePaneRootView *()> rootView;
    };

    PLMPaneViewStyle(PLMPaneColumns &columns, Sources sources);

    // The dictionary of PLMViewStyleState.h; applying clamps what it reads
    // and ignores anything that is not a dictionary.
    QVariantMap dictionary() const;
    void apply(const QVariant &state);

    bool isBarVisible(PLMPaneBar bar) const;
    void setBarVisible(PLMPaneBar bar, bool visible);
    // The style's row height, else the built list's, else the default.
    double listRowHeight() const;
    void setListRowHeight(double height);
    double iconScale() const { return m_state.iconScale; }

    // Shows and hides the rows of the built widgets as the state says.
    void applyBarVisibility();

private:
    PLMPaneColumns &m_columns;
    Sources m_sources;
    PLMPaneViewStyleState m_state;
};
