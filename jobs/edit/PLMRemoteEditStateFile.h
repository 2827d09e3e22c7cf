// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QVariant>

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
