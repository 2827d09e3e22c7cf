// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// One icon per location, drawn in code at any size (so it is sharp at every
// size and needs no artwork) or taken from the icon theme; none of them
// touches the disk of the location it stands for. Every result is a new S×S
// image; call on the main thread (theme icons need the GUI application).

// What the icons need of a saved connection.
struct PLMConnectionIconInfo {
    QString provider;     // "ftp", "webdav", "amazon-s3", "google-drive", "dropbox", "codex"
    QString transferType; // for "ftp": "ftp", "ftps-explicit", "ftps-implicit", "sftp"
};

// Seams wired by the program: the connection store's lookup by identifier
// (default: no connections) and the icon of a local item by its name alone
// (default: the theme icon of its MIME type by name, "folder" for a folder).
void PLMSetConnectionIconLookup(std::function<std::optional<PLMConnectionIconInfo>(const QString &identifier)> lookup);
void PLMSetIconForURLWithoutFileAccess(std::function<QImage(const QUrl &url, bool directory, int size)> icon);

// The icon of a location: the Trash (theme "user-trash-full", else
// "user-trash") for the Trash and anything inside a Trash folder; the
// application's icon for the applications list; drawn icons for processes,
// agent sessions, connections and devices; the icon by name for local items
// (a path ending in "/" is a folder); the process icon for anything else.
QImage PLMResourceIconForURL(const QUrl &url, int size);
QImage PLMConnectionIcon(const PLMConnectionIconInfo &connection, int size);
// A service picture from the resources (":/service-icons/<name>.png") where
// one exists for "amazon-s3", "google-drive" and "dropbox", else the drawn
// icon; unknown providers get the process icon.
QImage PLMConnectionProviderIcon(const QString &provider, const QString &transferType, int size);

QImage PLMFTPIcon(int size, bool secureShellBadge);
QImage PLMS3Icon(int size);
QImage PLMGoogleDriveIcon(int size);
QImage PLMDropboxIcon(int size);
QImage PLMWebDAVIcon(int size);
QImage PLMCodexIcon(int size);
QImage PLMProcessIcon(int size);
QImage PLMDeviceIcon(int size);
