// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMErrorValue.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// The one interface every kind of location adopts. A pane picks the provider
// of its location by the URL's scheme (PLMProviderKindForURL) and lists,
// creates, deletes and renames through it; providers add operations of their
// own (restore, terminate, uninstall) outside it.
//
// Contract of every implementation:
// - Each operation calls its completion exactly once. Work that touches the
//   file system or the process table runs on a serial queue owned by the
//   provider and the completion is queued to the main queue; a refusal that
//   needs no work calls the completion at once, on the calling thread,
//   before the operation returns. Callers accept both.
// - A listing hands over the whole list, with an error or without; with an
//   error the list is empty and callers go by the error.
// - Errors are values: the system's file errors pass through unchanged, a
//   provider's own refusals are PLMError values with the codes of its header.
// - Queued work keeps what it needs alive: a provider may be released while
//   its work runs, and the completion still comes.
// - Operations may be started on any thread.

using PLMListCompletion = std::function<void(PLMItemList items, PLMOptionalError error)>;
using PLMErrorCompletion = std::function<void(PLMOptionalError error)>;

enum class PLMHiddenItems { Skip, Show };

// What a location can do with its items, asked before an operation picks
// its way. Answered from the URL alone: no file system, no network; any
// thread. The file system may still refuse later (permissions, a full disk).
struct PLMProviderCapabilities {
    bool writable = false;     // items can be created, placed (put) and removed there
    bool nativeCopy = false;   // the location copies items within itself
    bool nativeMove = false;   // the location moves items within itself
    bool trash = false;        // Delete moves its items to the Trash
    bool needsStaging = false; // local programs reach its items only through a local copy (get)
    bool operator==(const PLMProviderCapabilities &) const = default;
};

// Whether a put replaces an item of the same name.
enum class PLMPutExisting { Keep, Replace };

// The local copy of an item (its file URL), or an error.
using PLMGetCompletion = std::function<void(QUrl localURL, PLMOptionalError error)>;

// Location schemes. Scheme comparisons are exact and case-sensitive.
inline constexpr char PLMFileScheme[] = "file";
inline constexpr char PLMTrashProviderScheme[] = "plmtrash";
inline constexpr char PLMApplicationsProviderScheme[] = "plm-applications";
inline constexpr char PLMProcessProviderScheme[] = "plm-process";
inline constexpr char PLMArchiveURLScheme[] = "plm-archive";
inline constexpr char PLMDeviceURLScheme[] = "plm-device";
inline constexpr char PLMConnectionURLScheme[] = "plm-connection";
inline constexpr char PLMCodexProviderScheme[] = "plm-codex";
inline constexpr char PLMCodexChatScheme[] = "plm-codex-chat";

// Which provider serves a location. A scheme found in no row is served by the
// local provider; chat locations have no provider (the chat view shows them).
enum class PLMProviderKind { Local, Trash, Applications, Process, Archive, Device, Connection, Codex, CodexChat };
PLMProviderKind PLMProviderKindForURL(const QUrl &url);

class PLMProvider
{
public:
    virtual ~PLMProvider() = default;

    virtual bool canHandleURL(const QUrl &url) const = 0;
    // Lists the direct children of one folder. With PLMHiddenItems::Skip,
    // items whose name begins with "." are left out; file-system listings set
    // `hidden` on the others.
    virtual void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) = 0;
    virtual void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) = 0;
    virtual void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) = 0;
    // `name` is one path component; the item stays in its folder.
    virtual void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) = 0;
    virtual QString displayName() const = 0;
    virtual QString scheme() const = 0;

    // Nothing, unless the provider says more.
    virtual PLMProviderCapabilities capabilities(const QUrl &url) const;
    // A local copy of the item `url` (a file; folders where the provider
    // says so) placed in the local folder `localFolder` under the item's own
    // name. Locations whose items are local files already answer with the
    // item itself and copy nothing. Refused (3328) by default.
    virtual void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion);
    // Places the local item `fileURL` in `folder` of this location under its
    // own name; an item of that name stays unless `existing` is Replace (it
    // then fails with the file-exists error). Refused (3328) by default.
    virtual void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                            PLMErrorCompletion completion);
};
