// SPDX-License-Identifier: GPL-3.0-or-later
// Cut marks and the statistics line: which local items are shown dimmed
// because they were cut, and the sizes and counts of the selection and the
// listing, rewritten after every selection change and every listing.
#include "pane/PLMFilePaneViewController.h"

#include "pane/listing/PLMListingStatistics.h"
#include "pane/listing/PLMPaneListing.h"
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
    m_selection.cutClipboardVisualPaths = std::move(paths);
    updateVisibleSelectionAppearance();
}

void PLMFilePaneViewController::clearCutClipboardVisualState()
{
    if (m_selection.cutClipboardVisualPaths && !m_selection.cutClipboardVisualPaths->isEmpty()) {
        m_selection.cutClipboardVisualPaths->clear();
        updateVisibleSelectionAppearance();
    }
}

bool PLMFilePaneViewController::itemIsVisuallyCut(const PLMItem &item) const
{
    if (!m_selection.cutClipboardVisualPaths || m_selection.cutClipboardVisualPaths->isEmpty()) {
        return false;
    }
    const QString path = PLMCleanLocalPath(item.url);
    return !path.isEmpty() && m_selection.cutClipboardVisualPaths->contains(path);
}

double PLMFilePaneViewController::cutDimmingAlphaForRow(qsizetype row) const
{
    if (row < 0 || row >= items().size() || !itemIsVisuallyCut(*items().at(row))) {
        return 1.0;
    }
    return m_wiring.activePane && m_selection.selection.contains(row) ? kCutSelectedActiveAlpha : kCutAlpha;
}

void PLMFilePaneViewController::updateStatus()
{
    if (m_view != nullptr) {
        const PLMListingStatistics &statistics = m_listing->statistics();
        m_view->setStatusText(statistics.statusText(statistics.selectionTotals(m_selection.selection)));
    }
}
