// SPDX-License-Identifier: GPL-3.0-or-later
// The status line with its colour flash, the path label and the window title.
#include "pane/PLMFilePaneViewController.h"
#include "platform/PLMDispatch.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/PLMMainWindowWidgets.h"

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kFlashDuration{1000};

} // namespace

void PLMMainWindowController::setStatusMessage(const QString &message, Flash flash)
{
    m_statusMessage = PLMConciseStatusText(message);
    if (m_statusLabel) {
        m_statusLabel->setFullText(m_statusMessage);
    }
    if (flash == Flash::Yes) {
        flashStatusMessage();
    }
}

QString PLMMainWindowController::statusMessage() const
{
    return m_statusMessage;
}

QColor PLMMainWindowController::statusTextColor() const
{
    return m_statusLabel ? m_statusLabel->textColor() : m_statusNormalTextColor;
}

void PLMMainWindowController::flashStatusMessage()
{
    const quint64 generation = ++m_statusFlashGeneration;
    // 31 one-shot frames over one second; a newer flash makes the older
    // frames do nothing.
    for (int frame = 0; frame < kPLMStatusFlashFrames; ++frame) {
        const auto delay = kFlashDuration * frame / (kPLMStatusFlashFrames - 1);
        PLMDispatch::after(delay, PLMDispatch::mainQueue(), m_lifetime, [this, generation, frame] {
            if (generation != m_statusFlashGeneration || !m_statusLabel) {
                return;
            }
            m_statusLabel->setTextColor(PLMStatusFlashColor(frame, m_statusNormalTextColor));
        });
    }
}

void PLMMainWindowController::updateSelectedPathLabel()
{
    if (!m_activePane || !m_selectedPathLabel) {
        return;
    }
    const PLMPathLabel label = PLMPathLabelForURL(m_activePane->currentURL(), m_activePane->displayNameForCurrentURL());
    m_selectedPathLabel->setFullText(label.text);
    m_selectedPathLabel->setToolTip(label.toolTip);
}

QString PLMMainWindowController::selectedPathText() const
{
    return m_selectedPathLabel ? m_selectedPathLabel->fullText() : QString();
}

QString PLMMainWindowController::selectedPathToolTip() const
{
    return m_selectedPathLabel ? m_selectedPathLabel->toolTip() : QString();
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
