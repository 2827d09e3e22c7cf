// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

// What the main window asks of its Collect Shelf: the items a window command
// acts on, Select All and Deselect All while the shelf has the focus, the
// shelf's references after a batch rename, and items handed in from outside.
// The shelf feature implements it and gives it to the window
// (PLMWindowShelfService::setCollectShelf); the window works without one
// (tests give it a stand-in). Main thread only.
class PLMCollectShelfSource
{
public:
    virtual ~PLMCollectShelfSource() = default;

    virtual QList<QUrl> selectedURLs() const = 0;
    virtual QList<QUrl> URLs() const = 0;
    // Whether the shelf is visible and the window's focused widget is the
    // shelf's view or lies inside it.
    virtual bool hasKeyboardFocus() const = 0;
    // The shelf's own rule for an action kind (1 duplicate, 2 rename, 3 batch
    // rename, 4 compare text, 5 symbolic link, 6 compress, 7 convert, 8–12
    // rotate and mirror) on `urls`.
    virtual bool canPerformAction(int kind, const QList<QUrl> &urls) const = 0;

    virtual void selectAll() = 0;
    virtual void deselectAll() = 0;
    // Items renamed elsewhere stay on the shelf under their new URLs.
    virtual void replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to) = 0;
    // Items handed to the window from outside (the URL scheme, the session
    // bus): kept, and the shelf shows.
    virtual void collectExternalURLs(const QList<QUrl> &urls) = 0;
};
