// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionProvider.h"
#include "providers/PLMFileDownloading.h"

#include <memory>

// Staging's downloads from saved connections: hands each one to the
// connection provider and turns its transfer handle into a cancel action.
// The provider looks connections up afresh on every call, so one instance
// serves a whole window. Main thread only.
class PLMConnectionDownloads final : public PLMFileDownloading
{
public:
    PLMConnectionDownloads();
    explicit PLMConnectionDownloads(std::unique_ptr<PLMConnectionProvider> provider);
    ~PLMConnectionDownloads() override;

    PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                  PLMErrorCompletion completion) override;

private:
    std::unique_ptr<PLMConnectionProvider> m_provider;
};
