// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/images/PLMImageWriteBack.h"

#include "core/PLMErrors.h"
#include "jobs/images/PLMImageOperations.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "media/PLMImageFiles.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"

#include <future>

// Returns an edited local image to where its original came from. PLMWriteImageBackToOrigin picks
// the route from the original's provider. An archive entry is replaced directly on the calling
// worker, while a connection or device write goes through waitForRemoteWrite, which queues the
// call and blocks on a future. The WriteBackWaiter behind that future is shared by the queued
// block and the completion, so the worker gets an answer either from the completion or from the
// waiter's destruction.
PLMProviderImageWriteBack::PLMProviderImageWriteBack(PLMDeviceProvider &devices, PLMRemoteTransferService &connections)
    : m_devices(devices), m_connections(connections)
{
}

PLMProviderImageWriteBack::~PLMProviderImageWriteBack() = default;

void PLMProviderImageWriteBack::uploadToConnection(const QUrl &localFile, const QUrl &url,
                                                   PLMErrorCompletion completion)
{
    // The cancel action is not kept: a write-back is not cancelled half way,
    // as that would leave the remote file cut off.
    (void)m_connections.uploadFileURL(localFile, url, true, {}, std::move(completion));
}

void PLMProviderImageWriteBack::replaceDeviceFile(const QUrl &url, const QUrl &localFile, PLMErrorCompletion completion)
{
    m_devices.replaceFileAtURL(url, localFile, std::move(completion));
}

namespace {

// Answers the waiting worker once: with the completion's error, or, when
// the completion is dropped without being called, with a failure.
class WriteBackWaiter
{
public:
    ~WriteBackWaiter()
    {
        // Does nothing after a normal answer, because answer() has already set the flag. It counts
        // only when the last holder goes away without having called.
        answer(PLMError(PLMImageWriteError, QStringLiteral("The edited image could not be written back.")));
    }
    void answer(PLMOptionalError error)
    {
        // A promise takes one value and throws on a second set_value. The exchange lets the first
        // caller through, whichever thread it is on.
        if (!m_answered.exchange(true)) {
            m_promise.set_value(std::move(error));
        }
    }
    std::future<PLMOptionalError> future() { return m_promise.get_future(); }

private:
    std::promise<PLMOptionalError> m_promise;
    std::atomic<bool> m_answered{false};
};

enum class RemoteKind { Connection, Device };

PLMResult<void> waitForRemoteWrite(RemoteKind kind, const QUrl &localFile, const QUrl &originalURL,
                                   std::weak_ptr<PLMImageWriteBack> writeBack)
{
    std::future<PLMOptionalError> answer;
    {
        // The inner scope drops the worker's own reference before the wait. If it were kept, a
        // completion dropped uncalled could not destroy the waiter, and answer.get() would block
        // forever.
        auto waiter = std::make_shared<WriteBackWaiter>();
        answer = waiter->future();
        PLMDispatch::async([waiter, kind, localFile, originalURL, writeBack]() mutable {
            // The strong reference keeps the target alive while its method is being called; the
            // worker itself holds only a weak one.
            const std::shared_ptr<PLMImageWriteBack> target = writeBack.lock();
            if (!target) {
                return; // the waiter's end answers
            }
            PLMErrorCompletion done = [waiter](PLMOptionalError error) { waiter->answer(std::move(error)); };
            if (kind == RemoteKind::Connection) {
                target->uploadToConnection(localFile, originalURL, std::move(done));
            } else {
                target->replaceDeviceFile(originalURL, localFile, std::move(done));
            }
        });
    }
    // The completion comes on another thread than this worker's, so waiting
    // here cannot hold it up.
    if (PLMOptionalError error = answer.get()) {
        return *error;
    }
    return PLMResult<void>::success();
}

} // namespace

PLMResult<void> PLMWriteImageBackToOrigin(const QUrl &localFile, const QUrl &originalURL,
                                          std::weak_ptr<PLMImageWriteBack> writeBack)
{
    switch (PLMProviderKindForURL(originalURL)) {
    case PLMProviderKind::Local:
        // A local kind whose URL is not a file URL leaves the switch and ends in the unsupported
        // error below.
        if (originalURL.isLocalFile()) {
            return PLMResult<void>::success();
        }
        break;
    case PLMProviderKind::Archive:
        return PLMArchiveProvider::replaceArchiveEntryURL(originalURL, localFile);
    case PLMProviderKind::Connection:
        return waitForRemoteWrite(RemoteKind::Connection, localFile, originalURL, std::move(writeBack));
    case PLMProviderKind::Device:
        return waitForRemoteWrite(RemoteKind::Device, localFile, originalURL, std::move(writeBack));
    default:
        break;
    }
    return PLMError(PLMImageInPlaceUnsupportedError, QStringLiteral("This image source cannot be updated in place."));
}
