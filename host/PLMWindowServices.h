// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Services the window and its features offer one another through the host
// (PLMWindowHost::service()): small interfaces instead of each other's
// classes. Main thread only.

// Saved view styles: applying one to the active pane.
class PLMViewStyleService
{
public:
    virtual void applyViewStyleWithIdentifier(const QString &identifier) = 0;

protected:
    ~PLMViewStyleService() = default;
};

// The window's panels as a feature may change them: the side preview's place
// beside the panes and the toolbar's view mode control (offered by the
// window).
class PLMWindowPanelsService
{
public:
    virtual bool isSidePreviewVisible() const = 0;
    virtual double sidePreviewWidth() const = 0;
    // The width the side preview takes when it next lays out, kept within
    // the preview's range.
    virtual void setSidePreviewWidth(double width) = 0;
    // Shows or hides the side preview and remembers it.
    virtual void setSidePreviewVisible(bool visible) = 0;
    // The toolbar follows the active pane's view mode.
    virtual void updateViewModeControl() = 0;

protected:
    ~PLMWindowPanelsService() = default;
};

// What a window command acts on, for the commands that act on the Collect
// Shelf's items too, and what a batch rename leaves the window (offered by
// the window).
class PLMFileActionService
{
public:
    // The items a command acts on: a shelf action's, the shelf's selection
    // while the shelf has the focus, else the active pane's selection.
    virtual QList<QUrl> fileActionURLs() const = 0;
    // Whether those items are the shelf's (it has the focus or runs one of
    // its actions) rather than the panes'.
    virtual bool fileActionsComeFromShelf() const = 0;
    // Items a batch rename renamed: Ctrl+Z puts the old names back, and
    // items that came from the shelf stay on it under their new names.
    virtual void recordBatchRename(const QList<QUrl> &sources, const QList<QUrl> &renamed) = 0;

protected:
    ~PLMFileActionService() = default;
};

// Opening local files as the window's View and Edit do (offered by the
// window).
class PLMItemOpeningService
{
public:
    // Shows local files by the viewer settings; `siblings` are what a viewer
    // may step through.
    virtual void viewResolvedURLs(const QList<QUrl> &urls, const QList<QUrl> &siblings) = 0;
    // Opens local files by the editor settings.
    virtual void editResolvedURLs(const QList<QUrl> &urls) = 0;

protected:
    ~PLMItemOpeningService() = default;
};

// The file tools' windows as other parts of the window open them (offered by
// the file tools).
class PLMFileToolsService
{
public:
    // Opens the File Hashes window on local files, its jobs shown by the
    // window; `closed` runs when that window closes.
    virtual void showFileHashes(const QList<QUrl> &files, std::function<void()> closed) = 0;

protected:
    ~PLMFileToolsService() = default;
};
