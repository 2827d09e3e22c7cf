// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "viewers/PLMSidePreviewContent.h"

#include <QFont>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// The side preview's first look at a selection, on workers of serial queues
// of their own; the answers come on the main thread.

// What the first read of a single item found.
struct PLMSidePreviewFirstRead {
    QUrl url;
    QString details;
    std::optional<PLMErrorValue> error;
    bool opened = false;
    bool notRegular = false;
    // A picture, a folder or media: shown by its own display, not as a page.
    bool native = false;
    PLMPreviewKind kind;
    quint64 bytesRead = 0;
    PLMPreviewPage page;
    quint64 generation = 0;
    quint64 fileSize = 0;
    PLMPreviewDecision decision;
};

// One stat of the local item at `url`, then, for a regular file that no
// display of its own shows, its first page decided as text or hex and laid
// out in `font`.
void PLMSidePreviewReadFirst(const QUrl &url, quint64 generation, const QFont &font,
                             std::function<void(const PLMSidePreviewFirstRead &)> accept);

// The files, folders and bytes of a selection of several items (remote
// items count as files of no size).
void PLMSidePreviewCountTotals(const QList<QUrl> &urls,
                               std::function<void(quint64 files, quint64 folders, quint64 bytes)> show);
