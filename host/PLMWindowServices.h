// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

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
