// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The record of one remote edit session in "RemoteEditSessions.plist": a
// property-list array of dictionaries with these keys.
struct PLMRemoteEditRecord {
    QString remoteURL;       // "remoteURL", the remote URL's absolute string
    QString localPath;       // "localPath", the copy's path
    QString signature;       // "signature"
    QString remoteSignature; // "remoteSignature"
    bool conflictAcknowledged = false;
    QString pendingReason; // "pendingReason"

    bool operator==(const PLMRemoteEditRecord &) const = default;
};

// The array of the records.
QVariant PLMRemoteEditPropertyList(const QList<PLMRemoteEditRecord> &records);
// The records of a read property list; none when it is not an array of
// dictionaries or a known key holds a value of the wrong type (a damaged
// file restores nothing). Missing keys read as empty.
std::optional<QList<PLMRemoteEditRecord>> PLMRemoteEditRecordsFromPropertyList(const QVariant &list);

enum class PLMRemoteEditStateRead { Missing, Damaged, Read };
struct PLMRemoteEditState {
    PLMRemoteEditStateRead read = PLMRemoteEditStateRead::Missing;
    QList<PLMRemoteEditRecord> records;
};
// Reads the state file (capped: it is ours and small).
PLMRemoteEditState PLMReadRemoteEditState(const QString &path);
// Writes the records atomically, or removes the file when there are none.
PLMResult<void> PLMWriteRemoteEditState(const QString &path, const QList<PLMRemoteEditRecord> &records);

// Writes the state file on a serial queue of its own, so the thread that
// changes the state never waits for the disk. Records given while an older
// state waits replace it: the file always ends with the last state given.
// Any thread; the destructor waits for what was given.
class PLMRemoteEditStateWriter
{
public:
    explicit PLMRemoteEditStateWriter(QString path);
    ~PLMRemoteEditStateWriter();
    PLMRemoteEditStateWriter(const PLMRemoteEditStateWriter &) = delete;
    PLMRemoteEditStateWriter &operator=(const PLMRemoteEditStateWriter &) = delete;

    void write(QList<PLMRemoteEditRecord> records);
    // `written` runs on the main queue once everything given so far is
    // written (or has failed).
    void whenWritten(std::function<void()> written);
    // Blocks until everything given so far is written, at most `limit`;
    // false when the time ran out.
    bool waitUntilWritten(std::chrono::milliseconds limit);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    PLMDispatchQueueRef m_queue;
    PLMDispatchGroup m_writes;
};
