// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/private/PLMTextDiffWindow.h"

#include "features/textcompare/PLMTextDiffWindowController.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {

// Gives the Text Diff window its own keys and passes its close and palette events to the
// controller. Keys arrive by two routes, as an event filter on other widgets and as the window's
// own key presses; both go through one mapping and then call the controller. Without a controller,
// key presses fall through to the usual Qt handling and closing is simply accepted.
enum class WindowKey { None, SaveFocused, SaveAll, Previous, Next };

// Ctrl is required and further modifiers are tolerated, so Ctrl+Shift+S still means the focused
// side. Alt makes a difference for S alone.
WindowKey windowKeyFor(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!(modifiers & Qt::ControlModifier)) {
        return WindowKey::None;
    }
    switch (event.key()) {
    case Qt::Key_S:
        return modifiers & Qt::AltModifier ? WindowKey::SaveAll : WindowKey::SaveFocused;
    case Qt::Key_Up:
        return WindowKey::Previous;
    case Qt::Key_Down:
        return WindowKey::Next;
    default:
        return WindowKey::None;
    }
}

} // namespace

PLMTextDiffWindow::PLMTextDiffWindow() = default;

bool PLMTextDiffWindow::performKeyEquivalent(const QKeyEvent &event)
{
    const WindowKey key = windowKeyFor(event);
    if (key == WindowKey::None || !m_controller) {
        return false;
    }
    switch (key) {
    case WindowKey::SaveFocused:
        m_controller->saveFocusedDocument();
        break;
    case WindowKey::SaveAll:
        m_controller->saveAll();
        break;
    case WindowKey::Previous:
        m_controller->previousChange();
        break;
    case WindowKey::Next:
        m_controller->nextChange();
        break;
    case WindowKey::None:
        break;
    }
    return true;
}

// The editors would take Ctrl+Up and Ctrl+Down themselves: the window's keys
// go first.
bool PLMTextDiffWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (windowKeyFor(*key) != WindowKey::None) {
            // Accepting the override makes Qt deliver the combination as a plain KeyPress instead
            // of firing a shortcut; that KeyPress then comes through this filter and does the
            // work.
            if (event->type() == QEvent::ShortcutOverride) {
                key->accept();
                return true;
            }
            return performKeyEquivalent(*key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PLMTextDiffWindow::keyPressEvent(QKeyEvent *event)
{
    if (!performKeyEquivalent(*event)) {
        QWidget::keyPressEvent(event);
    }
}

void PLMTextDiffWindow::closeEvent(QCloseEvent *event)
{
    // An ignored close event leaves the window open, and windowWillClose() is then not called.
    if (m_controller && !m_controller->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_controller) {
        m_controller->windowWillClose();
    }
}

void PLMTextDiffWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Re-theming sets palettes itself: one pass per change from outside.
    if (event->type() == QEvent::PaletteChange && m_controller && !m_retheming) {
        m_retheming = true;
        m_controller->settingsChanged();
        m_retheming = false;
    }
}
