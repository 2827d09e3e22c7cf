// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMWindowCarrier.h"

// Device items: downloaded into a local folder or staged, and local files
// uploaded onto a device folder (a paste's too, in its own words).
class PLMDeviceCarrier final : public PLMWindowCarrier
{
public:
    PLMDeviceCarrier();
    PLMCopyGet planGet() const override { return PLMCopyGet::Device; }
    PLMCopyPut planPut() const override { return PLMCopyPut::Device; }

protected:
    void getBy(const Step &step) override;
    void getIntoTemporaryBy(const Step &step, Gotten gotten) override;
    void putBy(const Step &step, Finished finished) override;
    void pasteBy(const Step &step, const Placed &placed) override;
};
