// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics line is rewritten after every selection change and every
// listing; the statistics of a listing are built once and follow its rows.
#include "pane/status/PLMPaneStatus.h"

#include "pane/listing/PLMListingStatistics.h"
#include "platform/PLMLocalPath.h"

namespace {
// Holds the paths marked as cut and turns them into an opacity per row, and composes the pane's
// status text. The set changes through setCutURLs() and clearCutMarks(), which announce it with
// cutMarksChanged(); cutDimmingAlphaForRow() combines it through isCut() with the rows, selection
// and active state as they are at the call. update() is independent of the marks and pulls its
// totals anew.
constexpr double kCutAlpha = 0.48;
constexpr double kCutSelectedActiveAlpha = 0.74;
} // namespace

PLMPaneStatus::PLMPaneStatus(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
}

PLMPaneStatus::~PLMPaneStatus() = default;

void PLMPaneStatus::setCutURLs(const QList<QUrl> &urls)
{
    QSet<QByteArray> paths;
    for (const QUrl &url : urls) {
        // The set holds no empty path, and a path given twice is stored once.
        if (QByteArray path = PLMCleanLocalPathBytes(url); !path.isEmpty()) {
            paths.insert(std::move(path));
        }
    }
    m_cutPaths = std::move(paths);
    Q_EMIT cutMarksChanged();
}

void PLMPaneStatus::clearCutMarks()
{
    if (m_cutPaths && !m_cutPaths->isEmpty()) {
        m_cutPaths->clear();
        Q_EMIT cutMarksChanged();
    }
}

bool PLMPaneStatus::isCut(const PLMItem &item) const
{
    if (!m_cutPaths || m_cutPaths->isEmpty()) {
        return false;
    }
    const QByteArray path = PLMCleanLocalPathBytes(item.url);
    return !path.isEmpty() && m_cutPaths->contains(path);
}

double PLMPaneStatus::cutDimmingAlphaForRow(qsizetype row) const
{
    const PLMItemList &items = *m_sources.items;
    if (row < 0 || row >= items.size() || !isCut(*items.at(row))) {
        return 1.0;
    }
    // A cut row that is selected gets 0.74 in the active pane but 0.48 in an inactive one.
    return m_sources.isActivePane() && m_sources.selection().contains(row) ? kCutSelectedActiveAlpha : kCutAlpha;
}

void PLMPaneStatus::update()
{
    const PLMListingStatistics &statistics = m_sources.statistics();
    QString text = statistics.statusText(statistics.selectionTotals(m_sources.selection()));
    // listingNote is the one source that may be left unset.
    if (const QString note = m_sources.listingNote ? m_sources.listingNote() : QString(); !note.isEmpty()) {
        text += QStringLiteral(" — ") + note;
    }
    Q_EMIT textChanged(text);
}
