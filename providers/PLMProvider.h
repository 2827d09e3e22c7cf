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
};
