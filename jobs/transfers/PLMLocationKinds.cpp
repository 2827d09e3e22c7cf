// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMLocationKinds.h"

#include "providers/PLMProvider.h"

#include <algorithm>

namespace {

// Tells kinds of locations apart by URL scheme and builds the URLs of items inside connection and
// device folders. The list checks apply the single-URL checks until one passes. Both public append
// functions share this helper and differ only in the scheme they hand it; from the base it takes
// just the host and the path.
QUrl urlByAppendingName(const char *scheme, const QUrl &base, const QString &name, PLMItemIsDirectory directory)
{
    QString path = base.path();
    if (path.isEmpty()) {
        path = QStringLiteral("/");
    }
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    // The path is still decoded here: "/a" and "b" give "/a/b", or "/a/b/" for a directory.
    path += name;
    if (!path.startsWith(u'/')) {
        path.prepend(u'/');
    }
    if (directory == PLMItemIsDirectory::Yes && !path.endsWith(u'/')) {
        path += u'/';
    }
    // The characters a URL path may hold as they are.
    const QByteArray encoded = QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,-./:;=@_~"));
    // "%", "?" and "#" were escaped above, so "a#1" becomes "a%231" and starts no fragment. All
    // three values go into one arg() call, because chained calls could take an escape such as
    // "%20" for a placeholder.
    const QString text
        = QStringLiteral("%1://%2%3").arg(QLatin1String(scheme), base.host(), QString::fromLatin1(encoded));
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

bool PLMIsConnectionURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMConnectionURLScheme);
}

bool PLMIsDeviceURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMDeviceURLScheme) && url.host() != QLatin1String("devices");
}

bool PLMIsArchiveEntryURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMArchiveURLScheme);
}

bool PLMURLsContainConnectionURL(const QList<QUrl> &urls)
{
    return std::any_of(urls.begin(), urls.end(), PLMIsConnectionURL);
}

bool PLMURLsContainDeviceURL(const QList<QUrl> &urls)
{
    return std::any_of(urls.begin(), urls.end(), PLMIsDeviceURL);
}

bool PLMURLsContainArchiveEntryURL(const QList<QUrl> &urls)
{
    return std::any_of(urls.begin(), urls.end(), PLMIsArchiveEntryURL);
}

QUrl PLMConnectionURLByAppendingName(const QUrl &base, const QString &name, PLMItemIsDirectory directory)
{
    return urlByAppendingName(PLMConnectionURLScheme, base, name, directory);
}

QUrl PLMDeviceURLByAppendingName(const QUrl &base, const QString &name, PLMItemIsDirectory directory)
{
    return urlByAppendingName(PLMDeviceURLScheme, base, name, directory);
}
