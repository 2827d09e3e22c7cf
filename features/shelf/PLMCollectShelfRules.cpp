// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shelf/PLMCollectShelfRules.h"

#include "connections/PLMLocationCapabilities.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/submenus/PLMTagEditing.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMDeviceProvider.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace {

// Answers questions about shelf items from their URLs and the facts passed in, keeping no state
// between calls. Each URL is mapped to a source kind, and the lazy availability check, the
// transfer rule and the action rule build on that kind. Both rule functions return the first
// refusal that applies, so the order of their checks decides which sentence the user sees; an
// empty string means no objection. Callbacks in the facts may be unset, and every use tests for
// that first. The rest works on names: checking a new one, the URL after a rename, and the tag
// list.
QString lastComponent(const QUrl &url)
{
    // A local name is decoded from its file name bytes, the counterpart of the encoding that the
    // rename below applies to a new name.
    if (url.isLocalFile()) {
        return QFile::decodeName(PLMLocalFileNameBytes(url));
    }
    QString path = url.path(QUrl::FullyDecoded);
    // Without this a folder would yield an empty name: "/a/b/" becomes "/a/b" and then gives "b".
    // A path of slashes alone ends up empty.
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    // With no slash left, lastIndexOf() gives -1 and mid(0) keeps the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Gives a refusal sentence a subject even when the URL has no last component, such as the root of
// a connection.
QString nameOr(const QUrl &url, const QString &fallback)
{
    const QString name = lastComponent(url);
    return name.isEmpty() ? fallback : name;
}

// An unset callback counts as "not there", so without that fact local items are refused rather
// than assumed present.
bool exists(const QUrl &url, const PLMCollectShelfFacts &facts)
{
    return facts.localItemExists && facts.localItemExists(url);
}

QString extensionOf(const QUrl &url)
{
    const QString name = lastComponent(url);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Index 0 is excluded along with -1, so a hidden name such as ".png" has no extension.
    // "a.tar.GZ" gives "gz".
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

// For actions that write new files into the active pane. A local URL is not enough, because a
// flattened pane is refused as a target here just as it is for transfers.
bool destinationIsLocalOutputFolder(const PLMCollectShelfFacts &facts)
{
    return facts.destination.isLocalFile() && !facts.destinationFlattened;
}

} // namespace

PLMCollectShelfSourceKind PLMCollectShelfSourceKindForURL(const QUrl &url)
{
    // By the provider that serves the item: a new kind of location shows up
    // here as a case to decide.
    switch (PLMProviderKindForURL(url)) {
    case PLMProviderKind::Local:
        // Only a file URL counts as Local, since the code for local items goes on to turn the URL
        // into a path.
        return url.isLocalFile() ? PLMCollectShelfSourceKind::Local : PLMCollectShelfSourceKind::Unsupported;
    case PLMProviderKind::Connection:
        return PLMCollectShelfSourceKind::Remote;
    case PLMProviderKind::Device:
        // The list of devices is no item to collect.
        return PLMDeviceProvider::isDeviceFolderURL(url) ? PLMCollectShelfSourceKind::Device
                                                         : PLMCollectShelfSourceKind::Unsupported;
    case PLMProviderKind::Archive:
        return PLMCollectShelfSourceKind::Archive;
    // Listed one by one instead of under a default label, so the compiler can warn when a provider
    // kind is added and not decided here.
    case PLMProviderKind::Trash:
    case PLMProviderKind::Applications:
    case PLMProviderKind::Process:
    case PLMProviderKind::Codex:
    case PLMProviderKind::CodexChat:
        break;
    }
    return PLMCollectShelfSourceKind::Unsupported;
}

QString PLMCollectShelfSourceKindName(PLMCollectShelfSourceKind kind)
{
    switch (kind) {
    case PLMCollectShelfSourceKind::Local:
        return QStringLiteral("Local");
    case PLMCollectShelfSourceKind::Remote:
        return QStringLiteral("Remote");
    case PLMCollectShelfSourceKind::Device:
        return QStringLiteral("Device");
    case PLMCollectShelfSourceKind::Archive:
        return QStringLiteral("Archive");
    case PLMCollectShelfSourceKind::Unsupported:
        break;
    }
    return QStringLiteral("Unsupported");
}

int PLMCollectShelfMediaKindForURLs(const QList<QUrl> &urls)
{
    static const QSet<QString> images
        = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("gif"),
           QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("heic"),
           QStringLiteral("heif"), QStringLiteral("webp")};
    static const QSet<QString> videos = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                         QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm")};
    // all_of() is true for an empty range, so without this an empty set would count as images.
    if (urls.isEmpty()) {
        return 0;
    }
    const auto all = [&urls](const QSet<QString> &kinds) {
        return std::all_of(urls.cbegin(), urls.cend(),
                           [&kinds](const QUrl &url) { return kinds.contains(extensionOf(url)); });
    };
    // A set mixing a.png with b.mp4 fails both tests and gives 0, and so does a set with one name
    // that has no extension.
    return all(images) ? 1 : all(videos) ? 2 : 0;
}

bool PLMCollectShelfURLsAreAvailableLocalItems(const QList<QUrl> &urls, const PLMCollectShelfFacts &facts)
{
    // The emptiness test is needed because all_of() accepts an empty range. One missing or
    // non-local item makes the whole set fail.
    return !urls.isEmpty() && std::all_of(urls.cbegin(), urls.cend(), [&facts](const QUrl &url) {
        return url.isLocalFile() && exists(url, facts);
    });
}

// Only local items are looked up. The other supported kinds are accepted by their URL alone, so
// true does not promise that such an item still exists.
bool PLMCollectShelfURLCanResolveLazily(const QUrl &url, const PLMCollectShelfFacts &facts)
{
    switch (PLMCollectShelfSourceKindForURL(url)) {
    case PLMCollectShelfSourceKind::Local:
        return exists(url, facts);
    case PLMCollectShelfSourceKind::Remote:
    case PLMCollectShelfSourceKind::Device:
    case PLMCollectShelfSourceKind::Archive:
        return true;
    case PLMCollectShelfSourceKind::Unsupported:
        break;
    }
    return false;
}

QStringList PLMCollectShelfSortedKindNames(const QList<QUrl> &urls)
{
    // The set drops repeated kinds, so three local items and a remote one give two names. QSet has
    // no fixed order, hence the sort.
    QSet<QString> kinds;
    for (const QUrl &url : urls) {
        kinds.insert(PLMCollectShelfSourceKindName(PLMCollectShelfSourceKindForURL(url)));
    }
    QStringList names(kinds.begin(), kinds.end());
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Checks run from the items to the destination: an empty set, each item, the combination of kinds,
// the pane, and last the provider's own objection to a move. A copy is settled once the pane has
// passed.
QString PLMCollectShelfTransferUnavailableReason(const QList<QUrl> &urls, PLMCollectShelfTransfer transfer,
                                                 const PLMCollectShelfFacts &facts)
{
    if (urls.isEmpty()) {
        return QStringLiteral("Select one or more Shelf items.");
    }
    QSet<PLMCollectShelfSourceKind> kinds;
    for (const QUrl &url : urls) {
        const PLMCollectShelfSourceKind kind = PLMCollectShelfSourceKindForURL(url);
        if (kind == PLMCollectShelfSourceKind::Unsupported) {
            return QStringLiteral("%1 uses a source Pelmar cannot transfer safely.")
                .arg(nameOr(url, QStringLiteral("One item")));
        }
        if (kind == PLMCollectShelfSourceKind::Local && !exists(url, facts)) {
            return QStringLiteral("%1 is no longer available.").arg(nameOr(url, QStringLiteral("One local item")));
        }
        kinds.insert(kind);
    }
    const bool move = transfer == PLMCollectShelfTransfer::Move;
    // Tested before the mixed-kind rule, so a move of archive entries together with local files
    // gets this more specific advice.
    if (move && kinds.contains(PLMCollectShelfSourceKind::Archive)) {
        return QStringLiteral("Moving archive entries is intentionally disabled in the Shelf. Copy/Extract them "
                              "first, verify the result, then delete the originals explicitly.");
    }
    // Past this point a move has exactly one source kind, which is why the provider callbacks
    // below can be handed the whole set.
    if (move && kinds.size() > 1) {
        return QStringLiteral("A mixed-provider Move cannot be atomic. Move one source type at a time, or Copy the "
                              "full set and remove originals after verification.");
    }
    // Comes before the writability test, so a flattened pane gets its own explanation even when
    // its folder could be written to.
    if (facts.destinationFlattened) {
        return QStringLiteral("Choose a normal destination folder; flattened panes are read-only transfer views.");
    }
    const QUrl &destination = facts.destination;
    if (!PLMCapabilitiesForURL(destination).writable) {
        return QStringLiteral("The active pane is not a writable local, remote, device, or archive folder.");
    }
    if (!move) {
        return {};
    }
    // An unset callback means no objection here, unlike localItemExists, where unset means
    // missing.
    if (kinds.contains(PLMCollectShelfSourceKind::Remote)) {
        return facts.remoteMoveUnavailableReason ? facts.remoteMoveUnavailableReason(urls, destination) : QString();
    }
    if (kinds.contains(PLMCollectShelfSourceKind::Device)) {
        return facts.deviceMoveUnavailableReason ? facts.deviceMoveUnavailableReason(urls, destination) : QString();
    }
    // Only a move of purely local items gets this far, and it has no further condition.
    return {};
}

QString PLMCollectShelfActionUnavailableReason(int action, const QList<QUrl> &urls, const PLMCollectShelfFacts &facts)
{
    if (urls.isEmpty()) {
        return QStringLiteral("Select one or more Shelf items.");
    }
    for (const QUrl &url : urls) {
        if (!PLMCollectShelfURLCanResolveLazily(url, facts)) {
            return QStringLiteral("%1 is unavailable or its provider cannot stage it safely.")
                .arg(nameOr(url, QStringLiteral("One item")));
        }
    }
    // The loop above lets remote, device and archive items through, so actions that need files on
    // disk ask for local ones separately.
    const bool local = PLMCollectShelfURLsAreAvailableLocalItems(urls, facts);
    const bool output = destinationIsLocalOutputFolder(facts);
    switch (action) {
    case 0:
        return QStringLiteral("Choose a Shelf action.");
    case PLMCollectShelfActionDuplicate:
        return local ? QString()
                     : QStringLiteral("Duplicate changes the source location, so it is available only for local "
                                      "items. Copy remote items to the active pane instead.");
    case PLMCollectShelfActionRename: {
        if (urls.size() != 1) {
            return QStringLiteral("Rename needs exactly one Shelf item. Use Batch Rename for a local selection.");
        }
        const QUrl &url = urls.first();
        // Device and archive items pass along with local ones; only connections differ by provider
        // in whether they can rename.
        if (!PLMIsConnectionURL(url)) {
            return {};
        }
        // The URL's host carries the connection's identifier. An unset callback leaves nullopt and
        // so ends in the same refusal as an unknown connection.
        const std::optional<PLMCollectShelfFacts::Connection> connection
            = facts.connection ? facts.connection(url.host()) : std::nullopt;
        if (!connection) {
            return QStringLiteral("The source connection is no longer configured.");
        }
        static const QStringList renaming
            = {QStringLiteral("webdav"), QStringLiteral("google-drive"), QStringLiteral("dropbox")};
        return renaming.contains(connection->provider)
            ? QString()
            : QStringLiteral("%1 connections cannot rename items.").arg(connection->title);
    }
    case PLMCollectShelfActionBatchRename:
        return local ? QString()
                     : QStringLiteral("Batch Rename currently requires local items. Copy or move provider items "
                                      "locally first.");
    case PLMCollectShelfActionCompareText:
        return urls.size() == 2 ? QString()
                                : QStringLiteral("Compare Text needs exactly two files; virtual files are downloaded "
                                                 "only after you start.");
    case PLMCollectShelfActionMakeSymlinks:
        // The items are judged before the pane, so a remote item is reported even when the pane is
        // unsuitable as well.
        if (!local) {
            return QStringLiteral("Symlinks can point only to local filesystem items.");
        }
        return output ? QString() : QStringLiteral("Open a normal local destination folder in the active pane.");
    case PLMCollectShelfActionCompress:
        return output ? QString()
                      : QStringLiteral("Open a normal local output folder in the active pane. Virtual inputs will be "
                                       "staged only after confirmation.");
    case PLMCollectShelfActionConvert: {
        if (!output) {
            return QStringLiteral("Open a normal local output folder in the active pane.");
        }
        const int media = PLMCollectShelfMediaKindForURLs(urls);
        return media == 1 || media == 2 ? QString()
                                        : QStringLiteral("Select only supported images or only supported videos.");
    }
    case PLMCollectShelfActionRotateRight:
    case PLMCollectShelfActionRotateLeft:
    case PLMCollectShelfActionRotate180:
    case PLMCollectShelfActionMirrorHorizontally:
    case PLMCollectShelfActionMirrorVertically:
        // Only media kind 1, images, will do. A video set, kind 2, is refused here although
        // Convert accepts it.
        return PLMCollectShelfMediaKindForURLs(urls) == 1
            ? QString()
            : QStringLiteral("This action needs supported image files only.");
    default:
        break;
    }
    return QStringLiteral("This action is unavailable for the selected Shelf items.");
}

// The caller must trim first: a name made only of spaces is not empty and would pass.
QString PLMCollectShelfNameProblem(const QString &trimmedName)
{
    if (trimmedName.isEmpty() || trimmedName == u"." || trimmedName == u".." || trimmedName.contains(u'/')
        || trimmedName.contains(QChar(0))) {
        return QStringLiteral("Enter a valid name without slash characters.");
    }
    return {};
}

// Only computes the URL and renames nothing. The special cases come first and return early; when a
// connection or archive lookup yields nothing, control falls through to the plain path handling.
QUrl PLMCollectShelfRenamedURL(const QUrl &url, const QString &name, const PLMCollectShelfFacts &facts,
                               std::optional<bool> isDirectory)
{
    if (PLMIsConnectionURL(url) && facts.connection) {
        const std::optional<PLMCollectShelfFacts::Connection> connection = facts.connection(url.host());
        // Drive items are named by identifier: a rename keeps the URL.
        if (connection && connection->provider == u"google-drive") {
            return url;
        }
    }
    if (PLMIsArchiveEntryURL(url)) {
        const std::optional<QUrl> archive = PLMArchiveLocations::fileURLForArchiveURL(url);
        if (archive) {
            QString entry = PLMArchiveLocations::entryPathForArchiveURL(url);
            // The trailing slash marks a folder entry. It is removed so that the last remaining
            // slash separates parent and name, and is put back afterwards.
            const bool folder = entry.endsWith(u'/');
            while (entry.endsWith(u'/')) {
                entry.chop(1);
            }
            const qsizetype slash = entry.lastIndexOf(u'/');
            // "docs/old/" renamed to "new" is cut to "docs/old", then built as "docs/" + "new" +
            // "/". A top-level entry has no slash and gets no prefix.
            entry = (slash < 0 ? QString() : entry.left(slash + 1)) + name + (folder ? QStringLiteral("/") : QString());
            return PLMArchiveLocations::archiveURLForFileURL(*archive, entry);
        }
    }
    // The directory flag counts for local items only, and an unread flag counts as "not a folder".
    // Elsewhere the trailing slash alone decides.
    const bool folder = url.toString().endsWith(u'/') || (url.isLocalFile() && isDirectory.value_or(false));
    if (url.isLocalFile()) {
        // The parent is cut from the bytes and only the new name is encoded, so the parent's name
        // makes no round trip through QString.
        const QByteArray path = PLMCleanLocalPathBytes(url);
        const qsizetype slash = path.lastIndexOf('/');
        // For "/a" the slash is at 0 and left(0) would be empty, so the root is named explicitly.
        const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
        return PLMChildFileURL(PLMFileURLFromBytes(parent, PLMLocalURLKind::Folder), QFile::encodeName(name),
                               folder ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
    }
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    QUrl renamed = url;
    // The path was read fully decoded and is set in decoded mode, so a "%" in the new name stays a
    // literal character. "/a/b/" renamed to "c" gives "/a/c/"; the URL's other parts stay as they
    // were.
    renamed.setPath((slash < 0 ? QStringLiteral("/") : path.left(slash + 1)) + name
                        + (folder ? QStringLiteral("/") : QString()),
                    QUrl::DecodedMode);
    return renamed;
}

// The other tags keep their order and the choice goes last. With Red and Blue among the menu
// names, "Work, Red" and the choice Blue give "Work, Blue".
QStringList PLMCollectShelfTagsAfterChoice(const QStringList &tags, const QString &name)
{
    QStringList kept;
    for (const QString &tag : tags) {
        if (!PLMTagListContains(PLMTagMenuNames(), tag)) {
            kept.append(tag);
        }
    }
    if (!name.isEmpty()) {
        kept.append(name);
    }
    return kept;
}

QString PLMCollectShelfCountText(const QString &format, qsizetype count)
{
    // Each arg() fills the lowest place marker left, so "Collected %1 item%2" with 3 gives
    // "Collected 3 items" and with 1 "Collected 1 item". Zero takes the "s" too.
    return format.arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}
