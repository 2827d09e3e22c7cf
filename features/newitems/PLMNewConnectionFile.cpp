// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/newitems/PLMNewConnectionFile.h"

#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/newitems/PLMNewItemFiles.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMDispatch.h"

#include <QPointer>

namespace {

// Creates a file on a connection by staging its bytes locally and uploading the staged file.
// Staging and cleanup run on this one serial queue, shared by all windows, so the caller doesn't
// wait for the disk. The window is touched only in the callbacks that follow, after its guard has
// been checked.
PLMDispatchQueueRef stagingQueue()
{
    static const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.new-connection-file"));
    return queue;
}

} // namespace

// `done` gets the target URL on success, or an empty URL with the error. It isn't called at all
// once the window has closed.
void PLMCreateConnectionFile(
    PLMWindowHost &window, const QUrl &folder, const QString &name, const QByteArray &data,
    const QString &stagingPrefix,
    std::function<void(PLMWindowHost &window, const QUrl &created, PLMOptionalError error)> done)
{
    const PLMWindowHostPointer guard(window);
    const QUrl target = PLMConnectionURLByAppendingName(folder, name, PLMItemIsDirectory::No);
    auto staged = [guard, target, name, done](PLMResult<QUrl> file) mutable {
        if (!guard) {
            // With the window gone no upload will follow, so the staged file must be removed here.
            if (file) {
                stagingQueue()->async([file = *file] { PLMRemoveStagingFolderOf(file); });
            }
            return;
        }
        if (!file) {
            done(*guard, {}, file.error());
            return;
        }
        guard->service<PLMWindowTransfersService>()->uploadSingleFile(
            *file, target, false, QStringLiteral("Creating %1").arg(name),
            [guard, target, file = *file, done](PLMOptionalError error) {
                // Comes before the guard check so that the staged file is removed after success,
                // failure or a closed window alike.
                stagingQueue()->async([file] { PLMRemoveStagingFolderOf(file); });
                if (guard) {
                    done(*guard, error ? QUrl() : target, std::move(error));
                }
            });
    };
    stagingQueue()->async([stagingPrefix, name, data, staged = std::move(staged)]() mutable {
        PLMResult<QUrl> file = PLMStageNewFile(stagingPrefix, name, data);
        PLMDispatch::async([staged = std::move(staged), file = std::move(file)]() mutable { staged(std::move(file)); });
    });
}
