// SPDX-License-Identifier: GPL-3.0-or-later
// View modes: switching between the list and the grids with the selection
// kept.
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "core/PLMAnalytics.h"
#include "platform/PLMDispatch.h"

namespace {

QString analyticsNameForViewMode(PLMViewMode mode)
{
    switch (mode) {
    case PLMViewMode::Columns:
        return QStringLiteral("columns");
    case PLMViewMode::Icons:
        return QStringLiteral("icons");
    case PLMViewMode::LargeIcons:
        return QStringLiteral("large_icons");
    case PLMViewMode::List:
        break;
    }
    return QStringLiteral("list");
}

} // namespace

void PLMFilePaneViewController::setViewMode(PLMViewMode mode)
{
    if (mode == m_location.viewMode) {
        return;
    }
    const QList<QUrl> selection = m_selection->selectedURLsIncludingParent();
    m_location.viewMode = mode;
    PLMAnalytics::sharedAnalytics().captureEvent(QStringLiteral("view_mode_changed"),
                                                 {{QStringLiteral("mode"), analyticsNameForViewMode(mode)}});
    if (m_view != nullptr) {
        m_view->viewModeDidChange(mode);
    }
    updatePrimaryContentVisibility();
    if (m_view != nullptr) {
        m_view->reloadVisibleContentView();
    }
    // The new view has its width only after the next layout pass: redraw and
    // select again then, unless the mode moved on meanwhile.
    PLMDispatch::runOnMain(m_lifetime, [this, mode, selection] {
        if (m_location.viewMode != mode || m_view == nullptr) {
            return;
        }
        m_view->reloadVisibleContentView();
        if (!selection.isEmpty()) {
            m_selection->restoreForURLs(selection, PLMPaneSelectionModel::Scroll::No);
        }
    });
    if (!selection.isEmpty()) {
        m_selection->restoreForURLs(selection, PLMPaneSelectionModel::Scroll::No);
    }
    if (m_view != nullptr) {
        m_view->focusFileList();
    }
}
