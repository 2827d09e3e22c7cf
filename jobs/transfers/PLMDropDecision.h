// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

enum class PLMCopyMoveOperation;

// Which path items dropped onto a pane take, from the kinds of the dropped
// items and of the folder they were dropped on. Pure: any thread. (The
// pane's own PLMDropTarget and PLMDropDecision say where over its list a
// drop lands; these names must differ from those, since both headers meet in
// one program.)

struct PLMDropRouteTarget {
    QUrl url;
    bool isTrash = false;
    bool isFlattened = false;
};

enum class PLMDropRoute {
    None,                  // nothing dropped
    Refused,               // error 1840, 1841 or 1842
    ConnectionDownload,    // remote items into a local folder
    RemoteToRemote,        // remote items staged, then uploaded into a connection folder
    StageRemoteThenLocal,  // remote items staged, then sent on as local files (copy only)
    DeviceDownload,        // device items into a local folder
    ArchiveExtract,        // archive entries copied into a local folder
    StageVirtualThenLocal, // archive entries or device items staged, then sent on (copy only)
    ConnectionUpload,      // local files into a connection folder
    ArchiveAdd,            // local files into an archive folder
    DeviceUpload,          // local files into a device folder
    Local,                 // local files into a local folder
};

struct PLMDropRouting {
    PLMDropRoute route = PLMDropRoute::None;
    qint64 errorCode = 0;
    QString errorMessage;
};

PLMDropRouting PLMDecideDrop(const QList<QUrl> &urls, const PLMDropRouteTarget &target, PLMCopyMoveOperation operation);
// Where local files go by the kind of the folder: one of the last four
// routes, or Refused with 1841.
PLMDropRouting PLMDecideLocalDrop(const QUrl &folder);
