// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"

#include <QFont>
#include <QIcon>
#include <QString>

class QBoxLayout;
class QLabel;
class QToolButton;
class QWidget;

// The pieces the side preview's displays are built from, and what a display
// asks of the panel that holds it. Main thread only.

// Icon buttons keep their symbol name in this property, to be drawn again in
// the text colour of each theme.
inline constexpr char kPLMPreviewSymbolProperty[] = "plmPreviewSymbol";

// Each piece of work gets a serial queue of its own: a read stuck on a dead
// disk keeps its own thread and never holds up the next selection.
PLMDispatchQueueRef PLMPreviewWorkQueue(PLMQualityOfService qos);

// Sizes are given in pixels: the panel's rows have fixed pixel heights.
QFont PLMPreviewSizedFont(QFont font, int pixels, QFont::Weight weight);
// A row of the panel: `layout` in a widget of a fixed height.
QWidget *PLMPreviewRow(QBoxLayout *layout, int height);
// The symbol's icon in one colour (the icon theme's own are drawn for a
// light background).
QIcon PLMPreviewTintedSymbol(const QString &symbol, const QColor &color);
// A message's symbol in the panel's text colour.
QIcon PLMPreviewMessageSymbol(const QString &symbol);
// A small icon-only button from a symbol name; the title is its accessible
// name, and a glyph stands in when the icon theme has no such icon.
QToolButton *PLMPreviewIconButton(const QString &symbol, const QString &title, const QString &toolTip,
                                  const QString &glyph);
QToolButton *PLMPreviewTextButton(const QString &title, const QString &toolTip);
// A small on/off button whose pressed state reads at a glance.
void PLMPreviewMakeToggle(QToolButton *button);
QLabel *PLMPreviewSmallLabel(const QString &text, Qt::Alignment alignment);

// Which display the panel's content area shows.
enum class PLMSidePreviewShown {
    Picture,   // an image or an icon
    Page,      // a text or hex page
    ReadError, // a read error in the text view, without page or find rows
    Player,    // the video view or the sound's icon with the control row
};

// What a display asks of the panel that holds it. Every result from a
// worker carries the generation it started with and is shown only while
// isCurrent() holds for it.
class PLMSidePreviewPanelHost
{
public:
    virtual ~PLMSidePreviewPanelHost() = default;
    virtual bool isActive() const = 0;
    virtual quint64 generation() const = 0;
    bool isCurrent(quint64 generation) const { return isActive() && generation == this->generation(); }
    // Drops every pending result; the new generation.
    virtual quint64 supersede() = 0;
    // Hides the displays other than `shown` (the display shows itself).
    virtual void showOnly(PLMSidePreviewShown shown) = 0;
    // A message in place of the text and the picture.
    virtual void showMessage(const QString &title, const QIcon &icon, const QString &detail) = 0;
    virtual void setDetails(const QString &text) = 0;
    virtual void setBusy(bool busy) = 0;
    // A page, an error or a message was shown.
    virtual void contentChanged() = 0;
};
