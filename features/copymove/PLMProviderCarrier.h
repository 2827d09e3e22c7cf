// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMWindowCarrier.h"

// The road of kinds with no carrier of their own: the items' registered
// provider gets them and the folder's puts into it (PLMProviderTransferJob),
// as jobs of the window's tracker.
class PLMProviderCarrier final : public PLMWindowCarrier
{
public:
    PLMProviderCarrier();
    PLMCopyGet planGet() const override { return PLMCopyGet::Provider; }
    PLMCopyPut planPut() const override { return PLMCopyPut::Provider; }

protected:
    void getBy(const Step &step) override;
    void getIntoTemporaryBy(const Step &step, Gotten gotten) override;
    void putBy(const Step &step, Finished finished) override;
    void pasteBy(const Step &step, const Placed &placed) override;
};
