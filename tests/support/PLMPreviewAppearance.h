// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

// A dark desktop's palette, to look at the dark appearance without one.
inline void PLMPreviewUseDarkPalette()
{
    // Starting from the current palette keeps the roles not set below, such as links. Without a
    // colour group, setColor() covers active, inactive and disabled alike.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(49, 54, 59));
    palette.setColor(QPalette::WindowText, QColor(252, 252, 252));
    palette.setColor(QPalette::Base, QColor(35, 38, 41));
    palette.setColor(QPalette::AlternateBase, QColor(42, 46, 50));
    palette.setColor(QPalette::Text, QColor(252, 252, 252));
    palette.setColor(QPalette::Button, QColor(49, 54, 59));
    palette.setColor(QPalette::ButtonText, QColor(252, 252, 252));
    palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
    palette.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
    // Applies to the whole application and is not undone here, so a QApplication must already
    // exist.
    QApplication::setPalette(palette);
}
