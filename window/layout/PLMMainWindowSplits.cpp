// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMMainWindowSplits.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "window/PLMMainWindowRules.h"
#include "window/layout/PLMStableSplitView.h"

#include <QLayout>

#include <algorithm>

namespace {

// Lays out the whole window now, so that the splits know their sizes.
void layOutNow(QWidget *window)
{
    // The outer layout goes first, since the inner ones divide the sizes it hands down. The search
    // below may find it again, but activating a layout that is already up to date does nothing.
    if (QLayout *layout = window->layout()) {
        layout->activate();
    }
    for (QLayout *layout : window->findChildren<QLayout *>()) {
        layout->activate();
    }
}

QWidget *placeholder(const char *name)
{
    auto *view = new QWidget;
    view->setObjectName(QLatin1String(name));
    // The explicit hide matters: a splitter leaves such a child hidden when it is shown itself,
    // and the visibility queries rely on isHidden() staying true until setPanelVisible() shows the
    // place.
    view->hide();
    return view;
}

} // namespace

// Builds from the inside out: the pane split, the panel split around it, then the shelf split as
// the root. Saved sizes are only read into members here, because no widget has a real extent yet;
// runFirstLayoutPass() applies them.
PLMMainWindowSplits::PLMMainWindowSplits(QWidget *window, QWidget *leftPaneView, QWidget *rightPaneView,
                                         QObject *parent)
    : QObject(parent), m_window(window), m_lifetime(std::make_unique<PLMLifetime>())
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    auto *paneSplit = new PLMTabEdgeDropSplitView;
    paneSplit->setObjectName(QStringLiteral("PLMPaneSplit"));
    connect(paneSplit, &PLMTabEdgeDropSplitView::tabDroppedOnEdge, this,
            [this](const QString &pane, qint64 tabIndex, QPointF screenPoint) {
                Q_EMIT tabDroppedOnEdge(pane, tabIndex, screenPoint);
            });
    // The proposed limits are ignored: the range depends only on the pane split's own width and
    // its handle.
    paneSplit->dividerRange = [paneSplit](int, double, double) {
        return PLMPaneDividerRange(paneSplit->width(), paneSplit->handleWidth());
    };
    m_paneSplitView = paneSplit;
    m_paneSplitFraction
        = PLMUsedPaneSplitFraction(settings.layoutValueForKey(QLatin1String(PLMMainPaneSplitFractionKey)));
    for (QWidget *view : {leftPaneView, rightPaneView}) {
        // With the horizontal policy ignored, a pane's size hint has no say in where the divider
        // lies; only the minimum width below still limits it.
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        view->setMinimumWidth(int(kPLMPaneMinimumDragWidth));
        paneSplit->addWidget(view);
    }
    paneSplit->setStretchFactor(0, 1);
    paneSplit->setStretchFactor(1, 1);
    // Two different events: `resized` means the split itself changed size and the proportion must
    // be restored, while `splitterMoved` means the divider moved and the proportion may have to be
    // remembered.
    connect(paneSplit, &PLMStableSplitView::resized, this, [this] { paneSplitDidResize(); });
    connect(paneSplit, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(m_paneSplitView); });

    m_sidebarView = placeholder("PLMWorkspaceSidebar");
    m_sidePreviewView = placeholder("PLMSidePreview");
    m_workspaceSidebarWidth
        = PLMUsedWorkspaceSidebarWidth(settings.layoutValueForKey(QLatin1String(PLMWorkspaceSidebarWidthKey)));
    m_sidePreviewWidth = PLMUsedSidePreviewWidth(settings.layoutValueForKey(QLatin1String(PLMSidePreviewWidthKey)));

    auto *panels = new PLMStableSplitView(Qt::Horizontal);
    panels->setObjectName(QLatin1String(PLMWorkspacePanelSplitAutosaveName));
    panels->addWidget(m_sidebarView);
    panels->addWidget(paneSplit);
    panels->addWidget(m_sidePreviewView);
    // The sidebar and preview keep their widths; the panes take the rest.
    panels->setStretchFactor(0, 0);
    panels->setStretchFactor(1, 1);
    panels->setStretchFactor(2, 0);
    panels->dividerRange = [this, panels](int index, double proposedMin, double proposedMax) {
        // The state is gathered anew on each query, as panels come and go between drags.
        // QRect::right() is the last column inside the rectangle, hence the + 1: a sidebar 200
        // wide at x 0 has right() 199 and an edge at 200.
        const PLMPanelState state{isSidebarVisible(), isSidePreviewVisible(), double(m_sidePreviewView->width()),
                                  double(m_sidebarView->geometry().right() + 1)};
        return PLMWorkspaceDividerRange(index, panels->width(), panels->handleWidth(), state, proposedMin, proposedMax);
    };
    connect(panels, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(m_workspacePanelSplitView); });
    m_workspacePanelSplitView = panels;

    m_collectShelfView = placeholder("PLMCollectShelf");
    m_collectShelfHeight
        = PLMUsedCollectShelfHeight(settings.layoutValueForKey(QLatin1String(PLMCollectShelfHeightKey)));
    auto *shelf = new PLMStableSplitView(Qt::Vertical);
    shelf->setObjectName(QStringLiteral("PLMMainShelfSplit"));
    shelf->addWidget(panels);
    shelf->addWidget(m_collectShelfView);
    // A change of window height goes to the panel area, so the shelf keeps its height.
    shelf->setStretchFactor(0, 1);
    shelf->setStretchFactor(1, 0);
    shelf->setMinimumHeight(int(kPLMPanelAreaMinimumHeight));
    shelf->dividerRange = [shelf](int, double proposedMin, double proposedMax) {
        return PLMMainShelfDividerRange(shelf->height(), shelf->handleWidth(), proposedMin, proposedMax);
    };
    connect(shelf, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(m_mainShelfSplitView); });
    m_mainShelfSplitView = shelf;
}

// Defined here because PLMLifetime is only forward-declared in the header, and the unique_ptr
// needs the complete type to delete it.
PLMMainWindowSplits::~PLMMainWindowSplits() = default;

QWidget *PLMMainWindowSplits::view() const
{
    return m_mainShelfSplitView;
}

void PLMMainWindowSplits::restoreDefaultPaneSplit()
{
    restoreDefaultPaneSplitAfterLayout();
    // The second pass works the position out again from the width the split has by then, which may
    // differ from the one seen just now.
    PLMDispatch::async(PLMDispatch::mainQueue(), *m_lifetime, [this] { restoreDefaultPaneSplitAfterLayout(); });
}

void PLMMainWindowSplits::setDividerColour(const QColor &colour)
{
    // The shelf split is not in the list, so its divider keeps its own colour.
    for (PLMStableSplitView *split : {m_paneSplitView.data(), m_workspacePanelSplitView.data()}) {
        if (split) {
            split->setPaneDividerColor(colour);
        }
    }
}

PLMStableSplitView *PLMMainWindowSplits::mainShelfSplitView() const
{
    return m_mainShelfSplitView;
}

PLMStableSplitView *PLMMainWindowSplits::workspacePanelSplitView() const
{
    return m_workspacePanelSplitView;
}

PLMTabEdgeDropSplitView *PLMMainWindowSplits::paneSplitView() const
{
    // The member has the base type, but the constructor puts only a PLMTabEdgeDropSplitView into
    // it, which is what makes this cast valid.
    return static_cast<PLMTabEdgeDropSplitView *>(m_paneSplitView.data());
}

double PLMMainWindowSplits::availablePaneSplitWidth() const
{
    if (!m_paneSplitView) {
        return 0;
    }
    const double available = m_paneSplitView->width() - m_paneSplitView->handleWidth();
    // Before layout the split can be narrower than its handle. Anything up to 1 is reported as 0,
    // the value callers test for before they divide or place the divider.
    return available > 1 ? available : 0;
}

// The order counts: the layout gives the splits real widths, the panel widths settle what is left
// for the panes, and only then can the fraction become a position. The ready flag is raised last,
// so that resizes caused by these steps queue no further restores.
void PLMMainWindowSplits::runFirstLayoutPass()
{
    layOutNow(m_window);
    restoreOptionalPanelWidths();
    restorePaneSplitFraction();
    m_paneSplitReady = true;
    Q_EMIT paneSplitDidBecomeReady();
}

void PLMMainWindowSplits::restorePaneSplitFraction()
{
    const double available = availablePaneSplitWidth();
    // Without both panes and a measured width there is nothing to place; the fraction stays in its
    // member for a later pass.
    if (!m_paneSplitView || m_paneSplitView->count() < 2 || available <= 0) {
        return;
    }
    const int position = PLMPaneDividerPositionForFraction(available, m_paneSplitFraction);
    // Marks the change as our own, so that the resize and move handlers neither store it nor queue
    // another restore. The right pane takes the remainder: position 300 of 1000 leaves it 700.
    m_paneSplitRestoring = true;
    m_paneSplitView->setSizes({position, int(available) - position});
    m_paneSplitRestoring = false;
}

void PLMMainWindowSplits::setPaneSplitFraction(double fraction)
{
    // Kept even when the split has no width yet, so that the next restore uses it.
    m_paneSplitFraction = fraction;
    restorePaneSplitFraction();
}

void PLMMainWindowSplits::restoreDefaultPaneSplitAfterLayout()
{
    m_paneSplitFraction = kPLMMainPaneSplitFractionDefault;
    // Lowered during the layout, so that paneSplitDidResize() ignores the resizes it causes.
    m_paneSplitReady = false;
    layOutNow(m_window);
    restorePaneSplitFraction();
    m_paneSplitReady = true;
}

void PLMMainWindowSplits::restoreOptionalPanelWidths()
{
    PLMStableSplitView *panels = m_workspacePanelSplitView;
    // Needs all three children and a real width; until then the remembered widths simply wait in
    // their members.
    if (!panels || panels->count() <= 2 || panels->width() < 1) {
        return;
    }
    m_optionalPanelSplitRestoring = true;
    QList<int> sizes = panels->sizes();
    // A hidden child counts as 0 in sizes(), so the sum is the room all shown children share,
    // without the handles.
    const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
    const int sidebar = isSidebarVisible()
        ? int(std::clamp(m_workspaceSidebarWidth, kPLMWorkspaceSidebarWidthMin, kPLMWorkspaceSidebarWidthMax))
        : 0;
    const int preview = isSidePreviewVisible()
        ? int(std::clamp(m_sidePreviewWidth, kPLMSidePreviewWidthMin, kPLMSidePreviewWidthMax))
        : 0;
    // The panes get what the panels leave. Sizes of 50, 950 and 0 with a remembered sidebar of
    // 220, if that is in range, become 220, 780 and 0. When the panels need more than the total,
    // the panes get 0 and not a negative size.
    panels->setSizes({sidebar, std::max(total - sidebar - preview, 0), preview});
    m_optionalPanelSplitRestoring = false;
}

// Records the result of a user's drag for whichever split moved. Moves made in any other way are
// not stored, so laying the window out from code cannot overwrite the user's sizes.
void PLMMainWindowSplits::splitViewDidResizeSubviews(PLMStableSplitView *split)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    if (split == m_mainShelfSplitView) {
        if (split->userDraggingDivider() && isCollectShelfVisible()) {
            const double height = m_collectShelfView->height();
            // A height the rule turns down leaves both the member and the saved value at the last
            // accepted one.
            if (PLMCollectShelfHeightIsRemembered(height)) {
                m_collectShelfHeight = height;
                settings.setLayoutValue(height, QLatin1String(PLMCollectShelfHeightKey));
            }
        }
        return;
    }
    if (split == m_workspacePanelSplitView) {
        // The flag is needed besides the drag test: restoreOptionalPanelWidths() may run while a
        // divider is held, and its sizes are not the user's.
        if (m_optionalPanelSplitRestoring || !split->userDraggingDivider()) {
            return;
        }
        // Both panels are checked whichever divider moved. A hidden one is skipped, as its width
        // says nothing about the size to bring back.
        if (isSidebarVisible() && PLMSidebarWidthIsRemembered(m_sidebarView->width())) {
            m_workspaceSidebarWidth = m_sidebarView->width();
            settings.setLayoutValue(m_workspaceSidebarWidth, QLatin1String(PLMWorkspaceSidebarWidthKey));
        }
        if (isSidePreviewVisible() && PLMSidePreviewWidthIsRemembered(m_sidePreviewView->width())) {
            m_sidePreviewWidth = m_sidePreviewView->width();
            settings.setLayoutValue(m_sidePreviewWidth, QLatin1String(PLMSidePreviewWidthKey));
        }
        return;
    }
    if (split == m_paneSplitView) {
        const double available = availablePaneSplitWidth();
        if (m_paneSplitRestoring || available <= 0) {
            return;
        }
        // The left pane's share of the width without the handle: 300 of 1000 is stored as 0.3.
        // `available` is a double, so the division keeps its fraction.
        if (split->userDraggingDivider()) {
            // Saved on every move of a drag, not only at its end.
            m_paneSplitFraction = split->sizes().value(0) / available;
            settings.setMainPaneSplitFraction(m_paneSplitFraction);
        }
    }
}

// The restore is queued, not run on the spot, so the splitter can finish its own resize first.
// Several resizes may queue several restores; each one applies the same fraction to the width it
// finds. Before the split is ready, the layout passes place the divider themselves.
void PLMMainWindowSplits::paneSplitDidResize()
{
    if (m_paneSplitRestoring || !m_paneSplitReady || availablePaneSplitWidth() <= 0) {
        return;
    }
    // A window resize or a panel shown or hidden: keep the proportion.
    PLMDispatch::async(PLMDispatch::mainQueue(), *m_lifetime, [this] { restorePaneSplitFraction(); });
}

bool PLMMainWindowSplits::isSidebarVisible() const
{
    // isHidden() and not isVisible(): a place switched on inside a window that is not on screen
    // yet must already count as visible. A destroyed place counts as hidden.
    return m_sidebarView && !m_sidebarView->isHidden();
}

bool PLMMainWindowSplits::isSidePreviewVisible() const
{
    return m_sidePreviewView && !m_sidePreviewView->isHidden();
}

bool PLMMainWindowSplits::isCollectShelfVisible() const
{
    return m_collectShelfView && !m_collectShelfView->isHidden();
}

bool PLMMainWindowSplits::isPanelVisible(Panel panel) const
{
    switch (panel) {
    case Panel::Sidebar:
        return isSidebarVisible();
    case Panel::SidePreview:
        return isSidePreviewVisible();
    case Panel::CollectShelf:
        return isCollectShelfVisible();
    }
    return false;
}

// The steps depend on their order. The old extent is read while the panel still has one, the
// visibility changes next, the remembered size is applied after a fresh layout, and the settings
// come last so that they save the updated members.
void PLMMainWindowSplits::setPanelVisible(Panel panel, bool visible, bool persist)
{
    QWidget *view = panel == Panel::Sidebar ? m_sidebarView.data()
        : panel == Panel::SidePreview       ? m_sidePreviewView.data()
                                            : m_collectShelfView.data();
    PLMStableSplitView *split
        = panel == Panel::CollectShelf ? m_mainShelfSplitView.data() : m_workspacePanelSplitView.data();
    if (!view || !split) {
        return;
    }
    const bool wasHidden = view->isHidden();
    // Only the step from shown to hidden records a size; a panel that is hidden already has no
    // current one.
    if (!visible && !wasHidden) {
        // A collapsed or over-wide panel never becomes the remembered size.
        switch (panel) {
        case Panel::Sidebar:
            if (PLMSidebarWidthIsRemembered(view->width())) {
                m_workspaceSidebarWidth = view->width();
            }
            break;
        case Panel::SidePreview:
            if (PLMSidePreviewWidthIsRemembered(view->width())) {
                m_sidePreviewWidth = view->width();
            }
            break;
        case Panel::CollectShelf:
            if (PLMCollectShelfHeightIsRemembered(view->height())) {
                m_collectShelfHeight = view->height();
            }
            break;
        }
    }
    view->setVisible(visible);
    if (visible) {
        // The place just shown needs its share of the window before sizes can be divided.
        layOutNow(m_window);
        if (panel == Panel::CollectShelf) {
            const double height
                = std::clamp(m_collectShelfHeight, kPLMCollectShelfHeightMin, kPLMCollectShelfHeightMax);
            const int total = split->height();
            // The handle is taken off as well: a split 700 high with a shelf of 200 and a handle
            // of 5 gives position 495 and sizes 495 and 200. If too little would remain above, the
            // sizes from the layout stand, but the shelf is still shown and focused.
            const double position = total - height - split->handleWidth();
            if (position > kPLMShelfMinimumSpaceAbove) {
                split->setSizes({int(position), total - int(position) - split->handleWidth()});
            }
            view->setFocus(Qt::OtherFocusReason);
        } else {
            restoreOptionalPanelWidths();
        }
    }
    // Even without `persist` the remembered sizes above have changed in memory; only the settings
    // stay as they were.
    if (!persist) {
        return;
    }
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    switch (panel) {
    case Panel::Sidebar:
        settings.setLayoutValue(visible, QLatin1String(PLMSettingShowSidebar));
        // A width below the minimum is not written, so the one saved earlier survives.
        if (m_workspaceSidebarWidth >= kPLMWorkspaceSidebarWidthMin) {
            settings.setLayoutValue(m_workspaceSidebarWidth, QLatin1String(PLMWorkspaceSidebarWidthKey));
        }
        break;
    case Panel::SidePreview:
        settings.setLayoutValue(visible, QLatin1String(PLMSettingShowSidePreview));
        if (m_sidePreviewWidth >= kPLMSidePreviewWidthMin) {
            settings.setLayoutValue(m_sidePreviewWidth, QLatin1String(PLMSidePreviewWidthKey));
        }
        break;
    case Panel::CollectShelf:
        settings.setLayoutValue(visible, QLatin1String(PLMSettingShowCollectShelf));
        settings.setLayoutValue(m_collectShelfHeight, QLatin1String(PLMCollectShelfHeightKey));
        break;
    }
}
