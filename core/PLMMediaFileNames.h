// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Image and movie tests by name (no file access): the name's extension
// against the MIME database; "heic" and "heif" count as images. Any thread.
bool PLMFileNameIsImage(const QString &fileName);
bool PLMFileNameIsMovie(const QString &fileName);
