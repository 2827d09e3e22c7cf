// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMFileDownloading.h"
#include "providers/PLMProvider.h"

#include <memory>

class PLMConnectionProvider;

// What remote transfer batches need of a connection: the provider's
// listing, folder creation and deletion, and single-file downloads and
// uploads that answer on the main thread and return their cancel action.
// The window makes one over its connection provider; tests give a fake.
class PLMRemoteTransferService : public PLMProvider
{
public:
    // Writes `localFileURL`, which must not exist.
    virtual PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                          PLMErrorCompletion completion)
        = 0;
    // Without `allowOverwrite` an existing remote item ends with an error.
    virtual PLMDownloadCancel uploadFileURL(const QUrl &localFileURL, const QUrl &remoteURL, bool allowOverwrite,
                                            PLMDownloadProgress progress, PLMErrorCompletion completion)
        = 0;
    // Deletes a folder only when nothing is left in it; one still holding
    // items stays and answers an error naming it. By default the folder goes
    // after a listing of everything in it came back empty.
    virtual void deleteEmptyFolderURL(const QUrl &url, PLMErrorCompletion completion);
};

// The service over the saved connections.
std::unique_ptr<PLMRemoteTransferService> PLMMakeConnectionTransferService();
std::unique_ptr<PLMRemoteTransferService>
PLMMakeConnectionTransferService(std::unique_ptr<PLMConnectionProvider> provider);
