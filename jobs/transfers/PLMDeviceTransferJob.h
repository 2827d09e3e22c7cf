// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"

#include <QList>
#include <QUrl>

class PLMDeviceProvider;

// Device items into a local folder (a download) or local files onto a device
// folder (an upload), by the device's provider, as a job: Cancel stops the
// work between items, a failure or cancel before any source went takes back
// what the download made, and a move removes its sources only once every
// item arrived. The job's type is the command's word ("Copy", "Move").
class PLMDeviceTransferJob final : public PLMJob
{
    Q_OBJECT

public:
    enum class Direction { Download, Upload };

    // `provider` outlives the job's start.
    PLMDeviceTransferJob(PLMDeviceProvider *provider, QList<QUrl> urls, QUrl folder, Direction direction,
                         PLMCopyMoveOperation operation, QObject *parent = nullptr);

    // "Copying 2 device items", "Moving 1 item to device".
    QString runningTitle() const;
    // After the end: the items made (none after a cancel).
    const QList<QUrl> &created() const { return m_created; }

protected:
    void run() override;

private:
    PLMDeviceProvider *m_provider;
    QList<QUrl> m_urls;
    QUrl m_folder;
    Direction m_direction;
    bool m_move;
    QList<QUrl> m_created;
};
