// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMTabButton.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/dragdrop/PLMPaneDragAndDrop.h"
#include "ui/PLMMenuItems.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>

#include <cmath>

namespace {
// Paints one tab and sorts its mouse input into click, close, context menu and drag. A left press
// either runs the close handler or records where it began; a move far enough from that point ends
// the click and starts a drag, and the drag's outcome decides whether the detach handler runs. The
// title's place comes from PLMTabButtonTextRect, whose close mark arithmetic has to agree with
// closeButtonRect. Handlers may delete the button, so they are copied before they run.
bool darkAppearance()
{
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor adaptive(const QColor &light, const QColor &dark)
{
    return darkAppearance() ? dark : light;
}

constexpr double kMarkLead = 14;
constexpr double kSidePadding = 7;
constexpr int kDragThreshold = 4;
} // namespace

QColor PLMChromeTextFallbackColor()
{
    return adaptive(QColor(58, 62, 72), QColor(184, 184, 186));
}

double PLMColorBrightness(const QColor &color)
{
    if (!color.isValid()) {
        return 0;
    }
    // Converted first, since the colour may be stored in another model such as HSV.
    const QColor rgb = color.toRgb();
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
}

QColor PLMInterpolatedColor(const QColor &start, const QColor &end, double fraction)
{
    if (!start.isValid() || !end.isValid()) {
        return end;
    }
    const double f = std::clamp(fraction, 0.0, 1.0);
    const QColor a = start.toRgb();
    const QColor b = end.toRgb();
    const auto mix = [f](double x, double y) { return x + (y - x) * f; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

QRectF PLMTabButtonTextRect(const QRectF &bounds, const QString &title, PLMTabMark mark, PLMTabCloseRoom closeRoom,
                            const QFont &font)
{
    const double x = bounds.x();
    const double w = bounds.width();
    const double h = bounds.height();
    // For a tab 100 wide without a mark the title gets 100 - 14 = 86 from x = 7. With a mark it
    // gets 72 from x = 21, and the 14 before it belong to the mark.
    const double lead = mark == PLMTabMark::Leading ? kMarkLead : 0;
    double textWidth = std::max(w - lead - 2 * kSidePadding, 0.0);
    const double contentWidth = std::min(lead + textWidth, std::max(w - 2 * kSidePadding, 0.0));
    double textX = x + std::floor((w - contentWidth) / 2) + lead;
    const QFontMetricsF metrics(font);
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent());
    if (closeRoom == PLMTabCloseRoom::Reserved && textWidth > 0) {
        // A title wider than its room is elided when painted, so it counts as no wider than
        // textWidth.
        const double titleWidth = std::min(std::ceil(metrics.horizontalAdvance(title)), textWidth);
        const double side = std::min(std::max(std::min(w, h), 0.0), 12.0);
        // Right end of the close mark plus a gap of 2, by the same formula as closeButtonRect:
        // change both together. For 100 by 20 this is 5 + 12 + 2 = 19.
        const double closeEnd = x + std::min(std::max(w - side, 0.0), 5.0) + side + 2;
        // Tests where the centred title would really start. With 86 of room from x = 7, a title 40
        // wide starts at 30 and stays put; one 80 wide starts at 10, before 19, so its room
        // becomes 19 to 93.
        if (textX + (textWidth - titleWidth) / 2 < closeEnd) {
            const double limit = std::max(x, x + w - kSidePadding);
            textX = std::min(closeEnd, limit);
            textWidth = std::max(limit - textX, 0.0);
        }
    }
    return QRectF(textX, bounds.y() + std::floor((h - lineHeight) / 2), textWidth, lineHeight);
}

PLMTabButton::PLMTabButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Clicking a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

QSize PLMTabButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(std::max(64, metrics.horizontalAdvance(text()) + 40), 20);
}

QRect PLMTabButton::closeButtonRect() const
{
    const int w = width();
    const int h = height();
    // The square shrinks with a small button and is never negative. At 100 by 20 it is 12 wide at
    // x = 5, y = 4.
    const int side = std::min(std::max(std::min(w, h), 0), 12);
    const int x = std::min(std::max(w - side, 0), 5);
    const int y = (h - side) / 2;
    return QRect(x, y, side, side);
}

void PLMTabButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PLMTabButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PLMTabButton::mousePressEvent(QMouseEvent *event)
{
    // The mark has to be showing: without the hover, a press at the same place is an ordinary
    // press on the tab.
    if (event->button() == Qt::LeftButton && closeButtonVisible()
        && closeButtonRect().contains(event->position().toPoint())) {
        // The base class does not see this press, so the button never goes down and the release
        // emits no clicked().
        event->accept();
        if (closeHandler) {
            // The handler rebuilds the strip, which deletes this button.
            const auto handler = closeHandler;
            handler();
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_tracking = true;
        m_pressPosition = event->position().toPoint();
    }
    QAbstractButton::mousePressEvent(event);
}

void PLMTabButton::mouseMoveEvent(QMouseEvent *event)
{
    // The straight distance counts: 3 across and 3 down is about 4.2 and starts a drag, 3 across
    // and 2 down is about 3.6 and does not.
    if (m_tracking && detachHandler && (event->buttons() & Qt::LeftButton)
        && std::hypot(event->position().x() - m_pressPosition.x(), event->position().y() - m_pressPosition.y())
            >= kDragThreshold) {
        // Cleared before the drag so that one press starts at most one.
        m_tracking = false;
        // With the button no longer down, a later release is not taken as a click on the tab.
        setDown(false);
        // The button may be gone when this returns, so nothing after it may touch a member.
        startTabDrag();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void PLMTabButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_tracking = false;
    QAbstractButton::mouseReleaseEvent(event);
}

void PLMTabButton::startTabDrag()
{
    auto data = std::make_unique<QMimeData>();
    // Without a payload the drag carries the tab's index, from the property that
    // PLMTabStrip::setTabs sets; an unset property reads as 0.
    const QString payload = dragPayload.isEmpty() ? QString::number(property("tabIndex").toLongLong()) : dragPayload;
    data->setData(QLatin1String(PLMTabMimeType), payload.toUtf8());
    auto *drag = new QDrag(this);
    // QDrag takes ownership of the data, hence release().
    drag->setMimeData(data.release());
    drag->setPixmap(grab());
    drag->setHotSpot(m_pressPosition);
    // Handler and window are fetched before exec(), which runs an event loop in which this button
    // can be deleted.
    const auto handler = detachHandler;
    QPointer<QWidget> window = this->window();
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    // The strip may have been rebuilt meanwhile: use copies only.
    const QPoint end = QCursor::pos();
    // IgnoreAction means no target took the drop. The window pointer is null if the window was
    // destroyed during the drag, and then nothing is detached.
    if (result == Qt::IgnoreAction && window && !window->frameGeometry().contains(end) && handler) {
        handler(end);
    }
}

void PLMTabButton::contextMenuEvent(QContextMenuEvent *event)
{
    if (!menuProvider) {
        QAbstractButton::contextMenuEvent(event);
        return;
    }
    QMenu *menu = menuProvider();
    // A provider may return no menu, and then nothing opens.
    if (menu == nullptr) {
        return;
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PLMTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QColor fill = selectedTab ? settings.colorForKey(QLatin1String(PLMSettingTabSelectedColor),
                                                           adaptive(QColor(173, 173, 173), QColor(44, 43, 43)))
                                    : settings.colorForKey(QLatin1String(PLMSettingTabUnselectedColor),
                                                           adaptive(QColor(210, 210, 210), QColor(30, 30, 30)));
    // Half a pixel in, so that the outline, 1 wide, covers whole pixels instead of being smeared
    // over two.
    const QRectF inset = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(inset, fill);

    // Black or white, whichever stands out from the fill. The light selected grey 173 has
    // brightness 0.68 and gets black; the dark grey 44 has 0.17 and gets white.
    const QColor contrast = PLMColorBrightness(fill) > 0.52 ? QColor(Qt::black) : QColor(Qt::white);
    // The path is left open on the left side: tabs sit without a gap, and the right edge of the
    // neighbour already draws that line.
    QPainterPath edge(inset.topLeft());
    edge.lineTo(inset.topRight());
    edge.lineTo(inset.bottomRight());
    edge.lineTo(inset.bottomLeft());
    painter.setPen(QPen(PLMInterpolatedColor(fill, contrast, 0.11), 1));
    painter.drawPath(edge);

    QColor textColor = settings.colorForKey(QLatin1String(PLMSettingTabTextColor), PLMChromeTextFallbackColor());
    if (m_hovered) {
        textColor = PLMInterpolatedColor(textColor, contrast, 0.3);
    }
    QFont titleFont = font();
    // The same font must serve for measuring, eliding and drawing, or the title would not fit the
    // rectangle computed for it.
    titleFont.setPixelSize(12);
    titleFont.setWeight(selectedTab ? QFont::DemiBold : QFont::Normal);
    // Room for the close mark depends on showsCloseButton and not on the hover, so the title does
    // not jump when the pointer enters.
    const bool marked = lockedTab || pinnedTab;
    const QRectF textRect
        = PLMTabButtonTextRect(QRectF(rect()), text(), marked ? PLMTabMark::Leading : PLMTabMark::None,
                               showsCloseButton ? PLMTabCloseRoom::Reserved : PLMTabCloseRoom::None, titleFont);
    if (marked) {
        // Takes the lead that the text rectangle left free: with text at x = 21 the mark covers 7
        // to 17, leaving a gap of 4.
        const QRectF markRect(textRect.x() - kMarkLead, std::floor((height() - 10) / 2.0), 10, 10);
        // A tab that is both pinned and locked shows the pin.
        const QIcon icon
            = PLMMenuImageWithSymbols({pinnedTab ? QStringLiteral("pin.fill") : QStringLiteral("lock.fill")});
        if (!icon.isNull()) {
            icon.paint(&painter, markRect.toRect());
        } else {
            // Drawn marks where the icon theme has none.
            painter.setPen(Qt::NoPen);
            painter.setBrush(textColor);
            if (pinnedTab) {
                painter.drawEllipse(QRectF(markRect.x() + 2, markRect.y(), 6, 6));
                painter.fillRect(QRectF(markRect.x() + 4.4, markRect.y() + 5, 1.2, 5), textColor);
            } else {
                painter.drawRoundedRect(QRectF(markRect.x() + 1, markRect.y() + 4, 8, 6), 1, 1);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(textColor, 1.2));
                // Angles are in sixteenths of a degree, so this is the upper half of the ellipse:
                // the shackle above the lock's body.
                painter.drawArc(QRectF(markRect.x() + 2.5, markRect.y(), 5, 8), 0, 180 * 16);
            }
        }
    }
    painter.setPen(textColor);
    painter.setFont(titleFont);
    const QString shown = QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, int(textRect.width()));
    painter.drawText(textRect, Qt::AlignCenter, shown);

    if (closeButtonVisible()) {
        const QRect square = closeButtonRect();
        const int side = square.width();
        // A square of 12 gives a margin of 3 and a cross 6 wide; a smaller square gets a smaller
        // margin.
        const double margin = std::min(std::floor(side / 4.0), 3.0);
        const QRectF cross = QRectF(square).adjusted(margin, margin, -margin, -margin);
        painter.setPen(QPen(textColor, 1.4));
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}
