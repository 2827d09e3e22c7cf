// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMSettingsKeys.h"
#include "core/ui/PLMWindowController.h"
#include "platform/PLMLifetime.h"

#include <QVariantMap>

class PLMCommandWindow;
class QSplitter;

// One main window: two file panes side by side above a status line.
// Main thread only.
class PLMMainWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    // Builds the window (not shown) with the frame autosave name
    // "PLMMainWindowFrame", so that the first window restores and keeps the
    // saved frame.
    explicit PLMMainWindowController(QObject *parent = nullptr);

    PLMCommandWindow *commandWindow() const;

    void showWindow() override;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::OwnHandling; }

    // Split fraction 0.5, the saved frame removed, the default frame on the
    // window's screen saved again, and a status message.
    void resetWindowLayoutToDefaults();

    // Uploads changed remote edit files before the application ends; returns
    // when done.
    void flushRemoteEditSessionsBeforeTermination();

    // Takes the state of a tab dragged out of another main window.
    void restoreDetachedTabState(const QVariantMap &state);

    QString statusMessage() const;

private:
    void applySplitFraction(double fraction);

    QSplitter *m_splitter = nullptr;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
