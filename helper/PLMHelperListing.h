// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// "list": reads one folder and writes its entries as one JSON object to the
// answer file, atomically (a hidden sibling renamed over it). Returns the
// program's exit status: 0 written, 1 the folder could not be read (the error
// object was written, or its write failed), 2 read but not written.
int PLMHelperListFolder(const QByteArray &folderPath, bool showHidden, const QByteArray &answerPath);
