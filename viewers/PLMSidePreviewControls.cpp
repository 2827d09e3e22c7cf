// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewControls.h"

#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

// Makes the small parts of the preview panel: its work queues, fonts, fixed-height rows, tinted
// icons, buttons and labels. Widgets are returned without a parent, so the caller has to place
// them in a layout or parent that takes ownership. The icon helpers all start from a symbol name,
// which icon buttons also keep as a property for later redrawing.
PLMDispatchQueueRef PLMPreviewWorkQueue(PLMQualityOfService qos)
{
    return PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.preview"), qos);
}

QFont PLMPreviewSizedFont(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QWidget *PLMPreviewRow(QBoxLayout *layout, int height)
{
    auto *widget = new QWidget;
    // The row takes ownership of the layout, which must not belong to another widget yet.
    widget->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setFixedHeight(height);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return widget;
}

QIcon PLMPreviewTintedSymbol(const QString &symbol, const QColor &color)
{
    const QIcon icon = PLMMenuImageWithSymbols({symbol});
    QPixmap pixmap = icon.pixmap(QSize(28, 28));
    // With nothing to paint on, the icon goes back untinted.
    if (pixmap.isNull()) {
        return icon;
    }
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's own alpha, so the fill colours the symbol's shape and leaves the
    // background transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon PLMPreviewMessageSymbol(const QString &symbol)
{
    return PLMPreviewTintedSymbol(symbol,
                                  PLMFeatureReadableTextColor(PLMFeatureTextColor(), PLMFeatureBackgroundColor()));
}

QToolButton *PLMPreviewIconButton(const QString &symbol, const QString &title, const QString &toolTip,
                                  const QString &glyph)
{
    auto *button = new QToolButton;
    const QIcon icon = PLMMenuImageWithSymbols({symbol});
    if (icon.isNull()) {
        button->setText(glyph);
    } else {
        button->setIcon(icon);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Set only when an icon was found; a button showing its glyph has no symbol to redraw.
        button->setProperty(kPLMPreviewSymbolProperty, symbol);
    }
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(title);
    button->setToolTip(toolTip);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton *PLMPreviewTextButton(const QString &title, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setText(title);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(title);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void PLMPreviewMakeToggle(QToolButton *button)
{
    button->setCheckable(true);
    // The palette() roles take the colours from the widget's palette instead of fixed values.
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 6px; border: 1px solid palette(mid);"
                                         " border-radius: 4px; }"
                                         "QToolButton:checked { background: palette(highlight);"
                                         " color: palette(highlighted-text); border-color: palette(highlight); }"));
}

QLabel *PLMPreviewSmallLabel(const QString &text, Qt::Alignment alignment)
{
    auto *label = new QLabel(text);
    label->setFont(PLMPreviewSizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10, QFont::Normal));
    label->setAlignment(alignment);
    return label;
}
