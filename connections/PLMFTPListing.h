// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The long "ls -l" form FTP servers send for LIST and libcurl produces for
// SFTP folders, read into items of the folder `folderPath` on the connection
// `identifier`.
//
// A name is the rest of the line after the eighth field, spacing kept; a link
// line ("l…") is cut at " -> ". Lines of fewer than nine fields are taken
// whole as a file name (a bare name list). Each line is decoded on its own:
// bytes that are not UTF-8 become U+FFFD in that name only. Names that are
// not single components ("", ".", "..", holding "/" or NUL) never become
// items. Outside the root the first item is the parent entry "..".
QList<PLMItemRef> PLMParseFTPListing(const QByteArray &listing, const QString &identifier, const QString &folderPath);
