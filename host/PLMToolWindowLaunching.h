// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PLMJob;
class PLMWindowHost;

// What the features that open a tool window share: the directory flags of
// the items it would open with, read off the GUI thread, and the window's
// jobs for the tool window's work. Main thread.

// An item and its directory flag; none when the flag could not be read (a
// vanished item, a location that is not local).
struct PLMLaunchItem {
    QUrl url;
    std::optional<bool> isDirectory;
};

// The file URLs whose flag was read and is false, in order. Pure.
QList<QUrl> PLMLocalFiles(const QList<PLMLaunchItem> &items);
// A file URL whose flag was read and is true. Pure.
bool PLMIsLocalFolder(const PLMLaunchItem &item);

// Each URL's directory flag, read off the GUI thread (a dead mount answers
// with no flags when the time is up); the answer comes on the main thread
// while the window lives.
using PLMLaunchItemsAnswer = std::function<void(PLMWindowHost &host, const QList<PLMLaunchItem> &items)>;
void PLMReadLaunchItems(PLMWindowHost &host, const QList<QUrl> &urls, PLMLaunchItemsAnswer answer);

// Shows a tool window's jobs through the window's tracker while the window
// lasts; after it, the job runs unshown. `panes`: the job also stands for
// what both panes show when it starts.
std::function<void(PLMJob *job, const QString &title)> PLMToolJobStarter(PLMWindowHost &host, bool panes);
