// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QString>
#include <QStringList>

// Tags of local files in the extended attribute "user.xdg.tags": the names
// joined by commas, the format other Linux file managers read and write.
// Reading trims blanks around each name and drops empty ones; writing an
// empty list removes the attribute. Links are not followed (the listing
// reads the attribute of the link itself, and Linux keeps no user
// attributes on links, so tagging one fails). Blocking; any thread but the
// GUI thread.

inline constexpr char PLMFileTagsAttributeName[] = "user.xdg.tags";

// The names of an attribute value.
QStringList PLMParseFileTags(const QByteArray &value);
// The attribute value of `tags`; names holding a comma are left out, since
// the format cannot hold them.
QByteArray PLMFormatFileTags(const QStringList &tags);

// The item's tags; an item without the attribute has none. Errors are file
// domain errors of the path (reading).
PLMResult<QStringList> PLMReadFileTags(const QString &path);
// Replaces the item's tags. Errors are file domain errors (writing).
PLMResult<void> PLMWriteFileTags(const QString &path, const QStringList &tags);
// The same for a path as bytes, as a listed item's URL holds them.
PLMResult<QStringList> PLMReadFileTags(const QByteArray &path);
PLMResult<void> PLMWriteFileTags(const QByteArray &path, const QStringList &tags);
