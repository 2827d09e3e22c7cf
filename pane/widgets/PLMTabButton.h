// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QRectF>

#include <functional>

class QMenu;

// Colours the pane's chrome shares. Light or dark by the application
// palette's window colour.
QColor PLMChromeTextFallbackColor();
// 0.2126 red + 0.7152 green + 0.0722 blue in sRGB; 0 for an invalid colour.
double PLMColorBrightness(const QColor &color);
// From `start` to `end` by `fraction` (clamped to 0..1), alpha included;
// `end` when either colour is invalid.
QColor PLMInterpolatedColor(const QColor &start, const QColor &end, double fraction);

// Where a tab's title is drawn inside `bounds`: centred, 14 points after a
// leading pin or lock mark, kept clear of the close mark's square when its
// room is reserved.
enum class PLMTabMark { None, Leading };
enum class PLMTabCloseRoom { None, Reserved };
QRectF PLMTabButtonTextRect(const QRectF &bounds, const QString &title, PLMTabMark mark, PLMTabCloseRoom closeRoom,
                            const QFont &font);

// One tab of the strip: its title, a pin or lock mark, and a close mark at
// its left end while the pointer is over it. Dragging it 4 pixels or more
// starts a tab drag (PLMTabMimeType holding `dragPayload`) when a detach
// handler is set; a drag that nobody accepts and that ends outside the
// window runs the detach handler with the global end point. Buttons are
// rebuilt, not updated. Main thread.
class PLMTabButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PLMTabButton(QWidget *parent = nullptr);

    bool selectedTab = false;
    bool lockedTab = false;
    bool pinnedTab = false;
    bool showsCloseButton = false;
    QString dragPayload;
    std::function<QMenu *()> menuProvider;
    std::function<void()> closeHandler;
    std::function<void(QPoint globalPoint)> detachHandler;

    QRect closeButtonRect() const;
    bool closeButtonVisible() const { return showsCloseButton && m_hovered; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void startTabDrag();

    bool m_hovered = false;
    bool m_tracking = false;
    QPoint m_pressPosition;
};
