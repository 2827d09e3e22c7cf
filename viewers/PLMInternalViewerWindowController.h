// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

#include <QUrl>

// A window that shows one file read-only. Main thread only.
class PLMInternalViewerWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMInternalViewerWindowController(const QUrl &url, QObject *parent = nullptr);

    const QUrl &url() const { return m_url; }

    // Shows the window centred and focuses its text.
    void showWindow() override;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::Feature; }

private:
    QUrl m_url;
};
