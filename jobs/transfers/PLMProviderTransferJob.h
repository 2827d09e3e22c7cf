// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>

#include <memory>

class PLMProvider;

// Items carried by the get and put of their locations' providers, for kinds
// of location with no carrier of their own (PLMRegisteredProviders.h); local
// files and local folders go through the local provider. The steps:
// - survey: the destination listed once by its provider (the names it holds)
//   and the sources' folders by theirs (the sizes the progress counts);
// - one question when some names are taken: Replace All, or Skip those;
// - item by item: got into a managed temporary of its own (a local file is
//   used as it is), put into the destination, for a move the original
//   removed only once its put succeeded, then the temporary removed.
// An item is never put into the folder it is in (1850). A cancel is seen
// between items; a failure stops the batch and says what is
// where (the original stays). Nothing staged outlives the step it was made
// for. Without a destination the job only stages: each item got into a
// managed temporary of its own, handed over in the sources' order by
// staged() for the caller to remove (a cancel or a failure removes them).
// Provider calls complete on the main thread; the job never waits on them,
// and blocking steps (making a temporary, removing a local original) run on a
// queue of its own. Main thread.
class PLMProviderTransferJob final : public PLMJob
{
    Q_OBJECT

public:
    // `folder` empty: stage only.
    PLMProviderTransferJob(QList<QUrl> sources, QUrl folder, PLMCopyMoveOperation operation, QObject *parent = nullptr);
    ~PLMProviderTransferJob() override;

    // What a move removes once the copies are placed, when the sources are
    // staged copies of them: with one original per source each goes after
    // its own put, else all go after the last. Before start.
    void setOriginals(QList<QUrl> originals) { m_originals = std::move(originals); }

    QString runningTitle() const;
    bool isMove() const { return m_move; }
    const QList<QUrl> &sources() const { return m_sources; }
    // After the end: the items placed in the destination.
    const QList<QUrl> &placed() const { return m_placed; }
    // After the end of a stage-only job: the local copies, one per source.
    const QList<QUrl> &staged() const { return m_staged; }

protected:
    void run() override;

private:
    struct Step;
    std::shared_ptr<PLMProvider> providerFor(const QUrl &url) const;
    void survey();
    void surveyed(const QSet<QString> &taken);
    void next();
    void got(qsizetype index, const QUrl &local, const QUrl &temporary);
    void put(qsizetype index, const QUrl &local, const QUrl &temporary);
    void removeOriginals(const QList<QUrl> &originals, std::function<void(PLMOptionalError)> done);
    void itemDone(qsizetype index, const QUrl &temporary);
    void fail(qsizetype index, const PLMErrorValue &error, const QString &what, const QUrl &temporary);
    void end(const PLMOptionalError &error);
    void progress();

    QList<QUrl> m_sources;
    QList<QUrl> m_originals;
    QUrl m_folder;
    bool m_move;
    std::shared_ptr<PLMProvider> m_local;
    QSet<QString> m_taken;
    bool m_replace = false;
    bool m_skipped = false;          // an item was left out for its taken name
    QHash<QString, quint64> m_sizes; // by source URL
    qsizetype m_index = 0;
    quint64 m_bytesDone = 0;
    quint64 m_totalBytes = 0;
    quint64 m_itemsDone = 0;
    QList<QUrl> m_placed;
    QList<QUrl> m_staged;
    bool m_ended = false;
};
