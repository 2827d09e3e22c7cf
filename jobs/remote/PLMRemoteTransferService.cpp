// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/remote/PLMRemoteTransferService.h"
#include "connections/PLMConnectionTransfer.h"

#include "connections/PLMConnectionProvider.h"
#include "connections/PLMRemotePaths.h"

namespace {

// Fits a PLMConnectionProvider to the interface that remote transfers use. Listing, creating,
// renaming and deleting go straight to the provider with their arguments unchanged. Downloads and
// uploads are bridged at two points: the progress callback is wrapped to reorder its arguments,
// and the transfer object the provider returns is turned into a plain cancel function. The base
// class adds one behaviour of its own, a folder deletion that lists first and deletes only when
// nothing is left. The factories at the end give the caller sole ownership of the service, which
// in turn owns its provider.
PLMTransferProgress transferProgress(PLMDownloadProgress progress)
{
    if (!progress) {
        return {};
    }
    // The provider reports completed, total, fraction, while the callback expects the fraction
    // first: 512 of 1024 bytes comes in as (512, 1024, 0.5) and is passed on as (0.5, 512, 1024).
    return [progress = std::move(progress)](qint64 completed, qint64 total, double fraction) {
        progress(fraction, completed, total);
    };
}

// A weak hold: a finished transfer is let go by the provider, and a late
// Cancel then has nothing to stop.
PLMDownloadCancel cancelFor(const PLMConnectionTransferRef &transfer)
{
    if (!transfer) {
        return {};
    }
    return [weak = std::weak_ptr<PLMConnectionTransfer>(transfer)] {
        if (const PLMConnectionTransferRef held = weak.lock()) {
            held->cancel();
        }
    };
}

} // namespace

void PLMRemoteTransferService::deleteEmptyFolderURL(const QUrl &url, PLMErrorCompletion completion)
{
    // Hidden items are asked for, so a folder holding only a dotfile counts as not empty. A failed
    // listing ends with its error and deletes nothing.
    listURL(url, PLMHiddenItems::Show,
            [this, url, completion = std::move(completion)](const PLMItemList &items, PLMOptionalError error) mutable {
                if (error) {
                    completion(error);
                    return;
                }
                qsizetype left = 0;
                for (const PLMItemRef &item : items) {
                    // Null entries and the parent entry do not count: the parent entry and one
                    // file give 1, the parent entry alone gives 0.
                    left += item && item->kind != PLMItemKindParent ? 1 : 0;
                }
                if (left > 0) {
                    completion(PLMRemoteFolderKeptError(url.path(), left));
                    return;
                }
                deleteURLs({url}, std::move(completion));
            });
}

namespace {

class PLMConnectionTransferService final : public PLMRemoteTransferService
{
public:
    explicit PLMConnectionTransferService(std::unique_ptr<PLMConnectionProvider> provider)
        : m_provider(std::move(provider))
    {
    }

    bool canHandleURL(const QUrl &url) const override { return m_provider->canHandleURL(url); }
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override
    {
        m_provider->listURL(url, hidden, std::move(completion));
    }
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override
    {
        m_provider->createDirectoryNamed(name, parent, std::move(completion));
    }
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override
    {
        m_provider->deleteURLs(urls, std::move(completion));
    }
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override
    {
        m_provider->renameURL(url, name, std::move(completion));
    }
    void deleteEmptyFolderURL(const QUrl &url, PLMErrorCompletion completion) override
    {
        // Uses the provider's own way of deleting an empty folder in place of the base class's
        // listing followed by a deletion.
        m_provider->deleteEmptyFolderURL(url, std::move(completion));
    }
    QString displayName() const override { return m_provider->displayName(); }
    QString scheme() const override { return m_provider->scheme(); }

    PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                  PLMErrorCompletion completion) override
    {
        return cancelFor(m_provider->downloadURL(remoteURL, localFileURL, transferProgress(std::move(progress)),
                                                 std::move(completion)));
    }
    PLMDownloadCancel uploadFileURL(const QUrl &localFileURL, const QUrl &remoteURL, bool allowOverwrite,
                                    PLMDownloadProgress progress, PLMErrorCompletion completion) override
    {
        return cancelFor(m_provider->uploadFileURL(localFileURL, remoteURL, allowOverwrite,
                                                   transferProgress(std::move(progress)), std::move(completion)));
    }

private:
    std::unique_ptr<PLMConnectionProvider> m_provider;
};

} // namespace

std::unique_ptr<PLMRemoteTransferService> PLMMakeConnectionTransferService()
{
    return PLMMakeConnectionTransferService(std::make_unique<PLMConnectionProvider>());
}

std::unique_ptr<PLMRemoteTransferService>
PLMMakeConnectionTransferService(std::unique_ptr<PLMConnectionProvider> provider)
{
    return std::make_unique<PLMConnectionTransferService>(std::move(provider));
}
