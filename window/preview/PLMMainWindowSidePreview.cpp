// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/preview/PLMMainWindowSidePreview.h"

#include "pane/PLMPane.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/staging/PLMMainWindowStaging.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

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
    // The place has no layout: it sizes the panel itself, so that a new title
    // or details text lays out the panel alone and never the whole window
    // (the splits keep the place's width within its range).
    m_panel = new PLMSidePreviewViewController(place);
    m_panel->setGeometry(place->rect());

    const QPointer<PLMMainWindowSidePreview> self(this);
    m_panel->closeHandler = [self] {
        if (self) {
            self->m_window.bars()->setVisible(PLMMainWindowBars::Bar::SidePreview, false, true);
        }
    };
    // The preview's keys come before the window's commands and the pane's
    // own keys while the preview holds the focus.
    window.commandWindow()->setPreviewFindKeyHandler(
        [self](QKeyEvent *event) { return self && self->handleKey(event); });
    m_panel->quickLookHandler = [self] {
        if (self && self->m_window.staging()) {
            self->m_window.staging()->quickLook();
        }
    };
    m_panel->openInternalViewerHandler = [self](const QUrl &url) {
        if (self && self->m_window.staging()) {
            self->m_window.staging()->openPreviewImageURLInInternalViewer(url);
        }
    };

    // Whoever shows or hides the place (Shift+F3, the menu, the toolbar, a
    // workspace, the saved choice at start), the panel follows.
    place->installEventFilter(this);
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

bool PLMMainWindowSidePreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_place && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        placeVisibilityChanged();
    } else if (watched == m_place && event->type() == QEvent::Resize && m_panel) {
        m_panel->setGeometry(m_place->rect());
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// A modifier pressed alone (Ctrl before F) is no key of the pane's.
bool isModifierKey(int key)
{
    return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || key == Qt::Key_Super_L || key == Qt::Key_Super_R
        || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R || key == Qt::Key_AltGr || key == Qt::Key_unknown;
}

} // namespace

bool PLMMainWindowSidePreview::handleKey(QKeyEvent *event)
{
    if (!m_panel || event->type() != QEvent::KeyPress) {
        return false;
    }
    PLMPane *pane = m_window.activePane();
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    const bool backtab = event->key() == Qt::Key_Backtab && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    // Its own keys while the focus is in the panel, the find field included.
    if (m_panel->handlePreviewKey(event)) {
        return true;
    }
    // In: Shift+Tab from the pane's list, while the panel is shown (Tab
    // itself switches panes).
    if (!m_panel->hasContentFocus()) {
        QWidget *focus = QApplication::focusWidget();
        QWidget *list = pane ? pane->view() : nullptr;
        return backtab && list && focus && (focus == list || list->isAncestorOf(focus)) && m_place
            && m_place->isVisible() && m_panel->focusContent();
    }
    if (!pane) {
        return false;
    }
    // Out: Tab, Shift+Tab and Escape go back to the active pane.
    const bool tab = event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier;
    if (tab || backtab || (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)) {
        pane->focus();
        return true;
    }
    if (m_panel->usesContentKey(*event) || isModifierKey(event->key())) {
        return false;
    }
    // Any other key is the pane's, as everywhere else in the window: the
    // rest of the window's key handling takes it with the pane focused.
    pane->focus();
    return false;
}

void PLMMainWindowSidePreview::placeVisibilityChanged()
{
    if (!m_panel) {
        return;
    }
    const bool shown = m_place && !m_place->isHidden();
    if (shown == m_panel->isActive()) {
        return;
    }
    m_panel->setActive(shown);
    m_fed = false;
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
    const QList<QUrl> urls = pane ? pane->selectedURLs() : QList<QUrl>();
    // A pane reports itself active again, or its selection unchanged: the
    // preview already shows it.
    if (!m_fed || urls != m_panel->urls()) {
        m_fed = true;
        m_panel->previewURLs(urls);
    }
}

void PLMMainWindowSidePreview::toggleTextWordWrap()
{
    if (m_panel) {
        m_panel->pages()->toggleWordWrap();
    }
}

bool PLMMainWindowSidePreview::canToggleTextWordWrap() const
{
    return m_panel && m_panel->pages()->canToggleWordWrap();
}

bool PLMMainWindowSidePreview::isTextWordWrapEnabled() const
{
    return m_panel && m_panel->pages()->isWordWrapEnabled();
}
