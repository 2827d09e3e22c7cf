// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The kinds of locations a transfer or a command tells apart, and the item
// URLs built inside remote and device folders. Pure; any thread.

// Scheme comparisons are exact and case-sensitive.
bool PLMIsConnectionURL(const QUrl &url);
// A device folder: the scheme "plm-device" with a host other than "devices"
// (the list of attached devices is not a device folder; no host is one).
bool PLMIsDeviceURL(const QUrl &url);
bool PLMIsArchiveEntryURL(const QUrl &url);
// True when at least one URL passes; false for an empty list.
bool PLMURLsContainConnectionURL(const QList<QUrl> &urls);
bool PLMURLsContainDeviceURL(const QList<QUrl> &urls);
bool PLMURLsContainArchiveEntryURL(const QList<QUrl> &urls);

// The URL of `name` inside a connection or device folder: the base path ("/"
// when empty) joined with the name, a leading "/" ensured, a trailing "/"
// for a directory, percent-encoded; empty when the result does not parse.
enum class PLMItemIsDirectory { No, Yes };
QUrl PLMConnectionURLByAppendingName(const QUrl &base, const QString &name, PLMItemIsDirectory directory);
QUrl PLMDeviceURLByAppendingName(const QUrl &base, const QString &name, PLMItemIsDirectory directory);
