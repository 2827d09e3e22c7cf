// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/remote/PLMConnectionDownloads.h"

// Hands each download to the connection provider it owns, fitting the caller's progress callback
// to the provider's and the returned transfer to a cancel action.
PLMConnectionDownloads::PLMConnectionDownloads() : PLMConnectionDownloads(std::make_unique<PLMConnectionProvider>())
{
}

PLMConnectionDownloads::PLMConnectionDownloads(std::unique_ptr<PLMConnectionProvider> provider)
    : m_provider(std::move(provider))
{
}

PLMConnectionDownloads::~PLMConnectionDownloads() = default;

PLMDownloadCancel PLMConnectionDownloads::downloadURL(const QUrl &remoteURL, const QUrl &localFileURL,
                                                      PLMDownloadProgress progress, PLMErrorCompletion completion)
{
    PLMTransferProgress transferProgress;
    // The provider reports bytes first and the fraction last, the caller wants the fraction first.
    // An empty callback stays empty, since a lambda around it would look set.
    if (progress) {
        transferProgress = [progress = std::move(progress)](qint64 completed, qint64 total, double fraction) {
            progress(fraction, completed, total);
        };
    }
    const PLMConnectionTransferRef transfer
        = m_provider->downloadURL(remoteURL, localFileURL, std::move(transferProgress), std::move(completion));
    // Without a transfer there is nothing to cancel, so the caller gets an empty action.
    if (!transfer)
        return {};
    // A weak hold: a finished transfer is let go by the provider, and a late
    // Cancel then has nothing to stop.
    return [weak = std::weak_ptr<PLMConnectionTransfer>(transfer)] {
        if (const PLMConnectionTransferRef held = weak.lock())
            held->cancel();
    };
}
