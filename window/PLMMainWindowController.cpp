// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMainWindowController.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "window/PLMCommandWindow.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

namespace {

constexpr int kFlashDurationMs = 3000;

// The default frame: most of the screen, centred.
QRect defaultFrame(const QScreen *screen)
{
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size(std::min(1280, available.width() * 9 / 10), std::min(800, available.height() * 9 / 10));
    return QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

QWidget *makePanePlaceholder()
{
    auto *pane = new QFrame;
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setMinimumWidth(200);
    return pane;
}

} // namespace

PLMMainWindowController::PLMMainWindowController(QObject *parent) : PLMWindowController(new PLMCommandWindow, parent)
{
    PLMCommandWindow *window = commandWindow();
    window->setWindowTitle(QStringLiteral("Pelmar"));
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(makePanePlaceholder());
    m_splitter->addWidget(makePanePlaceholder());
    m_splitter->setChildrenCollapsible(false);
    window->setCentralWidget(m_splitter);
    window->statusBar();

    const QRect frame = defaultFrame(QGuiApplication::primaryScreen());
    window->resize(frame.size());
    window->move(frame.topLeft());
    setFrameAutosaveName(QLatin1String(PLMMainWindowFrameAutosaveName));
}

PLMCommandWindow *PLMMainWindowController::commandWindow() const
{
    return static_cast<PLMCommandWindow *>(window());
}

void PLMMainWindowController::showWindow()
{
    PLMWindowController::showWindow();
    applySplitFraction(PLMSettingsStore::sharedStore().mainPaneSplitFraction());
}

void PLMMainWindowController::resetWindowLayoutToDefaults()
{
    PLMSettingsStore::sharedStore().setMainPaneSplitFraction(kPLMMainPaneSplitFractionDefault);
    removeFrameUsingName(QLatin1String(PLMMainWindowFrameAutosaveName));
    QWidget *window = this->window();
    const QRect frame = defaultFrame(window->screen() ? window->screen() : QGuiApplication::primaryScreen());
    window->resize(frame.size());
    window->move(frame.topLeft());
    saveFrameUsingName(QLatin1String(PLMMainWindowFrameAutosaveName));
    // The splitter knows its width only after the next layout pass.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { applySplitFraction(kPLMMainPaneSplitFractionDefault); });
    commandWindow()->statusBar()->showMessage(QStringLiteral("Window position, size, and pane splitter reset"),
                                              kFlashDurationMs);
}

void PLMMainWindowController::flushRemoteEditSessionsBeforeTermination()
{
    // No remote edit sessions exist until remote connections can be edited.
}

void PLMMainWindowController::restoreDetachedTabState(const QVariantMap &state)
{
    // The panes that take the tab come with the file pane; the window
    // placement around it is done by the caller.
    Q_UNUSED(state);
}

QString PLMMainWindowController::statusMessage() const
{
    return commandWindow()->statusBar()->currentMessage();
}

void PLMMainWindowController::applySplitFraction(double fraction)
{
    const int total = std::max(m_splitter->width(), 2);
    const int left = int(total * std::clamp(fraction, 0.1, 0.9));
    m_splitter->setSizes({left, total - left});
}
