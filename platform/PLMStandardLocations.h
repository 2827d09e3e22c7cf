// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QString>

// Where the program keeps its files. Every folder honours the XDG variables
// and is made (mode 0700, with any missing parent) on first use; a folder that
// exists already keeps its mode. The paths are worked out on every call, so
// they follow changes of the XDG variables. A folder that cannot be made is
// still returned; the first file operation inside it reports the error.
// Thread-safe.

inline constexpr char PLMApplicationName[] = "PelmarFileManager";
inline constexpr char PLMBundleIdentifier[] = "com.quillbay.pelmarfilemanager";

// $XDG_DATA_HOME/PelmarFileManager: databases, the credential file and other
// records the program owns.
QString PLMApplicationSupportDirectory();

// $XDG_CACHE_HOME/PelmarFileManager/Staging: staged copies of items from
// archives, devices and remote places. Only the path: PLMStagingRoot
// (PLMTemporaryRoot.h) makes and checks it.
QString PLMStagingDirectory();

// $XDG_DATA_HOME/PelmarFileManager/Recovered: what a failed write kept of a
// file's old contents. Only the path: PLMRecoveryRoot (PLMTemporaryRoot.h)
// makes and checks it.
QString PLMRecoveryDirectory();

// $XDG_CONFIG_HOME/PelmarFileManager: the user defaults.
QString PLMConfigurationDirectory();

// The user defaults file inside PLMConfigurationDirectory().
QString PLMUserDefaultsFilePath();

// Makes `path` and every missing parent, each new folder with mode 0700
// exactly (whatever the umask); existing folders are left as they are. Fails
// when a component exists and is not a folder, or cannot be made.
PLMResult<void> PLMMakePrivateFolder(const QString &path);
