// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The resource pop-up's entries: what a pane can show, grouped and divided by
// separators, and which entry stands for a location. Pure values; any thread.
//
// Entries are keyed by URL, not by title: two resources with the same title
// (two volumes both named "USB") are both listed, each title followed by what
// tells them apart (the folder's path, or the URL).

struct PLMResourceMenuEntry {
    QString title;
    QUrl url; // empty for a separator
    bool isSeparator() const { return url.isEmpty(); }
    bool operator==(const PLMResourceMenuEntry &) const = default;
};

struct PLMResourceMenuConnection {
    QString name;
    QString providerTitle;
    QString provider; // the provider value; only the first agent connection is listed
    QUrl rootURL;
};

struct PLMResourceMenuDevice {
    QString name;
    QUrl url;
};

struct PLMResourceMenuInputs {
    QList<PLMResourceMenuConnection> connections;
    QList<PLMResourceMenuDevice> devices;
    QList<QUrl> volumeURLs; // the startup volume first
};

// Process Viewer, Applications, Trash; the connections (after a separator,
// when there are any); a separator; the devices and "Devices"; a separator;
// the volumes, titled by their display names.
QList<PLMResourceMenuEntry> PLMResourceMenuEntries(const PLMResourceMenuInputs &inputs);

// The index of the entry that stands for location `url`: by scheme for the
// process viewer, applications, Trash (also a folder inside a Trash), agents,
// connections (same host) and devices; otherwise the file entry whose folder
// holds the location, the deepest one winning (PLMPathIsInsideMountPath;
// on equal depth the later entry). None for a location of no entry (an
// archive).
std::optional<qsizetype> PLMResourceMenuIndexForURL(const QList<PLMResourceMenuEntry> &entries, const QUrl &url);
