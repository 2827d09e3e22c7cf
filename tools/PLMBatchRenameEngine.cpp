// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMBatchRenameEngine.h"

#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"

#include <QUuid>

#include <sys/stat.h>

namespace {

// Moves every changed item twice over one list of steps, first to a parked name and then to its
// destination. The list is complete before the first move, so a plan that is turned down leaves
// the disk as it was. When a move fails, its error is kept and returned after the undo has run;
// results of the undo moves are dropped.
struct Step {
    QByteArray source;
    QByteArray temporary;
    QByteArray destination;
};

bool exists(const QByteArray &path)
{
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a". For "/a" the slash is at 0, and left(0) would be empty, so the root is
    // returned instead.
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

} // namespace

PLMResult<void> PLMBatchRenameEngine::applyPlan(const QList<PLMBatchRenameItem> &plan)
{
    std::vector<Step> steps;
    for (const PLMBatchRenameItem &item : plan) {
        if (!item.valid) {
            return PLMErrorValue(QLatin1String(PLMBatchRenameErrorDomain), 1,
                                 QStringLiteral("Resolve all rename conflicts before applying."));
        }
        const QByteArray source = PLMCleanLocalPathBytes(item.sourceURL);
        const QByteArray destination = PLMCleanLocalPathBytes(item.destinationURL);
        // Compared as cleaned path bytes; an item that keeps its path gets no step and is not
        // touched.
        if (source != destination) {
            steps.push_back({source, {}, destination});
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const QByteArray name = QStringLiteral(".plm-rename-%1-%2")
                                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                    .arg(k)
                                    .toUtf8();
        // Parking beside the source keeps the first move within one folder.
        steps[k].temporary = folderOf(steps[k].source) + '/' + name;
        PLMResult<void> moved = PLMMoveItemNoReplace(steps[k].source, steps[k].temporary);
        if (!moved) {
            // Step k did not move, so only steps 0 to k - 1 go back.
            for (std::size_t back = 0; back < k; ++back) {
                (void)PLMMoveItemNoReplace(steps[back].temporary, steps[back].source);
            }
            return moved;
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        PLMResult<void> moved = PLMMoveItemNoReplace(steps[k].temporary, steps[k].destination);
        if (!moved) {
            for (std::size_t back = k; back < steps.size(); ++back) {
                if (exists(steps[back].temporary)) {
                    (void)PLMMoveItemNoReplace(steps[back].temporary, steps[back].source);
                }
            }
            for (std::size_t back = 0; back < k; ++back) {
                if (exists(steps[back].destination)) {
                    (void)PLMMoveItemNoReplace(steps[back].destination, steps[back].source);
                }
            }
            return moved;
        }
    }
    return {};
}
