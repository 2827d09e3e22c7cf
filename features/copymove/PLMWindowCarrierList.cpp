// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMWindowCarrierList.h"

#include "features/copymove/PLMArchiveCarrier.h"
#include "features/copymove/PLMConnectionCarrier.h"
#include "features/copymove/PLMDeviceCarrier.h"
#include "features/copymove/PLMLocalEngineCarrier.h"
#include "features/copymove/PLMProviderCarrier.h"
#include "features/copymove/PLMStagedCarrier.h"

#include <mutex>

void PLMRegisterWindowCarriers()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Asked newest first: a folder whose items are local files is the
        // engine's whatever its kind, and the provider road takes what no
        // carrier of its own claims.
        PLMRegisterLocationCarrier(std::make_shared<PLMProviderCarrier>());
        PLMRegisterLocationCarrier(std::make_shared<PLMArchiveCarrier>());
        PLMRegisterLocationCarrier(std::make_shared<PLMConnectionCarrier>());
        PLMRegisterLocationCarrier(std::make_shared<PLMDeviceCarrier>());
        PLMRegisterLocationCarrier(std::make_shared<PLMStagedCarrier>());
        PLMRegisterLocationCarrier(std::make_shared<PLMLocalEngineCarrier>());
    });
}
