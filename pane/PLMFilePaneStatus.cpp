// SPDX-License-Identifier: GPL-3.0-or-later
// Cut marks and the statistics line: which local items are shown dimmed
// because they were cut, and the sizes and counts of the selection and the
// listing, rewritten after every selection change and every listing.
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "pane/PLMListingStatistics.h"
#include "platform/PLMLocalPath.h"

#include <QDir>

namespace {
constexpr double kCutAlpha = 0.48;
constexpr double kCutSelectedActiveAlpha = 0.74;
} // namespace

void PLMFilePaneViewController::setCutClipboardVisualURLs(const QList<QUrl> &urls)
{
    QSet<QString> paths;
    for (const QUrl &url : urls) {
        if (QString path = PLMCleanLocalPath(url); !path.isEmpty()) {
            paths.insert(std::move(path));
        }
    }
    m_cut.cutClipboardVisualPaths = std::move(paths);
    updateVisibleSelectionAppearance();
}

void PLMFilePaneViewController::clearCutClipboardVisualState()
{
    if (m_cut.cutClipboardVisualPaths && !m_cut.cutClipboardVisualPaths->isEmpty()) {
        m_cut.cutClipboardVisualPaths->clear();
        updateVisibleSelectionAppearance();
    }
}

bool PLMFilePaneViewController::itemIsVisuallyCut(const PLMItem &item) const
{
    if (!m_cut.cutClipboardVisualPaths || m_cut.cutClipboardVisualPaths->isEmpty()) {
        return false;
    }
    const QString path = PLMCleanLocalPath(item.url);
    return !path.isEmpty() && m_cut.cutClipboardVisualPaths->contains(path);
}

double PLMFilePaneViewController::cutDimmingAlphaForRow(qsizetype row) const
{
    if (row < 0 || row >= m_listing.items.size() || !itemIsVisuallyCut(*m_listing.items.at(row))) {
        return 1.0;
    }
    return m_wiring.activePane && m_selection->set().contains(row) ? kCutSelectedActiveAlpha : kCutAlpha;
}

void PLMFilePaneViewController::updateStatus()
{
    if (!m_statistics || m_statistics->rowCount() != m_listing.items.size()) {
        m_statistics = std::make_unique<PLMListingStatistics>(m_listing.items);
    }
    if (m_view != nullptr) {
        m_view->setStatusText(m_statistics->statusText(m_statistics->selectionTotals(m_selection->set())));
    }
}
