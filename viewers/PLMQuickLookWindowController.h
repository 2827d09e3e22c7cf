// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

#include <QList>
#include <QUrl>

class PLMSidePreviewViewController;

// Quick Look: one window that previews a list of local files one at a
// time, with the side preview's displays (text and hex pages, images with
// zoom, PDF first pages, audio and video with their controls, folders).
// Left and Up step to the previous item, Right and Down to the next (no
// wrapping); Space and Escape close the window. Keys typed into a text field
// (the find row) stay there. Main thread only.
class PLMQuickLookWindowController final : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMQuickLookWindowController(QObject *parent = nullptr);
    ~PLMQuickLookWindowController() override;

    // Shows `items` from the first; the items shown before are let go.
    void setItems(const QList<QUrl> &items);
    const QList<QUrl> &items() const { return m_items; }
    qsizetype currentIndex() const { return m_index; }
    QUrl currentItem() const { return m_items.value(m_index); }
    // Moves by `step` items within the list; false at either end.
    bool step(int step);

    PLMSidePreviewViewController *preview() const { return m_preview; }

    // Shows the window with the keyboard focus in it, so that the keys work
    // at once.
    void showWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCurrentItem();

    PLMSidePreviewViewController *m_preview = nullptr;
    QList<QUrl> m_items;
    qsizetype m_index = 0;
};
