// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMListingOmissions.h"

#include <QHash>

#include <mutex>

namespace {

// A folder is known by its URL without a trailing "/".
QString keyOf(const QUrl &folder)
{
    return folder.adjusted(QUrl::StripTrailingSlash).toString(QUrl::FullyEncoded);
}

struct Omissions {
    std::mutex mutex;
    QHash<QString, PLMListingOmission> byFolder;
};

Omissions &omissions()
{
    // Never deleted, so a thread still recording or reading while the process exits finds a live
    // mutex and map.
    static Omissions *const shared = new Omissions;
    return *shared;
}

} // namespace

void PLMRecordListingOmission(const QUrl &folder, PLMListingOmission omission)
{
    Omissions &shared = omissions();
    std::lock_guard lock(shared.mutex);
    // Negative counts clear too, so the map holds only folders whose last recorded listing left
    // something out.
    if (omission.count <= 0) {
        shared.byFolder.remove(keyOf(folder));
    } else {
        shared.byFolder.insert(keyOf(folder), std::move(omission));
    }
}

PLMListingOmission PLMListingOmissionFor(const QUrl &folder)
{
    Omissions &shared = omissions();
    std::lock_guard lock(shared.mutex);
    // A copy made under the lock; a folder with no record gives the default, count 0.
    return shared.byFolder.value(keyOf(folder));
}

QString PLMListingOmissionText(const QUrl &folder, const PLMListingOmission &omission)
{
    QString where = folder.path(QUrl::FullyDecoded);
    if (where.isEmpty()) {
        where = QStringLiteral("/");
    }
    const QString entries
        = omission.count == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(omission.count);
    // One call fills all four places in a single pass, so a folder named "%4" is shown as it is,
    // not replaced by the reason.
    return QStringLiteral("%1 of “%2” %3 left out: %4")
        .arg(entries, where, omission.count == 1 ? QStringLiteral("was") : QStringLiteral("were"), omission.reason);
}
