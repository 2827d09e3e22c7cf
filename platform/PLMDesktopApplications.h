// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// The desktop's associations of a content type through GIO: desktop entries
// of the XDG applications folders and the mimeapps.list files. Every call
// reads desktop entries and may touch the disk: call it off the GUI thread.
// GIO keeps its own cache of the folders and is safe to use from several
// threads.

struct PLMDesktopApplication {
    QString desktopFileID; // "org.gnome.gedit.desktop"
    QString path;          // the desktop entry's file
    QString name;          // the display name
    QString iconName;      // GIO's text form of the icon; empty for none
};

struct PLMContentTypeApplications {
    // Every application registered for the type (or a type it inherits), in
    // GIO's order, without entries that have no file.
    QList<PLMDesktopApplication> applications;
    // The default application's desktop entry; empty when there is none.
    QString defaultPath;
};

// `mimeType`: a MIME type name ("text/plain"); an empty one counts as
// "application/octet-stream".
PLMContentTypeApplications PLMDesktopApplicationsForContentType(const QString &mimeType);
