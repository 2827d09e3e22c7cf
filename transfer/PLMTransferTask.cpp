// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferTask.h"

#include <QUuid>

// Sets up a task and hands out copies of its public face. The constructor fills the face without
// the lock, as no other thread can know the object yet; later reads take m_mutex.
PLMTransferTask::PLMTransferTask(PLMTransferOperation operation, QUrl source, QUrl destination, bool overwrite)
    : m_identifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_operation(operation)
    , m_source(std::move(source))
    , m_destination(std::move(destination))
    , m_overwrite(overwrite)
{
    PLMTransferTaskSnapshot &face = m_fields.face;
    face.identifier = m_identifier;
    face.operation = m_operation;
    face.sourceURL = m_source;
    face.destinationURL = m_destination;
    face.overwriteExistingItems = m_overwrite;
    face.createdAt = QDateTime::currentDateTimeUtc();
    face.updatedAt = face.createdAt;
}

PLMTransferTaskSnapshot PLMTransferTask::snapshot() const
{
    std::lock_guard lock(m_mutex);
    PLMTransferTaskSnapshot copy = m_fields.face;
    // The token holds the cancelled state and can change without the face being touched, so the
    // flag is read afresh for each copy.
    copy.cancelled = m_cancellation.isCancelled();
    return copy;
}

PLMTransferStatus PLMTransferTask::status() const
{
    std::lock_guard lock(m_mutex);
    return m_fields.face.status;
}
