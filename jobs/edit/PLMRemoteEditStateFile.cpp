// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/edit/PLMRemoteEditStateFile.h"

#include "platform/PLMFileReading.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMPropertyList.h"

#include <QFile>
#include <QVariantMap>

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace {

// Far more than any number of open edits.
constexpr qint64 kStateFileLimit = 16 * 1024 * 1024;

// Writer and reader share these keys. Renaming one makes files written earlier read that field as
// empty, without an error.
constexpr char kRemoteURL[] = "remoteURL";
constexpr char kLocalPath[] = "localPath";
constexpr char kSignature[] = "signature";
constexpr char kRemoteSignature[] = "remoteSignature";
constexpr char kConflictAcknowledged[] = "conflictAcknowledged";
constexpr char kPendingReason[] = "pendingReason";

// A missing key is empty; a present one must be a string.
bool readString(const QVariantMap &map, const char *key, QString *out)
{
    const auto found = map.constFind(QLatin1String(key));
    // `out` is left as it was, which for a new record is the empty string.
    if (found == map.constEnd()) {
        return true;
    }
    // The type is compared before converting, because toString() would also turn a number or a
    // boolean into text.
    if (found->typeId() != QMetaType::QString) {
        return false;
    }
    *out = found->toString();
    return true;
}

} // namespace

QVariant PLMRemoteEditPropertyList(const QList<PLMRemoteEditRecord> &records)
{
    QVariantList list;
    // All six keys are written for each record, even when empty or false, and the list keeps the
    // order of the records.
    for (const PLMRemoteEditRecord &record : records) {
        list.append(QVariantMap{
            {QLatin1String(kRemoteURL), record.remoteURL},
            {QLatin1String(kLocalPath), record.localPath},
            {QLatin1String(kSignature), record.signature},
            {QLatin1String(kRemoteSignature), record.remoteSignature},
            {QLatin1String(kConflictAcknowledged), record.conflictAcknowledged},
            {QLatin1String(kPendingReason), record.pendingReason},
        });
    }
    return list;
}

std::optional<QList<PLMRemoteEditRecord>> PLMRemoteEditRecordsFromPropertyList(const QVariant &list)
{
    // toList() on another type would give an empty list, which would look like a valid file
    // without sessions.
    if (list.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    QList<PLMRemoteEditRecord> records;
    for (const QVariant &entry : list.toList()) {
        // One bad entry discards the whole list: with three records of which the second is
        // malformed, the caller gets nullopt and not the other two.
        if (entry.typeId() != QMetaType::QVariantMap) {
            return std::nullopt;
        }
        const QVariantMap map = entry.toMap();
        PLMRemoteEditRecord record;
        if (!readString(map, kRemoteURL, &record.remoteURL) || !readString(map, kLocalPath, &record.localPath)
            || !readString(map, kSignature, &record.signature)
            || !readString(map, kRemoteSignature, &record.remoteSignature)
            || !readString(map, kPendingReason, &record.pendingReason)) {
            return std::nullopt;
        }
        const auto acknowledged = map.constFind(QLatin1String(kConflictAcknowledged));
        if (acknowledged != map.constEnd()) {
            // An absent flag stays false, but a present one must be a real boolean; the integer 1
            // is refused.
            if (acknowledged->typeId() != QMetaType::Bool) {
                return std::nullopt;
            }
            record.conflictAcknowledged = acknowledged->toBool();
        }
        records.append(record);
    }
    return records;
}

PLMRemoteEditState PLMReadRemoteEditState(const QString &path)
{
    const PLMResult<QByteArray> data = PLMReadRegularFile(path, kStateFileLimit);
    if (!data) {
        // Either error code, or a path that does not exist when looked at again, counts as
        // missing. A file that exists but cannot be read, for example for lack of permission, is
        // reported as damaged.
        const bool missing = data.error().code() == PLMFileReadNoSuchFileError
            || data.error().code() == PLMFileNoSuchFileError || !QFile::exists(path);
        return {missing ? PLMRemoteEditStateRead::Missing : PLMRemoteEditStateRead::Damaged, {}};
    }
    const PLMResult<QVariant> list = PLMPropertyListFromData(*data);
    if (!list) {
        return {PLMRemoteEditStateRead::Damaged, {}};
    }
    std::optional<QList<PLMRemoteEditRecord>> records = PLMRemoteEditRecordsFromPropertyList(*list);
    if (!records) {
        return {PLMRemoteEditStateRead::Damaged, {}};
    }
    return {PLMRemoteEditStateRead::Read, std::move(*records)};
}

PLMResult<void> PLMWriteRemoteEditState(const QString &path, const QList<PLMRemoteEditRecord> &records)
{
    if (records.isEmpty()) {
        // No records means no file. ENOENT counts as success, so writing the empty state twice
        // works.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
        }
        return {};
    }
    const PLMResult<QByteArray> data = PLMPropertyListXMLData(PLMRemoteEditPropertyList(records));
    if (!data) {
        return data.error();
    }
    // Mode 0600 limits the file to its owner, since the records hold remote URLs and local paths.
    return PLMWriteFileAtomically(QFile::encodeName(path), *data, PLMReplaceMode::Replace, 0600);
}

// Owned jointly by the writer and its queued blocks, so a block that outlasts the destructor's
// wait still has valid state.
struct PLMRemoteEditStateWriter::Shared {
    // Set in the constructor before a block can be queued and not changed afterwards, so blocks
    // read it without the lock.
    QString path;
    // Guards `waiting` and is not held during the disk write, so write() does not wait for the
    // disk.
    std::mutex mutex;
    std::optional<QList<PLMRemoteEditRecord>> waiting; // given, not yet taken by the queue
};

PLMRemoteEditStateWriter::PLMRemoteEditStateWriter(QString path)
    : m_shared(std::make_shared<Shared>())
    , m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.remote-edit-state"),
                                           PLMQualityOfService::Utility))
{
    m_shared->path = std::move(path);
}

// Waits at most five seconds, so a stuck disk cannot hold up destruction without end.
PLMRemoteEditStateWriter::~PLMRemoteEditStateWriter()
{
    (void)waitUntilWritten(std::chrono::seconds(5));
}

// At most one block is queued for a waiting state. If A and then B are given before the block
// runs, it writes only B; a C given after B was taken queues a second block.
void PLMRemoteEditStateWriter::write(QList<PLMRemoteEditRecord> records)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        // Must be read before the assignment below, which always leaves `waiting` filled.
        const bool queued = m_shared->waiting.has_value();
        m_shared->waiting = std::move(records);
        if (queued) {
            return; // the block already queued writes the newer state
        }
    }
    m_writes.async(m_queue, [shared = m_shared] {
        std::optional<QList<PLMRemoteEditRecord>> records;
        {
            const std::lock_guard lock(shared->mutex);
            // exchange() leaves `waiting` empty, whereas a plain move would leave the optional
            // engaged. write() would then believe a block was still queued, and later states would
            // not reach the disk.
            records = std::exchange(shared->waiting, std::nullopt);
        }
        if (records) {
            (void)PLMWriteRemoteEditState(shared->path, *records);
        }
    });
}

void PLMRemoteEditStateWriter::whenWritten(std::function<void()> written)
{
    // The serial queue runs this after the blocks queued before it, and only then is `written`
    // passed on to the main queue.
    m_writes.async(m_queue, [written = std::move(written)] { PLMDispatch::async(written); });
}

bool PLMRemoteEditStateWriter::waitUntilWritten(std::chrono::milliseconds limit)
{
    // The group also counts the marker blocks of whenWritten(), but not the `written` callbacks
    // those have sent on to the main queue.
    return m_writes.wait(limit);
}
