// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class PLMPane;

// A pane's tabs as stored between runs: one record per pane side, shared by
// every main window (the last window that writes wins).
struct PLMTabSessionRecord {
    QList<QUrl> urls;
    // The number of kept URLs minus one when the stored index is no number.
    qsizetype selectedIndex = -1;
    QVariantMap metadata;
};

// Reads a stored record; anything malformed reads as empty or falls back,
// never fails: a value that is no map, "urls" that is no list, elements that
// are no text or no URL, a "selectedIndex" that is no number, "metadata"
// that is no map.
PLMTabSessionRecord PLMTabSessionRecordFromValue(const QVariant &stored);
// The stored form: "urls" (absolute URL texts, empty ones left out),
// "selectedIndex" and "metadata".
QVariantMap PLMTabSessionValue(const QList<QUrl> &urls, qsizetype selectedIndex, const QVariantMap &metadata);

// Text that forms a URL, else an empty URL; the URL keeps the text's bytes.
QUrl PLMURLFromStoredText(const QVariant &value);
// The absolute texts of `urls` in order, empty ones left out.
QVariantList PLMStoredURLTexts(const QList<QUrl> &urls);

// Restores `pane` from the record under `key`; with no usable URL the pane
// keeps the tab it has and no metadata is applied.
void PLMRestoreTabsForPane(PLMPane &pane, const char *key);
// Writes `pane`'s record under `key`, replacing the previous one.
void PLMPersistTabsForPane(PLMPane &pane, const char *key);
