// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/sidepreview/PLMMainWindowSidePreview.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuLayout.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "viewers/PLMSidePreviewTextPages.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

void PLMMainWindowSidePreview::attach(PLMWindowHost &host)
{
    if (PLMWindowSidePreviewPlaceService *place = host.service<PLMWindowSidePreviewPlaceService>();
        place && place->sidePreviewPlace()) {
        auto *preview = new PLMMainWindowSidePreview(host, *place);
        host.offerService<PLMSidePreviewService>(*preview);
    }
}

PLMMainWindowSidePreview *PLMMainWindowSidePreview::of(PLMWindowHost &window)
{
    return window.hostObject()->findChild<PLMMainWindowSidePreview *>(QString(), Qt::FindDirectChildrenOnly);
}

PLMMainWindowSidePreview::PLMMainWindowSidePreview(PLMWindowHost &window, PLMWindowSidePreviewPlaceService &place)
    : QObject(window.hostObject()), m_window(window), m_place(place.sidePreviewPlace())
{
    // The place has no layout: it sizes the panel itself, so that a new title
    // or details text lays out the panel alone and never the whole window
    // (the splits keep the place's width within its range).
    m_panel = new PLMSidePreviewViewController(m_place);
    m_panel->setGeometry(m_place->rect());

    const QPointer<PLMMainWindowSidePreview> self(this);
    m_panel->closeHandler = [self] {
        if (PLMWindowPanelsService *panels = self ? self->m_window.service<PLMWindowPanelsService>() : nullptr) {
            panels->setSidePreviewVisible(false);
        }
    };
    // The preview's keys come before the window's commands and the pane's
    // own keys while the preview holds the focus.
    place.setPreviewKeyHandler([self](QKeyEvent *event) { return self && self->handleKey(event); });
    // The button runs the command, as its key and menu item do.
    m_panel->quickLookHandler = [self] {
        if (self) {
            self->m_window.handleCommand(PLMCommand::QuickLook);
        }
    };
    m_panel->openInternalViewerHandler = [self](const QUrl &url) {
        if (PLMViewingService *viewing = self ? self->m_window.service<PLMViewingService>() : nullptr) {
            viewing->openPreviewImageURLInInternalViewer(url);
        }
    };

    // Whoever shows or hides the place (Shift+F3, the menu, the toolbar, a
    // workspace, the saved choice at start), the panel follows.
    m_place->installEventFilter(this);
    place.observeActivePaneSelection(this, [this] { feedSelection(); });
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

void PLMMainWindowSidePreview::readMenuState(PLMMenuWindowState &state) const
{
    if (!m_panel) {
        return;
    }
    state.previewWordWrapAvailable = m_panel->pages()->canToggleWordWrap();
    state.previewWordWrapOn = m_panel->pages()->isWordWrapEnabled();
    if (m_panel->isActive()) {
        state.previewZoomInAvailable = m_panel->image()->canZoomIn();
        state.previewZoomOutAvailable = m_panel->image()->canZoomOut();
        state.previewZoomToFitAvailable = m_panel->image()->canZoomToFit();
        state.previewFullScreenAvailable = m_panel->image()->canOpenFullScreen();
        state.previewVideoAvailable = m_panel->media()->canControl();
        state.previewVideoFullScreen = m_panel->media()->isFullScreen();
    }
}

namespace {

using Panel = PLMSidePreviewViewController;
using Image = PLMSidePreviewImageDisplay;
using Media = PLMSidePreviewMediaDisplay;

// Runs one of the panel's own actions on one of its displays; beeps without
// a panel.
template<typename Shown, Shown *(Panel::*display)() const, void (Shown::*action)()>
void panelDo(PLMWindowHost &host, const PLMCommandInvocation &)
{
    PLMMainWindowSidePreview *preview = PLMMainWindowSidePreview::of(host);
    if (!preview || !preview->panel()) {
        QApplication::beep();
        return;
    }
    ((preview->panel()->*display)()->*action)();
}

PLMMenuItemValidation enabledWhen(bool on)
{
    return {on, std::nullopt, std::nullopt};
}

} // namespace

void PLMMainWindowSidePreview::registerCommands(PLMCommandRegistrar &registrar)
{
    constexpr PLMCommandTarget window = PLMCommandTarget::Window;
    registrar.add(
        PLMCommand::TogglePreviewTextWordWrap, window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowSidePreview *preview = of(host); preview && preview->m_panel) {
                preview->m_panel->pages()->toggleWordWrap();
            }
        },
        [](const PLMMenuWindowState &state, const QVariant &) {
            return PLMMenuItemValidation{state.previewWordWrapAvailable, state.previewWordWrapOn, std::nullopt};
        });

    const auto zoomIn
        = [](const PLMMenuWindowState &state, const QVariant &) { return enabledWhen(state.previewZoomInAvailable); };
    const auto zoomOut
        = [](const PLMMenuWindowState &state, const QVariant &) { return enabledWhen(state.previewZoomOutAvailable); };
    const auto zoomToFit = [](const PLMMenuWindowState &state, const QVariant &) {
        return enabledWhen(state.previewZoomToFitAvailable);
    };
    const auto fullScreen = [](const PLMMenuWindowState &state, const QVariant &) {
        return enabledWhen(state.previewFullScreenAvailable);
    };
    const auto media
        = [](const PLMMenuWindowState &state, const QVariant &) { return enabledWhen(state.previewVideoAvailable); };
    registrar.add(PLMCommand::ZoomPreviewImageIn, window, &panelDo<Image, &Panel::image, &Image::zoomIn>, zoomIn);
    registrar.add(PLMCommand::ZoomPreviewImageOut, window, &panelDo<Image, &Panel::image, &Image::zoomOut>, zoomOut);
    registrar.add(PLMCommand::ZoomPreviewImageToFit, window, &panelDo<Image, &Panel::image, &Image::zoomToFit>,
                  zoomToFit);
    registrar.add(PLMCommand::OpenPreviewImageFullScreen, window,
                  &panelDo<Image, &Panel::image, &Image::openFullScreen>, fullScreen);
    registrar.add(PLMCommand::TogglePreviewVideoPlayback, window,
                  &panelDo<Media, &Panel::media, &Media::togglePlayback>, media);
    registrar.add(PLMCommand::StopPreviewVideo, window, &panelDo<Media, &Panel::media, &Media::stop>, media);
    registrar.add(PLMCommand::RewindPreviewVideo, window, &panelDo<Media, &Panel::media, &Media::rewind>, media);
    registrar.add(PLMCommand::ForwardPreviewVideo, window, &panelDo<Media, &Panel::media, &Media::forward>, media);
    registrar.add(PLMCommand::TogglePreviewVideoFullScreen, window,
                  &panelDo<Media, &Panel::media, &Media::toggleFullScreen>,
                  [](const PLMMenuWindowState &state, const QVariant &) {
                      return PLMMenuItemValidation{state.previewVideoAvailable, std::nullopt,
                                                   state.previewVideoFullScreen ? QStringLiteral("Exit Full Screen")
                                                                                : QStringLiteral("Enter Full Screen")};
                  });

    registrar.addMenuItems(PLMMenuBarMenu::View, 80, {PLMCommand::TogglePreviewTextWordWrap});
    registrar.addMenuRun(
        {PLMMenuBarMenu::View,
         90,
         "Preview Zoom",
         nullptr,
         {PLMCommand::ZoomPreviewImageIn, PLMCommand::ZoomPreviewImageOut, PLMCommand::ZoomPreviewImageToFit,
          kPLMMenuSeparator, PLMCommand::OpenPreviewImageFullScreen}});
    registrar.addMenuRun(
        {PLMMenuBarMenu::View,
         100,
         "Preview Playback",
         nullptr,
         {PLMCommand::TogglePreviewVideoPlayback, PLMCommand::StopPreviewVideo, PLMCommand::RewindPreviewVideo,
          PLMCommand::ForwardPreviewVideo, PLMCommand::TogglePreviewVideoFullScreen}});
}
