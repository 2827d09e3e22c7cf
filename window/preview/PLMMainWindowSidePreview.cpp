// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/preview/PLMMainWindowSidePreview.h"

#include "pane/PLMPane.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/staging/PLMMainWindowStaging.h"

#include <QVBoxLayout>

PLMMainWindowSidePreview &PLMMainWindowSidePreview::install(PLMMainWindowController &window, QWidget *place)
{
    return *new PLMMainWindowSidePreview(window, place);
}

PLMMainWindowSidePreview *PLMMainWindowSidePreview::of(const PLMMainWindowController &window)
{
    return window.findChild<PLMMainWindowSidePreview *>(QString(), Qt::FindDirectChildrenOnly);
}

PLMMainWindowSidePreview::PLMMainWindowSidePreview(PLMMainWindowController &window, QWidget *place)
    : QObject(&window), m_window(window), m_place(place)
{
    m_panel = new PLMSidePreviewViewController;
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);

    const QPointer<PLMMainWindowSidePreview> self(this);
    m_panel->closeHandler = [self] {
        if (self) {
            self->m_window.bars()->setVisible(PLMMainWindowBars::Bar::SidePreview, false, true);
        }
    };
    m_panel->quickLookHandler = [self] {
        if (self && self->m_window.staging()) {
            self->m_window.staging()->quickLook();
        }
    };

    connect(window.bars(), &PLMMainWindowBars::panelVisibilityChanged, this, [this] { placeVisibilityChanged(); });
    PLMMainWindowPaneDelegate *delegate = window.paneDelegate();
    const auto followActivePane = [this](PLMPane *pane) {
        if (pane == m_window.activePane()) {
            feedSelection();
        }
    };
    connect(delegate, &PLMMainWindowPaneDelegate::paneSelectionChanged, this, followActivePane);
    connect(delegate, &PLMMainWindowPaneDelegate::paneLocationChanged, this, followActivePane);
    // The window makes the pane active first; the preview follows after.
    connect(
        delegate, &PLMMainWindowPaneDelegate::activePaneRequested, this, [this] { feedSelection(); },
        Qt::QueuedConnection);
    placeVisibilityChanged();
}

void PLMMainWindowSidePreview::placeVisibilityChanged()
{
    const bool shown = m_place && !m_place->isHidden();
    if (shown == m_panel->isActive()) {
        return;
    }
    m_panel->setActive(shown);
    if (shown) {
        feedSelection();
    }
}

void PLMMainWindowSidePreview::feedSelection()
{
    if (!m_panel || !m_panel->isActive()) {
        return;
    }
    PLMPane *pane = m_window.activePane();
    m_panel->previewURLs(pane ? pane->selectedURLs() : QList<QUrl>());
}

void PLMMainWindowSidePreview::toggleTextWordWrap()
{
    m_panel->toggleTextWordWrap();
}

bool PLMMainWindowSidePreview::canToggleTextWordWrap() const
{
    return m_panel && m_panel->canToggleTextWordWrap();
}

bool PLMMainWindowSidePreview::isTextWordWrapEnabled() const
{
    return m_panel && m_panel->isTextWordWrapEnabled();
}
