// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/images/PLMImageOperations.h"

#include <QList>
#include <QUrl>

#include <memory>

class PLMImageWriteBack;

// What one image batch edits: `staged` local files read in order;
// `originals` the items as selected at the same positions (a missing one is
// its staged URL); copies go to `outputFolder` unless `inPlace`.
struct PLMImageBatchRequest {
    QList<QUrl> staged;
    QList<QUrl> originals;
    QUrl outputFolder;
    bool inPlace = false;
    QString title;
    PLMImageOperation operation;
};

// An image batch as a job: one worker of its own edits the items one after
// the other, checking between items for a cancel. In place, each result is
// written to a hidden ".plm-image-…" sibling and renamed over the original
// (never removed first), then items of archives, connections and devices are
// written back through `writeBack`; a failed write-back leaves the origin as
// it was and counts the item failed. A copy takes the first free name in the
// output folder. The end reads "Image task complete", "Image task complete.
// N failed" or "Image task cancelled".
class PLMImageBatchJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMImageBatchJob(PLMImageBatchRequest request, std::weak_ptr<PLMImageWriteBack> writeBack,
                     QObject *parent = nullptr);

    const PLMImageBatchRequest &request() const { return m_request; }
    // The items made or edited (their originals in place), once ended.
    const QList<QUrl> &results() const { return m_results; }

Q_SIGNALS:
    // Before an item (`itemEnded` false) and after it: `done` items are done.
    void stepped(qsizetype done, const QString &name, bool itemEnded);
    // An item failed: the error's text.
    void itemFailed(const QString &message);

protected:
    void run() override;

private:
    PLMImageBatchRequest m_request;
    std::weak_ptr<PLMImageWriteBack> m_writeBack;
    QList<QUrl> m_results;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};
