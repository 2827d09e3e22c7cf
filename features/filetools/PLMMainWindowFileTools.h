// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMWindowHost;

// The file tools' commands: Batch Rename, Calculate Hashes, Verify by Hash,
// Split File to Target and Join Split Files to Target. Each reads what it
// needs from the disk off the GUI thread, shows a refusal as a sheet on the
// window (PLMFileToolChecks.h), and otherwise opens its window, whose work
// runs as jobs of the window. Main thread.

void PLMBatchRename(PLMWindowHost &host);
void PLMShowFileHashes(PLMWindowHost &host);
void PLMVerifyFileByHash(PLMWindowHost &host);
void PLMSplitFileToTarget(PLMWindowHost &host);
void PLMJoinSplitFilesToTarget(PLMWindowHost &host);

// Puts the file tools into the command registry: their rows, menu places and
// enabled rules.
void PLMRegisterFileToolsCommands(PLMCommandRegistrar &registrar);
// Offers the file tools' windows to the rest of the window
// (PLMFileToolsService).
void PLMAttachFileTools(PLMWindowHost &host);
