// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/archives/PLMArchives.h"

#include "features/archives/PLMMainWindowCompress.h"
#include "features/archives/PLMMainWindowExtraction.h"

// Passes the registrar to the compress feature and then to the extraction feature; each adds its
// own commands.
void PLMRegisterArchivesCommands(PLMCommandRegistrar &registrar)
{
    PLMMainWindowCompress::registerCommands(registrar);
    PLMMainWindowExtraction::registerCommands(registrar);
}
