// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMQuickLookWindowController.h"

#include "viewers/PLMSidePreviewViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs a preview window that shows one item of a list at a time. setItems() and step() change the
// index, and both then go through showCurrentItem(), which writes the title and hands the single
// URL to the embedded preview. An application-wide event filter, in place from construction to
// destruction, turns plain arrow, Space and Escape presses in this window into steps or closing.
constexpr QSize kInitialSize(760, 580);

QWidget *makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PLMQuickLookWindow"));
    window->setWindowTitle(QStringLiteral("Quick Look"));
    window->resize(kInitialSize);
    // Lets the window itself hold the focus, which showWindow() relies on.
    window->setFocusPolicy(Qt::StrongFocus);
    return window;
}

} // namespace

PLMQuickLookWindowController::PLMQuickLookWindowController(QObject *parent) : PLMWindowController(makeWindow(), parent)
{
    auto *layout = new QVBoxLayout(window());
    layout->setContentsMargins(0, 0, 0, 0);
    m_preview = new PLMSidePreviewViewController(window());
    // This is the panel the side preview's button opens.
    m_preview->quickLookButton()->hide();
    m_preview->closeHandler = [this] { window()->close(); };
    layout->addWidget(m_preview);
    m_preview->setActive(true);
    // Keys reach the window before its views: the arrows step and Space
    // closes wherever the focus is.
    qApp->installEventFilter(this);
}

PLMQuickLookWindowController::~PLMQuickLookWindowController()
{
    qApp->removeEventFilter(this);
}

void PLMQuickLookWindowController::showWindow()
{
    PLMWindowController::showWindow();
    // Focus already on a view inside the window stays there; otherwise, also when no widget has
    // it, the window takes it.
    if (!window()->isAncestorOf(QApplication::focusWidget())) {
        window()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void PLMQuickLookWindowController::setItems(const QList<QUrl> &items)
{
    m_items = items;
    m_index = 0;
    showCurrentItem();
}

bool PLMQuickLookWindowController::step(int step)
{
    const qsizetype next = m_index + step;
    // With three items and the index at 2, step(1) gives 3 and is refused, leaving index and
    // preview as they were; an empty list refuses every step.
    if (next < 0 || next >= m_items.size()) {
        return false;
    }
    m_index = next;
    showCurrentItem();
    return true;
}

void PLMQuickLookWindowController::showCurrentItem()
{
    const QUrl item = currentItem();
    const QString name = item.fileName().isEmpty() ? item.toDisplayString() : item.fileName();
    // Index 1 of three items reads "b.png (2 of 3)". arg() gets all three strings in one call, so
    // a "%2" within a file name is not itself replaced.
    window()->setWindowTitle(
        m_items.size() > 1
            ? QStringLiteral("%1 (%2 of %3)").arg(name, QString::number(m_index + 1), QString::number(m_items.size()))
            : name);
    m_preview->previewURLs(item.isEmpty() ? QList<QUrl>() : QList<QUrl>{item});
}

bool PLMQuickLookWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is not in the mask, so arrow presses that carry it still count as plain.
        const Qt::KeyboardModifiers modifiers
            = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // A text field keeps its keys.
        if (widget && widget->window() == window() && modifiers == Qt::NoModifier
            && !qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
            switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                step(-1);
                // Consumed even when there is no item to step to, so the focused view does not act
                // on the press instead.
                return true;
            case Qt::Key_Right:
            case Qt::Key_Down:
                step(1);
                return true;
            case Qt::Key_Space:
            case Qt::Key_Escape:
                window()->close();
                return true;
            default:
                break;
            }
        }
    }
    return PLMWindowController::eventFilter(watched, event);
}
