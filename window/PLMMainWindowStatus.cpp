// SPDX-License-Identifier: GPL-3.0-or-later
// The status line, the path label and the window title.
#include "pane/PLMFilePaneViewController.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/layout/PLMCommandRows.h"

#include <unistd.h>

void PLMMainWindowController::setStatusMessage(const QString &message, Flash flash)
{
    m_statusRow->setMessage(message, flash);
}

QString PLMMainWindowController::statusMessage() const
{
    return m_statusRow->message();
}

void PLMMainWindowController::updateSelectedPathLabel()
{
    if (!m_activePane || !m_rows) {
        return;
    }
    const PLMPathLabel label = PLMPathLabelForURL(m_activePane->currentURL(), m_activePane->displayNameForCurrentURL());
    m_rows->setSelectedPath(label.text, label.toolTip);
}

void PLMMainWindowController::updateWindowTitle()
{
    if (!m_activePane) {
        return;
    }
    const QString title
        = PLMWindowTitleForURL(m_activePane->currentURL(), m_activePane->displayNameForCurrentURL(), geteuid() == 0);
    // Written only when it changes, so selection changes cost nothing.
    if (window()->windowTitle() != title) {
        window()->setWindowTitle(title);
    }
}
