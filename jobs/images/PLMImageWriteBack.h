// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"
#include "providers/PLMProvider.h"

#include <QUrl>

#include <memory>

class PLMDeviceProvider;
class PLMRemoteTransferService;

// Where an edited staged copy goes back to when its item lives on a
// connection or a device. Calls start on the main thread; each completion
// comes exactly once, on any thread. Tests give their own.
class PLMImageWriteBack
{
public:
    virtual ~PLMImageWriteBack() = default;
    // Overwrites the connection item `url` with `localFile`.
    virtual void uploadToConnection(const QUrl &localFile, const QUrl &url, PLMErrorCompletion completion) = 0;
    // Replaces the device file `url` with `localFile`.
    virtual void replaceDeviceFile(const QUrl &url, const QUrl &localFile, PLMErrorCompletion completion) = 0;
};

// The real places: the window's connection service and device provider
// (which must outlive this).
class PLMProviderImageWriteBack final : public PLMImageWriteBack
{
public:
    PLMProviderImageWriteBack(PLMDeviceProvider &devices, PLMRemoteTransferService &connections);
    ~PLMProviderImageWriteBack() override;
    void uploadToConnection(const QUrl &localFile, const QUrl &url, PLMErrorCompletion completion) override;
    void replaceDeviceFile(const QUrl &url, const QUrl &localFile, PLMErrorCompletion completion) override;

private:
    PLMDeviceProvider &m_devices;
    PLMRemoteTransferService &m_connections;
};

// Writes the edited `localFile` back over `originalURL`, blocking the calling
// worker until it is done: nothing for a file URL, the archive entry replaced
// in the archive, the connection or device write started on the main thread
// through `writeBack` and waited for. Any other origin is error 1229. A
// `writeBack` gone before its call answers with an error, never a hang.
// Never on the GUI thread.
PLMResult<void> PLMWriteImageBackToOrigin(const QUrl &localFile, const QUrl &originalURL,
                                          std::weak_ptr<PLMImageWriteBack> writeBack);
