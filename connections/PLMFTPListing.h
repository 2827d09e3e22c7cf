// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMRemotePaths.h"
#include "connections/private/PLMListingItemBlocks.h"
#include "core/PLMItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The long "ls -l" form FTP servers send for LIST and libcurl produces for
// SFTP folders, read into items of the folder `folderPath` on the connection
// `identifier`.
//
// A name is the rest of the line after the eighth field, spacing kept; a link
// line ("l…") is cut at " -> ". Lines of fewer than nine fields are taken
// whole as a file name (a bare name list). Each line is decoded on its own:
// bytes that are not UTF-8 become U+FFFD in that name only. Names that are
// not single components ("", ".", "..", holding "/" or NUL) never become
// items. Outside the root the first item is the parent entry "..". Files and
// folders of the long form get the permissions their mode field shows
// (links none).
//
// A name holding a line break arrives as two lines; in a long listing the
// second has no mode field. Such an entry cannot be split safely: both
// pieces are left out and counted (skipped()). A reader made to join them
// (SFTP, whose names are exact bytes on the wire and whose requests carry
// any byte) makes one item of the pieces, with the line breaks, and names
// it among joinedNames() for the caller to confirm with the server.
QList<PLMItemRef> PLMParseFTPListing(const QByteArray &listing, const QString &identifier, const QString &folderPath);

// The same reading fed piece by piece as the listing arrives, so that a long
// listing is read while the server is still sending it. Whole lines become
// items at once; a line cut between pieces waits for the rest.
class PLMFTPListingReader
{
public:
    PLMFTPListingReader(const QString &identifier, const QString &folderPath, bool joinBrokenNames = false);
    void append(QByteArrayView data);
    // One whole line, without its line feed, when no piece is pending.
    void appendLine(QByteArrayView line) { readLine(line); }
    // Room for this many more items.
    void reserve(qsizetype items) { m_items.reserve(m_items.size() + items); }
    // The items, the last line read even without its line feed.
    QList<PLMItemRef> finish();
    // Entries left out because a name held a line break.
    int skipped() const { return m_skipped; }
    // Names the reader joined across line breaks.
    const QStringList &joinedNames() const { return m_joinedNames; }

private:
    void readLine(QByteArrayView line);

    // Makes the items' URLs when they are asked for.
    std::shared_ptr<const PLMRemoteChildLocations> m_children;
    QByteArray m_pending; // a line begun in an earlier piece
    QList<PLMItemRef> m_items;
    PLMListingItemBlocks m_blocks;
    bool m_joinBrokenNames = false;
    QStringList m_joinedNames;
    bool m_longForm = false;          // a long-form line was read
    bool m_lastLineMadeItem = false;  // the line before became the last item
    bool m_lastLineContinued = false; // the line before continued a name
    bool m_lastLineMadeJoin = false;  // ... into a joined item
    int m_skipped = 0;
};
