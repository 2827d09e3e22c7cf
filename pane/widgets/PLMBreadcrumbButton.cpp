// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMBreadcrumbButton.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/dragdrop/PLMPaneDragAndDrop.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {
// Draws one breadcrumb segment and turns mouse and drag events into calls on the handlers its
// owner has set. A press in the chevron zone opens a menu at once, while other presses go to
// QAbstractButton and can end in a click. Drags are judged on entry, on each move and again at the
// drop, always from the event at hand. Entry starts a spring timer, and leaving or dropping makes
// that timer stale through the shared generation counter. Dark or light is judged here by the
// application's palette, not the widget's own.
bool darkAppearance()
{
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

constexpr int kChevronRoom = 15;
// Wider than the 11.5 pixels the title leaves free, so the zone is easier to hit than the chevron
// looks. On a button 100 pixels wide, a press at x 84 or beyond falls in it.
constexpr int kMenuZone = 16;
constexpr int kIconSize = 14;
constexpr int kMaximumWidth = 150;
} // namespace

QColor PLMBreadcrumbTextFallbackColor()
{
    return darkAppearance() ? QColor(159, 160, 161) : QColor(58, 62, 72);
}

QColor PLMBreadcrumbBarFallbackColor()
{
    return darkAppearance() ? QColor(43, 43, 46) : QColor(237, 238, 240);
}

QColor PLMBreadcrumbTextColor()
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(PLMSettingBreadcrumbTextColor),
                                                       PLMBreadcrumbTextFallbackColor());
}

// The fixed height of 18 must match the height in sizeHint(). Without a focus policy a click
// leaves the keyboard focus where it was.
PLMBreadcrumbButton::PLMBreadcrumbButton(QWidget *parent) : QAbstractButton(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(18);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// With an icon and a title 60 pixels wide the hint is 4 + 18 + 60 + 4 + 15 = 101 pixels; without
// the icon it is 83. The font settings must stay the same as in paintEvent(), or titles would be
// elided although they were given their room.
QSize PLMBreadcrumbButton::sizeHint() const
{
    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Medium);
    const int textWidth = QFontMetrics(titleFont).horizontalAdvance(text());
    const int iconWidth = icon().isNull() ? 0 : kIconSize + 4;
    return QSize(std::min(kMaximumWidth, 4 + iconWidth + textWidth + 4 + kChevronRoom), 18);
}

void PLMBreadcrumbButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drag highlight wins over the pressed look, so the two tints are never laid over each
    // other.
    if (m_dragHovered) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.16f);
        QPainterPath hover;
        hover.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.fillPath(hover, accent);
    } else if (isDown()) {
        QColor pressed = palette().color(QPalette::Highlight);
        pressed.setAlphaF(0.10f);
        painter.fillRect(rect(), pressed);
    }
    const QColor textColor = PLMBreadcrumbTextColor();
    int x = 4;
    if (!icon().isNull()) {
        icon().paint(&painter, QRect(x, (height() - kIconSize) / 2, kIconSize, kIconSize));
        x += kIconSize + 4;
    }
    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(textColor);
    // The title stops 11.5 pixels short of the right edge: the chevron's room.
    const QRectF titleRect(x, 0, std::max(0.0, width() - 11.5 - x), height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, int(titleRect.width())));

    const double cx = width() - 8;
    const double my = height() / 2.0;
    QPainterPath chevron(QPointF(cx - 2.5, my - 1.5));
    chevron.lineTo(cx, my + 1.5);
    chevron.lineTo(cx + 2.5, my - 1.5);
    painter.setPen(QPen(textColor, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

void PLMBreadcrumbButton::mousePressEvent(QMouseEvent *event)
{
    // The base class is not called on this path, so the button never goes down and the release
    // emits no clicked().
    if (event->button() == Qt::LeftButton && event->position().x() >= width() - kMenuZone && menuProvider) {
        event->accept();
        QMenu *menu = menuProvider();
        if (menu == nullptr) {
            return;
        }
        const QList<QAction *> actions = menu->actions();
        QMenu *submenu = actions.isEmpty() ? nullptr : actions.last()->menu();
        if (submenu != nullptr) {
            // exec() blocks until the submenu closes, so the owning menu may be deleted only after
            // it. A menu without actions, or whose last action has no submenu, shows nothing and
            // is still deleted.
            submenu->exec(mapToGlobal(QPoint(width() - 12, height())));
        }
        menu->deleteLater();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PLMBreadcrumbButton::contextMenuEvent(QContextMenuEvent *event)
{
    if (!menuProvider) {
        QAbstractButton::contextMenuEvent(event);
        return;
    }
    if (QMenu *menu = menuProvider()) {
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

// Serves both entry and move, whose events derive from QDropEvent. Qt gives a source only for
// drags that began in this application, which tells the two origins apart.
bool PLMBreadcrumbButton::acceptDrag(QDropEvent *event)
{
    const PLMDragOrigin origin = event->source() != nullptr ? PLMDragOrigin::ThisProgram : PLMDragOrigin::OtherProgram;
    const PLMDropDecision decision
        = PLMDecideBreadcrumbDrop(url, *event->mimeData(), event->modifiers(), origin, event->possibleActions());
    if (!decision.accepted()) {
        event->ignore();
        return false;
    }
    event->setDropAction(decision.operation == PLMDropOperation::Move ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    return true;
}

void PLMBreadcrumbButton::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptDrag(event)) {
        return;
    }
    m_dragHovered = true;
    m_dropCommitted = false;
    update();
    // The timer captures this value. If the drag leaves and comes back within the delay, the
    // counter has moved on by two and the first timer does nothing.
    const quint64 generation = ++m_springGeneration;
    QTimer::singleShot(springDelay, this, [this, generation] {
        if (m_springGeneration != generation || !m_dragHovered) {
            return;
        }
        m_springOpened = true;
        if (springOpenHandler) {
            // The handler runs from a local copy because it may rebuild the bar or replace the
            // member while it is running.
            const auto handler = springOpenHandler;
            handler();
        }
    });
}

void PLMBreadcrumbButton::dragMoveEvent(QDragMoveEvent *event)
{
    acceptDrag(event);
}

void PLMBreadcrumbButton::dragLeaveEvent(QDragLeaveEvent *)
{
    ++m_springGeneration;
    m_dragHovered = false;
    update();
    // Read before the flag is cleared below. A hover that ended before the spring opened gives no
    // cancel call.
    const bool cancel = m_springOpened && !m_dropCommitted;
    m_springOpened = false;
    if (cancel && springCancelHandler) {
        const auto handler = springCancelHandler;
        handler();
    }
}

void PLMBreadcrumbButton::dropEvent(QDropEvent *event)
{
    // Decided afresh, since the modifiers may have changed after the last move event.
    const PLMDragOrigin origin = event->source() != nullptr ? PLMDragOrigin::ThisProgram : PLMDragOrigin::OtherProgram;
    const PLMDropDecision decision
        = PLMDecideBreadcrumbDrop(url, *event->mimeData(), event->modifiers(), origin, event->possibleActions());
    if (!decision.accepted() || !dropHandler) {
        event->ignore();
        return;
    }
    // All hover state is settled before the handler runs, as the handler may rebuild the bar
    // around this button.
    m_dropCommitted = true;
    ++m_springGeneration;
    m_dragHovered = false;
    m_springOpened = false;
    update();
    // The source is told Copy even for a move, so a source that removes its originals after a Move
    // result leaves them alone. The handler learns of the move from its flag.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const auto handler = dropHandler;
    handler(decision.urls, decision.operation == PLMDropOperation::Move);
}
