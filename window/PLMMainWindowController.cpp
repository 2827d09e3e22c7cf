// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMainWindowController.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "platform/PLMDispatch.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowActions.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

namespace {

constexpr int kFlashDurationMs = 3000;
constexpr qsizetype kMaxWorkspaceNameLength = 256;

std::function<bool(const QByteArray &, const QVariant &)> &applicationActionSender()
{
    static std::function<bool(const QByteArray &, const QVariant &)> sender;
    return sender;
}

const PLMMainWindowAction *findAction(const QByteArray &name, PLMMainWindowController::ActionSource source)
{
    const auto table = source == PLMMainWindowController::ActionSource::Delegate ? PLMMainWindowDelegateActions()
                                                                                 : PLMMainWindowResponderActions();
    for (const PLMMainWindowAction &action : table) {
        if (name == action.name) {
            return &action;
        }
    }
    return nullptr;
}

QString locationString(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// The default frame: most of the screen, centred.
QRect defaultFrame(const QScreen *screen)
{
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size(std::min(1280, available.width() * 9 / 10), std::min(800, available.height() * 9 / 10));
    return QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

} // namespace

PLMMainWindowController::PLMMainWindowController(QObject *parent) : PLMWindowController(new PLMCommandWindow, parent)
{
    PLMCommandWindow *window = commandWindow();
    window->setWindowTitle(QStringLiteral("Pelmar"));
    m_splitter = new QSplitter(Qt::Horizontal);
    // Both panes start at home until the window's saved state lands.
    const QUrl home = QUrl::fromLocalFile(QDir::homePath() + u'/');
    m_leftPane = new PLMFilePaneViewController(home, {}, this);
    m_leftPane->setPaneIdentifier(QStringLiteral("left"));
    m_rightPane = new PLMFilePaneViewController(home, {}, this);
    m_rightPane->setPaneIdentifier(QStringLiteral("right"));
    for (PLMFilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        QWidget *paneView = pane->view();
        paneView->setMinimumWidth(200);
        m_splitter->addWidget(paneView);
        pane->reloadSelectingDefault(true);
    }
    m_splitter->setChildrenCollapsible(false);
    window->setCentralWidget(m_splitter);
    window->statusBar();

    window->setCommandHandler([this](PLMCommand command, QKeyEvent *event) { handleCommand(command, event); });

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
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime,
                       [this] { applySplitFraction(kPLMMainPaneSplitFractionDefault); });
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

void PLMMainWindowController::setApplicationActionSender(
    std::function<bool(const QByteArray &, const QVariant &)> sender)
{
    applicationActionSender() = std::move(sender);
}

void PLMMainWindowController::flash(const QString &message)
{
    commandWindow()->statusBar()->showMessage(message, kFlashDurationMs);
}

void PLMMainWindowController::handleCommand(PLMCommand command, QKeyEvent *event)
{
    Q_UNUSED(event);
    if (command < 1 || command > PLMCommandCount) {
        return;
    }
    Q_EMIT commandPerformed(command);
    if (command == 32 || command == 99) {
        const QByteArray action = command == 32 ? QByteArrayLiteral("showAbout") : QByteArrayLiteral("newWindow");
        if (applicationActionSender()) {
            applicationActionSender()(action, QVariant(command));
        }
        return;
    }
    flash(QStringLiteral("“%1” is not available yet").arg(PLMKeymap::titleForCommand(command)));
}

bool PLMMainWindowController::respondsToAction(const QByteArray &action, ActionSource source)
{
    return findAction(action, source) != nullptr;
}

bool PLMMainWindowController::performAction(const QByteArray &action, const QVariant &sender, ActionSource source)
{
    const PLMMainWindowAction *entry = findAction(action, source);
    if (!entry) {
        return false;
    }
    Q_EMIT actionPerformed(action, sender);
    if (action == "undo") {
        undo();
    } else if (action == "redo") {
        redo();
    } else if (action == "resetWindowLayoutToDefaults") {
        resetWindowLayoutToDefaults();
    } else if (action == "showCommandPalette") {
        showCommandPalette();
    } else if (entry->command != PLMCommandNone) {
        handleCommand(entry->command);
    } else {
        flash(QStringLiteral("This is not available yet"));
    }
    return true;
}

bool PLMMainWindowController::validateAction(const QByteArray &action) const
{
    return respondsToAction(action, ActionSource::Delegate) || respondsToAction(action, ActionSource::Responder);
}

namespace {

// The text widget being edited in the window, if any.
QWidget *editedText(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)) {
        return focus;
    }
    return nullptr;
}

} // namespace

void PLMMainWindowController::undo()
{
    if (QWidget *text = editedText(window())) {
        QMetaObject::invokeMethod(text, "undo");
        return;
    }
    flash(QStringLiteral("Nothing to undo yet"));
}

void PLMMainWindowController::redo()
{
    if (QWidget *text = editedText(window())) {
        QMetaObject::invokeMethod(text, "redo");
        return;
    }
    flash(QStringLiteral("Nothing to redo yet"));
}

void PLMMainWindowController::openExternalURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    Q_EMIT externalURLsOpened(urls);
    // The pane holding the focus, else the left one.
    QWidget *focus = QApplication::focusWidget();
    QWidget *rightView = m_rightPane->view();
    PLMFilePaneViewController *pane
        = focus && rightView && (focus == rightView || rightView->isAncestorOf(focus)) ? m_rightPane : m_leftPane;
    // A local folder opens itself, a local file its folder (where it is
    // revealed); other locations open as they are.
    const auto folderFor = [](const QUrl &url) {
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) {
            return url;
        }
        return QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
    };
    const QUrl first = folderFor(urls.first());
    if (first != urls.first()) {
        pane->setPendingRevealURL(urls.first());
    }
    pane->goToURL(first);
    for (const QUrl &url : urls.mid(1)) {
        pane->newTabWithURL(folderFor(url));
    }
    if (QWidget *view = pane->view()) {
        view->setFocus();
    }
}

void PLMMainWindowController::collectExternalURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    Q_EMIT externalURLsCollected(urls);
    flash(QStringLiteral("Collected %1 item%2 from the desktop")
              .arg(urls.size())
              .arg(urls.size() > 1 ? QStringLiteral("s") : QString()));
}

void PLMMainWindowController::showCommandPalette()
{
    Q_EMIT commandPerformed(121);
    flash(QStringLiteral("The command palette is not available yet"));
}

bool PLMMainWindowController::openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier)
{
    const QString trimmed = nameOrIdentifier.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxWorkspaceNameLength) {
        return false;
    }
    // No workspaces can be saved yet, so none matches.
    return false;
}

QString PLMMainWindowController::automationWindowSummary() const
{
    const QString title = window()->windowTitle().isEmpty() ? QStringLiteral("Pelmar") : window()->windowTitle();
    const QStringList folders = automationPaneFolderStrings();
    return QStringLiteral("%1 — %2 | %3").arg(title, folders.at(0), folders.at(1));
}

QStringList PLMMainWindowController::automationPaneFolderStrings() const
{
    return {locationString(m_leftPane->currentURL()), locationString(m_rightPane->currentURL())};
}

QStringList PLMMainWindowController::automationSelectedItemStrings() const
{
    return {};
}

QStringList PLMMainWindowController::automationWorkspaceNames() const
{
    return {};
}
