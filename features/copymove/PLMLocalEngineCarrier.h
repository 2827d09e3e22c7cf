// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMWindowCarrier.h"

// Folders whose items are local files: the transfer follow-up's checks and
// overwrite question, then the engine's tasks; a paste's items go to the
// engine under free names ("name (n)"), never replacing.
class PLMLocalEngineCarrier final : public PLMWindowCarrier
{
public:
    PLMCopyPut planPut() const override { return PLMCopyPut::LocalEngine; }
    bool isItemOfKind(const QUrl &url) const override;
    bool isFolderOfKind(const QUrl &folder, const PLMProviderCapabilities &can) const override;

protected:
    void putBy(const Step &step, Finished finished) override;
    void pasteBy(const Step &step, const Placed &placed) override;
};
