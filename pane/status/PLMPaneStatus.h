// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PLMListingStatistics;
class PLMPaneSelection;

// Cut marks and the statistics line of one pane: which local items are
// shown dimmed because they were cut, and the sizes and counts of the
// selection and the listing. Reads the rows and the selection through the
// sources; the line goes out through textChanged(). Main thread.
class PLMPaneStatus : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        // The rows shown; outlives this object.
        const PLMItemList *items = nullptr;
        std::function<const PLMPaneSelection &()> selection;
        std::function<bool()> isActivePane;
        // The totals of the rows shown, kept by the listing.
        std::function<const PLMListingStatistics &()> statistics;
        // What the listing left out of its folder; said after the counts.
        std::function<QString()> listingNote;
    };

    explicit PLMPaneStatus(Sources sources, QObject *parent = nullptr);
    ~PLMPaneStatus() override;

    // The items of a cut; only local paths are marked.
    void setCutURLs(const QList<QUrl> &urls);
    void clearCutMarks();
    bool isCut(const PLMItem &item) const;
    // Opacity of a row's name and icon: dimmed when its item is cut.
    double cutDimmingAlphaForRow(qsizetype row) const;

    // Writes the statistics line anew.
    void update();

Q_SIGNALS:
    void cutMarksChanged();
    void textChanged(const QString &text);

private:
    Sources m_sources;
    std::optional<QSet<QByteArray>> m_cutPaths; // by bytes: names that read alike stay apart
};
