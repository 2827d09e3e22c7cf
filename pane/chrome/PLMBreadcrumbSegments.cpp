// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/chrome/PLMBreadcrumbSegments.h"

#include "connections/PLMConnection.h"
#include "core/PLMMountDetection.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMProvider.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

// Turns a location URL into the ordered segments of the breadcrumb bar.
// PLMBreadcrumbSegmentsForURL picks one builder, first by the kind in the context and then by the
// URL's scheme, and the builder appends root first to a shared SegmentList. Each append cleans the
// title with PLMNavigationLabel, while the URL passes through unchanged, so shortening a title
// never changes where a click leads. Lookups come from the context as optional functions, and each
// is tested before its call and has a fallback.
QString PLMNavigationLabel(const QString &title)
{
    if (title.isEmpty()) {
        return {};
    }
    QString cleaned;
    cleaned.reserve(title.size());
    for (const QChar unit : title) {
        if (unit.unicode() >= 32 && unit.unicode() != 127) {
            cleaned.append(unit);
        } else if (unit.isSpace()) {
            cleaned.append(u' ');
        }
    }
    // Static, so the pattern is compiled once and not for each title. This step also merges the
    // spaces the loop put in for tabs and newlines: "a\t\n b" becomes "a", three spaces and "b",
    // then "a b".
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    cleaned.replace(whitespace, QStringLiteral(" "));
    cleaned = cleaned.trimmed();
    // Measured after trimming, so outer white space does not count. A title of 30 units stays
    // whole; one of 31 keeps its first 27 and gains three dots, which makes 30 again.
    if (cleaned.size() > 30) {
        cleaned = cleaned.left(27) + QStringLiteral("...");
    }
    return cleaned;
}

QUrl PLMDevicesRootURL()
{
    return QUrl(QStringLiteral("%1://devices/").arg(QLatin1String(PLMDeviceURLScheme)));
}

namespace {
class SegmentList
{
public:
    // The list is still empty when the first segment is built, so that one alone gets the
    // resourceRoot flag. Builders must therefore add their root before anything else.
    void add(const QString &title, const QUrl &url)
    {
        m_segments.append(PLMBreadcrumbSegment{PLMNavigationLabel(title), url, m_segments.isEmpty()});
    }
    // Moves the segments out; the list is not meant to be used afterwards.
    QList<PLMBreadcrumbSegment> take() { return std::move(m_segments); }

private:
    QList<PLMBreadcrumbSegment> m_segments;
};

// Drops the empty pieces that leading, trailing or doubled slashes leave: "/a//b/" gives "a" and
// "b", and "/" gives nothing.
QStringList pathComponents(const QString &path)
{
    QStringList components;
    for (const QString &component : path.split(u'/')) {
        if (!component.isEmpty()) {
            components.append(component);
        }
    }
    return components;
}

// "<scheme>://<host>/<components so far>", the path percent-encoded.
QUrl remoteFolderURL(const QString &scheme, const QString &host, const QStringList &components)
{
    // The slash is exempt from encoding because it separates the components. Characters such as
    // "#" and "?" must be encoded, or QUrl would read the rest as fragment or query: "a b" and
    // "c#1" become "/a%20b/c%231".
    QByteArray path = QUrl::toPercentEncoding(u'/' + components.join(u'/'), "/");
    if (path.isEmpty()) {
        path = "/";
    }
    return QUrl(QStringLiteral("%1://%2%3").arg(scheme, host, QString::fromLatin1(path)));
}

void addRemoteComponents(SegmentList &segments, const QUrl &url, const QString &host)
{
    // Grows by one component per round, so each segment's URL reaches down to its own folder: for
    // "/x/y" first "/x", then "/x/y".
    QStringList sofar;
    for (const QString &component : pathComponents(url.path())) {
        sofar.append(component);
        segments.add(component, remoteFolderURL(url.scheme(), host, sofar));
    }
}

// One segment per component of `path` below `base`: the title is for
// display, the URL keeps the bytes.
void addLocalComponents(SegmentList &segments, QByteArray folder, const QByteArray &path)
{
    // Works on bytes, since a file name need not be valid text in the locale's encoding. With
    // `folder` empty, "/usr/lib" gives "/usr" and then "/usr/lib"; with a base folder the same
    // steps continue below it.
    for (const QByteArray &component : path.split('/')) {
        if (!component.isEmpty()) {
            folder += '/' + component;
            segments.add(QFile::decodeName(component), PLMFileURLFromBytes(folder));
        }
    }
}

void addTrashSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    segments.add(QStringLiteral("Trash"), PLMTrashProvider::trashURL());
    if (!url.isLocalFile()) {
        return;
    }
    // The caller's lookup has precedence; without one the Trash folder is worked out from the path
    // alone.
    const QUrl root = context.trashRootContainingURL ? context.trashRootContainingURL(url)
                                                     : PLMTrashProvider::trashRootSuggestedByPath(url);
    if (!root.isLocalFile()) {
        return;
    }
    const QByteArray rootPath = PLMCleanLocalPathBytes(root);
    const QByteArray currentPath = PLMCleanLocalPathBytes(url);
    // Only a location longer than the Trash folder's path has components to add. At the Trash
    // folder itself the sizes are equal and the bar stays at "Trash".
    if (rootPath.isEmpty() || rootPath.size() >= currentPath.size() || !currentPath.startsWith(rootPath)) {
        return;
    }
    addLocalComponents(segments, rootPath, currentPath.mid(rootPath.size()));
}

void addFileSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/"));
    segments.add(context.rootVolumeName ? context.rootVolumeName() : PLMNonBlockingVolumeDisplayName(root), root);
    // The base is empty because the cleaned path starts at "/". For "/" itself there are no
    // components, and the root segment stands alone.
    addLocalComponents(segments, {}, PLMCleanLocalPathBytes(url));
}

// The archive file's own folders, the archive, then the folders inside it.
void addArchiveSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    const std::optional<QUrl> file = PLMArchiveLocations::fileURLForArchiveURL(url);
    // Without an archive file there is nothing to split, so the whole URL becomes a single
    // segment.
    if (!file) {
        segments.add(url.toString(), url);
        return;
    }
    const QByteArray filePath = PLMCleanLocalPathBytes(*file);
    const qsizetype slash = filePath.lastIndexOf('/');
    // Keeps at least one byte, so that an archive directly in the root still has a folder.
    // "/tmp/a.zip" has its last slash at 4 and gives "/tmp"; "/a.zip" has it at 0 and gives "/".
    addFileSegments(segments, PLMFileURLFromBytes(filePath.left(std::max<qsizetype>(slash, 1))), context);
    segments.add(QFile::decodeName(filePath.mid(slash + 1)), PLMArchiveLocations::archiveRootURLForFileURL(*file));
    QStringList entry;
    for (const QString &component : PLMArchiveLocations::entryPathForArchiveURL(url).split(u'/', Qt::SkipEmptyParts)) {
        entry.append(component);
        // Each URL is built from the archive file and the entry path so far, so a click on a
        // middle segment opens that folder inside the archive.
        segments.add(component, PLMArchiveLocations::archiveURLForFileURL(*file, entry.join(u'/')));
    }
}

void addConnectionSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    const auto connection
        = context.connectionWithIdentifier ? context.connectionWithIdentifier(url.host()) : std::nullopt;
    if (!connection) {
        segments.add(url.toString(), url);
        return;
    }
    // An unnamed connection shows the URL's host, and one without a root URL leads to the location
    // itself, so the first segment has a target either way.
    segments.add(connection->name.isEmpty() ? url.host() : connection->name,
                 connection->rootURL.isEmpty() ? url : connection->rootURL);
    addRemoteComponents(segments, url, connection->identifier);
}

void addDeviceSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    segments.add(QStringLiteral("Devices"), PLMDevicesRootURL());
    // This host is the device list itself, the place the segment just added leads to, so no device
    // follows.
    if (url.host() == QLatin1String("devices")) {
        return;
    }
    QString name = context.deviceDisplayName ? context.deviceDisplayName(url) : QString();
    if (name.isEmpty()) {
        name = url.host();
    }
    segments.add(name, QUrl(QStringLiteral("%1://%2/").arg(url.scheme(), url.host())));
    addRemoteComponents(segments, url, url.host());
}

void addCodexSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    segments.add(QStringLiteral("Codex"), PLMCodexRootURL());
    const QString project = context.codexProjectFolderForURL ? context.codexProjectFolderForURL(url) : QString();
    if (!project.isEmpty()) {
        // The project segment carries the location's own URL, not one made from the project
        // folder.
        segments.add(PLMCodexProjectNameForDisplay(project), url);
    }
}
void addCodexChatSegments(SegmentList &segments, const QUrl &url, const PLMBreadcrumbContext &context)
{
    segments.add(QStringLiteral("Codex"), PLMCodexRootURL());
    const auto known = context.codexChatTitleAndProject ? context.codexChatTitleAndProject(url) : std::nullopt;
    if (!known) {
        segments.add(QStringLiteral("Codex Chat"), url);
        return;
    }
    const auto &[title, projectURL] = *known;
    // The project is looked up by the project's URL, not the chat's. An empty project URL skips
    // the lookup, and the chat then follows "Codex" directly.
    const QString project = context.codexProjectFolderForURL && !projectURL.isEmpty()
        ? context.codexProjectFolderForURL(projectURL)
        : QString();
    if (!project.isEmpty()) {
        segments.add(PLMCodexProjectNameForDisplay(project), projectURL);
    }
    segments.add(title.isEmpty() ? QStringLiteral("Codex Chat") : title, url);
}
} // namespace

QList<PLMBreadcrumbSegment> PLMBreadcrumbSegmentsForURL(const QUrl &url, const PLMBreadcrumbContext &context)
{
    SegmentList segments;
    const QString scheme = url.scheme();
    // The kind is decided before the scheme, because a folder in the Trash can have a file URL and
    // would otherwise be shown with its full path from the root volume.
    switch (context.kind) {
    case PLMBreadcrumbContext::Kind::ProcessViewer:
        segments.add(QStringLiteral("Process Viewer"), url);
        return segments.take();
    case PLMBreadcrumbContext::Kind::Applications:
        segments.add(QStringLiteral("Applications"), url);
        return segments.take();
    case PLMBreadcrumbContext::Kind::Trash:
        addTrashSegments(segments, url, context);
        return segments.take();
    case PLMBreadcrumbContext::Kind::Ordinary:
        break;
    }
    if (scheme == QLatin1String(PLMCodexProviderScheme)) {
        addCodexSegments(segments, url, context);
    } else if (scheme == QLatin1String(PLMCodexChatScheme)) {
        addCodexChatSegments(segments, url, context);
    } else if (url.isLocalFile()) {
        addFileSegments(segments, url, context);
    } else if (scheme == QLatin1String(PLMConnectionURLScheme)) {
        addConnectionSegments(segments, url, context);
    } else if (scheme == QLatin1String(PLMDeviceURLScheme)) {
        addDeviceSegments(segments, url, context);
    } else if (scheme == QLatin1String(PLMArchiveURLScheme)) {
        addArchiveSegments(segments, url, context);
    } else {
        // An unknown scheme still gets one segment, so the bar is not left empty.
        segments.add(url.toString(), url);
    }
    return segments.take();
}
