// SPDX-License-Identifier: GPL-3.0-or-later
// The status line, the path label and the window title.
#include "pane/PLMPane.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/layout/PLMCommandRows.h"
#include "window/status/PLMStatusRow.h"

#include <unistd.h>

void PLMMainWindowController::setStatusMessage(const QString &message)
{
    m_statusRow->setMessage(message, PLMStatusRow::Flash::Yes);
}

QString PLMMainWindowController::statusMessage() const
{
    return m_statusRow->message();
}

void PLMMainWindowController::showActiveLocation()
{
    if (!m_activePane) {
        return;
    }
    const QUrl url = m_activePane->currentURL();
    const QString displayName = m_activePane->displayNameForCurrentURL();
    if (m_rows) {
        const PLMPathLabel label = PLMPathLabelForURL(url, displayName);
        m_rows->setSelectedPath(label.text, label.toolTip);
    }
    const QString title = PLMWindowTitleForURL(url, displayName, geteuid() == 0);
    // Written only when it changes, so selection changes cost nothing.
    if (window()->windowTitle() != title) {
        window()->setWindowTitle(title);
    }
}
