// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMWindowCarrier.h"

// Archive entries extracted into a local folder, and local files added to
// an archive folder (a paste's too). Entries reach a temporary only through
// the mixed staging (PLMStagedCarrier).
class PLMArchiveCarrier final : public PLMWindowCarrier
{
public:
    PLMArchiveCarrier();
    PLMCopyGet planGet() const override { return PLMCopyGet::Archive; }
    PLMCopyPut planPut() const override { return PLMCopyPut::Archive; }

protected:
    void getBy(const Step &step) override;
    void putBy(const Step &step, Finished finished) override;
    void pasteBy(const Step &step, const Placed &placed) override;
};
