// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMWindowCarrier.h"

// Connection items: downloaded into a local folder or a staging folder, and
// local files uploaded into a connection folder. A paste uploads nothing.
class PLMConnectionCarrier final : public PLMWindowCarrier
{
public:
    PLMConnectionCarrier();
    PLMCopyGet planGet() const override { return PLMCopyGet::Connection; }
    PLMCopyPut planPut() const override { return PLMCopyPut::Connection; }
    bool takesPaste() const override { return false; }

protected:
    void getBy(const Step &step) override;
    void getIntoTemporaryBy(const Step &step, Gotten gotten) override;
    void putBy(const Step &step, Finished finished) override;
};
