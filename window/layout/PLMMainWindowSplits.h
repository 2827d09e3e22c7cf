// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <memory>

class PLMLifetime;
class PLMStableSplitView;
class PLMTabEdgeDropSplitView;
class QWidget;

// The three nested splits of a main window: the two pane views side by side
// (the pane split), between the places of the workspace sidebar and the side
// preview (the panel split), above the place of the Collect Shelf (the shelf
// split). It restores the saved pane fraction and panel sizes after the
// window's first layout, remembers what the user drags, keeps the pane
// proportion through later resizes, and answers the places' visibility. The
// panel places stay hidden while there is no sidebar, preview or shelf to show
// in them: an empty place would only take room from the panes.
//
// The split widgets belong to whoever places view(). Main thread only.
class PLMMainWindowSplits final : public QObject
{
    Q_OBJECT

public:
    // Builds the splits around the two pane views. `window` is laid out before
    // the sizes are restored.
    PLMMainWindowSplits(QWidget *window, QWidget *leftPaneView, QWidget *rightPaneView, QObject *parent = nullptr);
    ~PLMMainWindowSplits() override;

    // The outermost split, to place in the window.
    QWidget *view() const;

    PLMStableSplitView *mainShelfSplitView() const;
    PLMStableSplitView *workspacePanelSplitView() const;
    PLMTabEdgeDropSplitView *paneSplitView() const;
    QWidget *sidebarView() const { return m_sidebarView; }
    QWidget *sidePreviewView() const { return m_sidePreviewView; }
    QWidget *collectShelfView() const { return m_collectShelfView; }

    double paneSplitFraction() const { return m_paneSplitFraction; }
    double workspaceSidebarWidth() const { return m_workspaceSidebarWidth; }
    double sidePreviewWidth() const { return m_sidePreviewWidth; }
    // The remembered preview width, used when the panel is next laid out or
    // shown; not saved.
    void setSidePreviewWidth(double width) { m_sidePreviewWidth = width; }
    double collectShelfHeight() const { return m_collectShelfHeight; }
    // The pane split's width without its divider; 0 while it has none.
    double availablePaneSplitWidth() const;

    bool isSidebarVisible() const;
    bool isSidePreviewVisible() const;
    bool isCollectShelfVisible() const;

    // Shows or hides a panel place. Hiding a shown panel first remembers its
    // extent when that lies in the panel's range; showing lays the window out
    // and restores the remembered size (the shelf only when its divider would
    // leave more than 300 points above it). With `persist`, the visibility
    // and the size are saved: the sidebar's and preview's sizes only from the
    // bottom of their ranges up, the shelf's always.
    enum class Panel { Sidebar, SidePreview, CollectShelf };
    void setPanelVisible(Panel panel, bool visible, bool persist);
    bool isPanelVisible(Panel panel) const;

    // After the window's first layout: the saved panel sizes and pane
    // fraction, then later resizes keep the pane proportion.
    void runFirstLayoutPass();
    bool isPaneSplitReady() const { return m_paneSplitReady; }
    // The default pane fraction, laid out now and once more after the
    // window's next layout.
    void restoreDefaultPaneSplit();
    void setDividerColour(const QColor &colour);
    // Lays the pane divider out at `fraction` of the panes' width (an opened
    // workspace); the saved fraction stays as it is.
    void setPaneSplitFraction(double fraction);

Q_SIGNALS:
    // The first layout pass restored the saved sizes.
    void paneSplitDidBecomeReady();
    // A pane tab was dropped onto the pane split's outer edge.
    void tabDroppedOnEdge(const QString &pane, qint64 tabIndex, QPointF screenPoint);

private:
    void restorePaneSplitFraction();
    void restoreDefaultPaneSplitAfterLayout();
    void restoreOptionalPanelWidths();
    void splitViewDidResizeSubviews(PLMStableSplitView *split);
    void paneSplitDidResize();

    QWidget *m_window = nullptr;
    QPointer<PLMStableSplitView> m_mainShelfSplitView;
    QPointer<PLMStableSplitView> m_workspacePanelSplitView;
    QPointer<PLMStableSplitView> m_paneSplitView;
    QPointer<QWidget> m_sidebarView;
    QPointer<QWidget> m_sidePreviewView;
    QPointer<QWidget> m_collectShelfView;
    double m_workspaceSidebarWidth = 0;
    double m_sidePreviewWidth = 0;
    double m_collectShelfHeight = 0;
    double m_paneSplitFraction = 0.5;
    bool m_paneSplitReady = false;
    bool m_paneSplitRestoring = false;
    bool m_optionalPanelSplitRestoring = false;
    std::unique_ptr<PLMLifetime> m_lifetime; // last: guards the queued restores
};
