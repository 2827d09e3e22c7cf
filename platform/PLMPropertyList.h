// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QVariant>

#include <optional>

// Property lists (XML and binary) as QVariant values, through libplist.
//
// Property-list values are: bool, integer (qint64; Int and UInt are widened),
// double, QString (without NUL), QByteArray, QDateTime (UTC, whole seconds,
// from 1932-12-14 to 2069-01-19), lists (QVariantList, QStringList) and maps
// (QVariantMap) of them, nested at most 512 deep below a document's
// top-level value.
//
// Reading refuses, before parsing, a document nested deeper than that (its
// containers counted from the top-level value) or, in binary form, one whose
// shared objects would expand to more than 16,777,216 nodes (and more than
// it holds objects); such data gives
// the corrupt-file error like any other that is not a property list.
//
// Reading keeps what it can: nodes of other kinds (UIDs, say) are left out
// of their list or map, or make the whole value unreadable at the top.

// `value`, as it would sit inside a document (under a key or in a list), in
// the form reading a written value gives back (integers as qint64, every list
// as QVariantList, dates cut to the second), or nothing when it is not a
// property-list value.
std::optional<QVariant> PLMPropertyListValue(const QVariant &value);

PLMResult<QVariant> PLMPropertyListFromData(const QByteArray &data);

// An XML property list of `value`; fails for a value that is not a
// property-list value.
PLMResult<QByteArray> PLMPropertyListXMLData(const QVariant &value);
