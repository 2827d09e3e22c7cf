// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMNativeMoves.h"

#include "connections/PLMConnection.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMRemovalNotice.h"

#include <memory>

namespace {

// Decides whether remote items may be moved within one connection, works out where they land, and
// runs the moves one at a time. The rules compare decoded paths without trailing slashes, so a
// folder matches whether or not its URL ends in "/". The refusal check is separate from the run:
// PLMRunNativeMoveSteps does not repeat it, so callers have to ask first. During a run, a shared
// state object passes from each step's completion to the next step until the items run out or one
// fails.
bool isConnectionURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMConnectionURLScheme);
}

bool sameHost(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0;
}

// Expects a path already in comparable form. "/a/b" gives "/a"; "/a" has its only slash at 0 and
// gives "/", as does a path without a slash.
QString parentOfComparablePath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Empty for the root, which has no name to carry into another folder.
QString lastComponent(const QUrl &url)
{
    const QString path = PLMConnectionComparablePath(url);
    return path == u"/" ? QString() : path.mid(path.lastIndexOf(u'/') + 1);
}

// The state of one run, kept alive by the callback of the step in progress. `moved` grows in item
// order.
struct MoveRun {
    QList<QUrl> items;
    QUrl folder;
    PLMNativeMoveStep step;
    PLMNativeMoveCompletion completion;
    QList<QUrl> moved;
};

void runStep(const std::shared_ptr<MoveRun> &run, qsizetype index)
{
    if (index >= run->items.size()) {
        run->completion(run->moved, std::nullopt);
        return;
    }
    const QUrl item = run->items.at(index);
    // The next step starts only inside this callback, which keeps the moves sequential. A step
    // that never calls back leaves the run without a completion.
    run->step(item, [run, index, item](PLMOptionalError error) {
        if (error) {
            // Items moved earlier stay moved; their destinations are handed over together with the
            // error.
            run->completion(run->moved, std::move(error));
            return;
        }
        // Announced before the next step starts, so a later failure cannot lose the notice for an
        // item that has already gone.
        PLMNotifyRemovedURLs({item});
        const QUrl destination = PLMConnectionNativeMoveDestinationURL(item, run->folder);
        // An item whose destination cannot be worked out is still moved and announced but left out
        // of `moved`, so that list can be shorter than the number of moves made.
        if (!destination.isEmpty())
            run->moved.append(destination);
        runStep(run, index + 1);
    });
}

} // namespace

bool PLMConnectionProviderHasNativeMove(const QString &provider)
{
    return provider == QLatin1String(PLMConnectionProviderWebDAV)
        || provider == QLatin1String(PLMConnectionProviderGoogleDrive)
        || provider == QLatin1String(PLMConnectionProviderDropbox);
}

QString PLMConnectionComparablePath(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return QStringLiteral("/");
    // Stops at one character so that "/" and "//" both end up as "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QUrl PLMConnectionNativeMoveDestinationURL(const QUrl &item, const QUrl &folder)
{
    if (!isConnectionURL(item) || !isConnectionURL(folder) || !sameHost(item, folder))
        return {};
    const QString name = lastComponent(item);
    if (name.isEmpty())
        return {};
    QString path = PLMPathByAppendingRemoteName(PLMConnectionComparablePath(folder), name);
    // lastComponent dropped the item's trailing slash, so it is put back here for the result to
    // keep the item's folder form.
    if (item.toString(QUrl::FullyEncoded).endsWith(u'/') && !path.endsWith(u'/'))
        path += u'/';
    return PLMRemoteLocationURL(folder.host(), path);
}

std::optional<QString>
PLMNativeMoveRefusal(const QList<QUrl> &items, const QUrl &folder,
                     const std::function<std::optional<PLMConnection>(const QString &host)> &connectionForHost)
{
    if (items.isEmpty())
        return QStringLiteral("Select one or more remote items.");
    if (!isConnectionURL(folder))
        return QStringLiteral("Open a folder on the same remote connection in the active pane.");
    const QUrl &first = items.first();
    if (first.host().isEmpty() || !sameHost(first, folder))
        return QStringLiteral("A remote Move must stay on one connection. Use Copy for cross-provider transfers.");
    // An empty callback is treated like an unknown host and leads to the refusal below.
    const std::optional<PLMConnection> connection = connectionForHost ? connectionForHost(first.host()) : std::nullopt;
    if (!connection)
        return QStringLiteral("The source connection is no longer configured.");
    if (!PLMConnectionProviderHasNativeMove(connection->provider))
        return QStringLiteral("%1 does not offer a safe native Move here. Copy the items, verify them, then remove "
                              "the originals.")
            .arg(connection->providerTitle());
    const QString destination = PLMConnectionComparablePath(folder);
    for (const QUrl &item : items) {
        if (!isConnectionURL(item) || !sameHost(item, first))
            return QStringLiteral("A remote Move must stay on one connection. Move one connection's items at a time.");
        const QString path = PLMConnectionComparablePath(item);
        if (path == u"/")
            return QStringLiteral("The connection root cannot be moved.");
        // An item "/a/b" with destination "/a" stops here, since the move would change nothing.
        if (parentOfComparablePath(path) == destination)
            return QStringLiteral("These items are already in the active remote folder.");
        // The added slash limits the prefix test to whole components: moving "/a" into "/a/b" is
        // refused, while moving it into "/ab" is allowed.
        if (destination == path || destination.startsWith(path + u'/'))
            return QStringLiteral("A folder cannot be moved inside itself.");
    }
    return std::nullopt;
}

void PLMRunNativeMoveSteps(const QList<QUrl> &items, const QUrl &folder, PLMNativeMoveStep step,
                           PLMNativeMoveCompletion completion)
{
    auto run = std::make_shared<MoveRun>(MoveRun{items, folder, std::move(step), std::move(completion), {}});
    // With no items the completion runs at once, before this function returns, with an empty list
    // and no error.
    runStep(run, 0);
}
