// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

struct PLMPaneSheet;

// The "Tags" submenu: "Clear Tags" and seven colour tags. Choosing a colour
// toggles it and keeps every other tag of the items: when each chosen item
// holds the tag already it is removed from all of them, otherwise it is
// added to those that lack it. Only "Clear Tags" empties the lists. Tags are
// compared without regard to case ("red" is the "Red" tag).
//
// The writes (PLMApplyTagChangeToPaths) read each item's tags afresh and
// write them back, one file after the other, off the GUI thread; a failed
// item does not stop the others, and the report names every failed item.

// The colour tags in menu order.
const QStringList &PLMTagMenuNames();

struct PLMTagChange {
    enum class Kind { Add, Remove, Clear };
    Kind kind = Kind::Clear;
    QString name; // empty for Clear

    bool operator==(const PLMTagChange &) const = default;
};

bool PLMTagListContains(const QStringList &tags, const QString &name);
// `tags` after `change`; the order of the kept tags stays, an added one
// comes last.
QStringList PLMTagsAfterChange(const QStringList &tags, const PLMTagChange &change);
// The change a menu choice makes: `name` empty is "Clear Tags"; otherwise
// Remove when every list of `itemTags` holds the tag, else Add.
PLMTagChange PLMTagChangeForChoice(const QString &name, const QList<QStringList> &itemTags);

struct PLMTagWriteFailure {
    QString path; // for display
    PLMErrorValue error;
};
struct PLMTagWriteReport {
    qsizetype succeeded = 0;
    QList<PLMTagWriteFailure> failures;
};
// Blocking: reads, changes and writes the tags of each local path (bytes) in
// turn.
PLMTagWriteReport PLMApplyTagChangeToPaths(const QList<QByteArray> &paths, const PLMTagChange &change);

// The status line while writing, and after.
QString PLMTagProgressText(const PLMTagChange &change);
QString PLMTagResultText(const PLMTagChange &change, qsizetype count);
// The alert after a write that failed on some items: which ones, and why.
PLMPaneSheet PLMTagFailureSheet(const PLMTagWriteReport &report);

// The menu image of a tag: a 14 by 14 dot of the tag's colour with a light
// rim.
QIcon PLMTagIconForName(const QString &name);
