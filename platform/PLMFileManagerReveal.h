// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

// Showing items in the desktop's file manager through the session bus
// (org.freedesktop.FileManager1.ShowItems). Main thread only.
//
// Whether a file manager answers is asked asynchronously and cached, so the
// menus that offer "Show in File Manager" never wait on the bus: the first
// menu after start may miss the entry until the answer is in.
namespace PLMFileManagerReveal {
// The cached answer; starts a fresh question when none is pending.
bool isAvailable();
// Starts the question now (at start, so the first menu already knows).
void refreshAvailability();
// Asks the file manager to show `urls` (local files; others are skipped).
// Returns at once; nothing happens when no file manager answers.
void showItems(const QList<QUrl> &urls);
} // namespace PLMFileManagerReveal
