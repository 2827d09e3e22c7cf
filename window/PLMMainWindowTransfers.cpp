// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMainWindowController.h"

#include "transfer/PLMTransferEngine.h"

// Minimal form: queues the sources as they come. Normalising, the existing
// destinations and the window's follow-up of the engine come with the status
// tasks.
void PLMMainWindowController::enqueueLocalTransferURLs(const QList<QUrl> &urls, const QUrl &directory, bool moveSources,
                                                       bool allowOverwrite)
{
    if (urls.isEmpty())
        return;
    const auto overwrite = allowOverwrite ? PLMTransferOverwrite::On : PLMTransferOverwrite::Off;
    auto &engine = PLMTransferEngine::sharedEngine();
    if (moveSources)
        engine.enqueueMoveURLs(urls, directory, overwrite);
    else
        engine.enqueueCopyURLs(urls, directory, overwrite);
}
