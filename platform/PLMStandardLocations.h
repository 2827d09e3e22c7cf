// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the program keeps its files. Every folder honours the XDG variables
// and is made (mode 0700) on first use.

inline constexpr char PLMApplicationName[] = "PelmarFileManager";
inline constexpr char PLMBundleIdentifier[] = "com.quillbay.pelmarfilemanager";

// $XDG_DATA_HOME/PelmarFileManager: databases, the credential file and other
// records the program owns.
QString PLMApplicationSupportDirectory();

// $XDG_CONFIG_HOME/PelmarFileManager: the user defaults.
QString PLMConfigurationDirectory();

// The user defaults file inside PLMConfigurationDirectory().
QString PLMUserDefaultsFilePath();
