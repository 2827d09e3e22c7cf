// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyMoveOperation.h"

#include <QList>
#include <QString>
#include <QUrl>

// Which path a copy or move takes, from the kinds of its sources and of the
// target pane's location. Pure: no panes, no file system; any thread. The
// window reads the panes once, asks here, and runs the path it gets.

// What the target pane shows, read on the main thread.
struct PLMTransferTarget {
    QUrl url;
    bool isTrash = false;
    bool isApplications = false;
    bool isFlattened = false;
};

enum class PLMTransferRoute {
    None,                     // no sources: nothing happens, nothing is shown
    RejectApplicationsSource, // the active pane shows the Applications catalogue
    Refused,                  // an error (code and message) is shown
    DeviceDownload,           // device items into a local folder
    StageDeviceThenLocal,     // device items staged, then the local dispatch
    StageVirtualThenLocal,    // virtual sources staged, then the local dispatch (device target)
    ConnectionDownload,       // remote items into a local folder
    ConnectionNativeMove,     // move within one connection, made by its server
    StageArchiveThenUpload,   // archive entries staged, then uploaded to a connection
    ArchiveAdd,               // into an archive folder
    ArchiveExtract,           // copy out of an archive into a local folder
    ArchiveMoveOut,           // move out of an archive into a local folder
    Local,                    // the local dispatch (PLMLocalSourcesRoute)
};

struct PLMTransferDecision {
    PLMTransferRoute route = PLMTransferRoute::None;
    qint64 errorCode = 0; // with Refused
    QString errorMessage;
};

// The action word of the refusals and questions: "Copy" or "Move".
QString PLMTransferActionWord(PLMCopyMoveOperation operation);

// The refusal of a target that cannot receive items (Trash 1842, then
// Applications 1841, then a flattened listing 1840), or route None when the
// target accepts them. `action` names the command; empty reads "This
// operation".
PLMTransferDecision PLMTargetRefusal(const PLMTransferTarget &target, const QString &action);

// The copy or move decision, first match wins.
PLMTransferDecision PLMDecideCopyMove(PLMCopyMoveOperation operation, const QList<QUrl> &sources,
                                      bool sourceIsApplications, const PLMTransferTarget &target);

// Where local sources go by the kind of the target location.
enum class PLMLocalSourcesRoute {
    DeviceUpload,
    ConnectionUpload,
    ArchiveAdd,
    LocalEngine,
    NotWritable, // error 1804 "Target pane is not a writable folder."
};
PLMLocalSourcesRoute PLMLocalSourcesRouteForTarget(const QUrl &target);

// Whether a clipboard paste places files in `folder`: a local folder, an
// archive folder or a device folder (a paste uploads nothing to a connection).
bool PLMPasteAcceptsFolder(const QUrl &folder);

// What a window without the transfer glue of a kind says it cannot do:
// "Transfers with connections", "… devices" or "… archives", by the kinds of
// the sources and of the target folder.
QString PLMUnavailableTransferTitle(const QList<QUrl> &sources, const QUrl &target);
