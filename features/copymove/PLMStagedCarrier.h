// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMWindowCarrier.h"

// The mixed get into a managed temporary: each archive, device or
// connection item staged by its kind, local items as they are, with the
// questions worded by where the copy started. It puts nothing.
class PLMStagedCarrier final : public PLMWindowCarrier
{
public:
    PLMCopyGet planGet() const override { return PLMCopyGet::Staged; }
    bool isItemOfKind(const QUrl &url) const override;
    bool isFolderOfKind(const QUrl &folder, const PLMProviderCapabilities &can) const override;

protected:
    void getIntoTemporaryBy(const Step &step, Gotten gotten) override;
};
