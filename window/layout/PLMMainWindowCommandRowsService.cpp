// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMMainWindowCommandRowsService.h"

#include "host/PLMLocalPathEntry.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowWidgets.h"

// Passes the command bar feature's calls on to the window's command rows, bars and active pane,
// and holds no state beyond the window reference. Each call asks the window for the part it needs
// at that moment. The four widget getters answer null while the window has no rows; the output
// calls use the rows directly, so the rows must exist before them.
QComboBox *PLMMainWindowCommandRowsService::commandField() const
{
    return m_window.rows() ? m_window.rows()->commandField() : nullptr;
}

QComboBox *PLMMainWindowCommandRowsService::commandToolPopup() const
{
    return m_window.rows() ? m_window.rows()->commandToolPopup() : nullptr;
}

QCheckBox *PLMMainWindowCommandRowsService::commandYoloCheckbox() const
{
    return m_window.rows() ? m_window.rows()->commandYoloCheckbox() : nullptr;
}

QLabel *PLMMainWindowCommandRowsService::commandTokenLabel() const
{
    return m_window.rows() ? m_window.rows()->commandTokenLabel() : nullptr;
}

void PLMMainWindowCommandRowsService::appendCommandOutput(const QString &text, bool earlierDropped)
{
    m_window.rows()->appendCommandOutput(text, earlierDropped);
}

QString PLMMainWindowCommandRowsService::commandOutputTranscript() const
{
    return m_window.rows()->commandOutputTranscript();
}

void PLMMainWindowCommandRowsService::flushCommandOutput()
{
    m_window.rows()->flushCommandOutput();
}

void PLMMainWindowCommandRowsService::clearCommandOutput()
{
    m_window.rows()->clearCommandOutput();
}

QMetaObject::Connection PLMMainWindowCommandRowsService::observeCommandOutputCleared(QObject *context,
                                                                                     std::function<void()> cleared)
{
    // Qt drops the connection when `context` or the rows are destroyed; the returned handle lets
    // the caller end it sooner.
    return QObject::connect(m_window.rows(), &PLMCommandRows::commandOutputCleared, context, std::move(cleared));
}

void PLMMainWindowCommandRowsService::showCommandBar()
{
    m_window.bars()->setVisible(PLMMainWindowBars::Bar::AI, true, true);
}

QUrl PLMMainWindowCommandRowsService::commandWorkingDirectoryURL() const
{
    // Resolved from the pane that is active at this moment, so a URL the caller keeps does not
    // follow a later change of pane.
    return PLMWorkingDirectoryURL(m_window.activePane());
}
