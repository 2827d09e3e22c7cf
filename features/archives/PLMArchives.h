// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;

// Puts Compress to… and Extract to… into the command registry: their rows,
// their places in the Files menu and their rules (PLMMainWindowCompress,
// PLMMainWindowExtraction).
void PLMRegisterArchivesCommands(PLMCommandRegistrar &registrar);
