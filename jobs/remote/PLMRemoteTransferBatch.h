// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One copy or move to or from a remote connection: its status task, its
// progress window and the counters the transfer code advances. A plain record
// of the main thread; the texts and the progress below are pure.
struct PLMRemoteTransferBatch {
    QString identifier;    // "Type UUID": its job's
    QString operationName; // "Uploading", "Copying", "Moving", "Creating"
    QString title;
    quint64 topLevelItems = 0;
    quint64 completedItems = 0;
    quint64 totalItems = 0; // files, folders and links
    quint64 completedFiles = 0;
    quint64 totalFiles = 0; // items that are not folders
    quint64 completedBytes = 0;
    quint64 totalBytes = 0;
    quint64 skippedItems = 0; // special files an upload never reads
    QDateTime startedAt;
    bool activeFile = false;
    bool discoveryComplete = false;
};

// One planned download: a remote item and where it goes.
struct PLMConnectionDownloadEntry {
    QUrl remoteURL;
    QUrl localURL;
    bool directory = false;
    quint64 size = 0; // listed; 0 for folders and when unknown
};

// "Move", "Copy", "Create" by the verb's start, else "Upload".
QString PLMRemoteTransferTypeForOperationName(const QString &verb);
// The type word of a single-file upload by its title: "Move", "Upload",
// "Create" by its start, else "Copy".
QString PLMSingleUploadTypeForTitle(const QString &title);
QString PLMRemoteTransferTitle(const QList<QUrl> &urls, const QString &verb, quint64 totalFiles, bool discovered);
// The item line of the progress window.
QString PLMRemoteTransferItemLine(const PLMRemoteTransferBatch &batch, bool active);

// What one update shows: progress in 0..1 and the bytes.
struct PLMRemoteTransferProgress {
    double progress = 0;
    quint64 bytesShown = 0;
    quint64 byteTotal = 0;
};
// `fileProgress` below 0 means none was reported; before a byte total is
// known a file without a fraction creeps from 0.03 to 0.30 over a minute.
PLMRemoteTransferProgress PLMComputeRemoteTransferProgress(const PLMRemoteTransferBatch &batch,
                                                           quint64 currentCompletedBytes, quint64 currentTotalBytes,
                                                           double fileProgress, bool active, const QDateTime &now);

// A provider's progress for one file turned into what the batch shows. Reset
// per file with its known size.
struct PLMRemoteFileProgress {
    quint64 lastBytes = 0;
    quint64 lastTotal = 0;
    // Takes one report and returns the file's fraction.
    double report(double fraction, qint64 completedBytes, qint64 totalBytes);
    // What the finished file adds to the batch's bytes.
    quint64 finishedBytes(quint64 fallbackSize) const;
};

// -999 of the URL-loading domain: never shown as a failure.
PLMErrorValue PLMRemoteTransferCancelledError();

// A directory and not a symbolic link (lstat).
bool PLMURLIsRealDirectory(const QUrl &url);
// The file size (lstat), 0 when unavailable.
quint64 PLMTransferFileSizeForURL(const QUrl &url);

// What an upload reads before it starts: every item below the URLs, links
// not followed, as a tree the upload then walks. FIFOs, sockets and device
// files are special: found, counted apart and never read. Any thread.
struct PLMLocalUploadNode {
    enum class Kind { File, Folder, Special };
    QUrl url;
    QByteArray name;
    Kind kind = Kind::File;
    quint64 size = 0;
    QList<PLMLocalUploadNode> children; // a folder's, in the order read
};
struct PLMLocalUploadScan {
    QList<PLMLocalUploadNode> roots;
    quint64 items = 0;
    quint64 files = 0;
    quint64 bytes = 0;
    quint64 special = 0;
};
PLMLocalUploadScan PLMScanLocalUploadItems(const QList<QUrl> &urls);
