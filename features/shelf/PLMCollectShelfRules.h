// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The Collect Shelf's rules: of what kind each item is, why a copy, a move
// or one of the twelve shelf actions cannot run on a shelf set (one
// sentence, or empty when it can), the new-name check and the URL an item
// has after a rename, and the tag list a shelf tag leaves. Pure: what the
// window knows (which local items exist, its active pane) comes in
// PLMCollectShelfFacts, read beforehand off the GUI thread where it touches
// the disk. Any thread.

enum class PLMCollectShelfSourceKind { Local, Remote, Device, Archive, Unsupported };
PLMCollectShelfSourceKind PLMCollectShelfSourceKindForURL(const QUrl &url);
// "Local", "Remote", "Device", "Archive", "Unsupported".
QString PLMCollectShelfSourceKindName(PLMCollectShelfSourceKind kind);

// 1 when every item is an image, 2 when every item is a video (by name
// extension alone), 0 otherwise.
int PLMCollectShelfMediaKindForURLs(const QList<QUrl> &urls);

struct PLMCollectShelfFacts {
    // Whether a local item's path exists (following a final link).
    std::function<bool(const QUrl &)> localItemExists;
    // The active pane's folder and whether it shows a flattened listing.
    QUrl destination;
    bool destinationFlattened = false;
    // The provider of a configured connection ("ftp", "sftp", "webdav" …)
    // and its title; nullopt when no connection has that identifier.
    struct Connection {
        QString provider;
        QString title;
    };
    std::function<std::optional<Connection>(const QString &identifier)> connection;
    // The providers' own refusals of a native move (empty: none).
    std::function<QString(const QList<QUrl> &, const QUrl &)> remoteMoveUnavailableReason;
    std::function<QString(const QList<QUrl> &, const QUrl &)> deviceMoveUnavailableReason;
};

bool PLMCollectShelfURLsAreAvailableLocalItems(const QList<QUrl> &urls, const PLMCollectShelfFacts &facts);
bool PLMCollectShelfURLCanResolveLazily(const QUrl &url, const PLMCollectShelfFacts &facts);

enum class PLMCollectShelfTransfer { Copy, Move };
QString PLMCollectShelfTransferUnavailableReason(const QList<QUrl> &urls, PLMCollectShelfTransfer transfer,
                                                 const PLMCollectShelfFacts &facts);
// The source kinds of a set, sorted case-insensitively: "Local, Remote".
QStringList PLMCollectShelfSortedKindNames(const QList<QUrl> &urls);

// Shelf action numbers (see PLMCollectShelfViewController).
enum PLMCollectShelfAction : int {
    PLMCollectShelfActionDuplicate = 1,
    PLMCollectShelfActionRename = 2,
    PLMCollectShelfActionBatchRename = 3,
    PLMCollectShelfActionCompareText = 4,
    PLMCollectShelfActionMakeSymlinks = 5,
    PLMCollectShelfActionCompress = 6,
    PLMCollectShelfActionConvert = 7,
    PLMCollectShelfActionRotateRight = 8,
    PLMCollectShelfActionRotateLeft = 9,
    PLMCollectShelfActionRotate180 = 10,
    PLMCollectShelfActionMirrorHorizontally = 11,
    PLMCollectShelfActionMirrorVertically = 12,
};
QString PLMCollectShelfActionUnavailableReason(int action, const QList<QUrl> &urls, const PLMCollectShelfFacts &facts);

// The message of an invalid new name after trimming (empty: valid): "",
// ".", "..", a name with "/" or NUL. Colons are fine on Linux.
QString PLMCollectShelfNameProblem(const QString &trimmedName);
// Where an item is after a rename to `name`. Google Drive items keep their
// URL; archive entries stay in their archive; anything else is its parent
// joined with the name, a folder keeping its trailing "/" (`isDirectory`:
// the directory flag of a local item when it could be read).
QUrl PLMCollectShelfRenamedURL(const QUrl &url, const QString &name, const PLMCollectShelfFacts &facts,
                               std::optional<bool> isDirectory);

// A shelf tag replaces the seven colour tags and keeps the others; the empty
// name clears the colour tags.
QStringList PLMCollectShelfTagsAfterChoice(const QStringList &tags, const QString &name);

// "Collected 3 items", "Tagged 2 items Red" …: a count with its noun.
QString PLMCollectShelfCountText(const QString &format, qsizetype count);
