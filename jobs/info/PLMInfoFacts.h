// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// What Get Info shows of one local item, read in one go off the GUI thread.
// Anything that cannot be read stays empty (shown as "-"), zero or absent.
struct PLMInfoFacts {
    QByteArray path;
    QString name;       // the last component, for display
    QString parentPath; // for display
    bool exists = false;
    bool isFolder = false; // a symbolic link counts as a file
    bool isSymbolicLink = false;
    bool isRegularFile = false;
    QString kind; // from the MIME database, else empty
    quint64 size = 0;
    std::optional<QDateTime> created; // the birth time, where the file system keeps one
    std::optional<QDateTime> modified;
    QByteArray linkTarget; // empty: none
    QString owner;
    QString group;
    std::optional<quint32> mode; // the low twelve bits
};

// Blocks on the file system: never on the GUI thread. Never opens anything
// but reads the link and, for a regular file, its first bytes for the kind.
PLMInfoFacts PLMReadInfoFacts(const QUrl &url);

// The target of a symbolic link: an absolute destination as it is, a
// relative one joined to the link's folder and standardized ("." and ".."
// taken out); empty for no link or an empty destination. Any thread.
QByteArray PLMResolvedLinkTarget(const QByteArray &linkPath);

// The mode of one item without following links, or none. Any thread.
std::optional<quint32> PLMInfoModeOfPath(const QByteArray &path, bool *isSymbolicLink = nullptr);

// Medium date and time in the user's locale, "-" for none.
QString PLMInfoFormattedDate(const std::optional<QDateTime> &date);
