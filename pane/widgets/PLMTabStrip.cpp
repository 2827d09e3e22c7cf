// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMTabStrip.h"

#include "pane/widgets/PLMTabButton.h"

#include <QHBoxLayout>

namespace {
// Lays out a row of tab buttons with an add button at the end and turns their clicks and handlers
// into signals. setTabs throws the old buttons away and builds one per entry, and each closure
// captures the index its button was built with. A button therefore reports its position in the
// list last passed in, and a changed order needs another setTabs call.
constexpr int kRowHeight = 22;
constexpr int kButtonHeight = 20;
constexpr int kIconOnlyWidth = 28;
constexpr int kMinimumTabWidth = 64;
} // namespace

PLMTabStrip::PLMTabStrip(QWidget *parent) : QWidget(parent)
{
    // Buttons of 20 plus the row's margins of 1 above and below.
    setFixedHeight(kRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(4);
    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonLayout->setSpacing(0);
    // The stretch of 1 gives the spare width to the tabs and keeps the add button at the right
    // end.
    row->addLayout(m_buttonLayout, 1);
    m_addButton = new PLMTabButton(this);
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setFixedSize(24, kButtonHeight);
    m_addButton->setToolTip(QStringLiteral("New Tab"));
    m_addButton->setAccessibleName(QStringLiteral("New Tab"));
    connect(m_addButton, &QAbstractButton::clicked, this, &PLMTabStrip::addTabRequested);
    row->addWidget(m_addButton);
}

PLMTabButton *PLMTabStrip::buttonAt(qsizetype index) const
{
    // Yields null for an index out of range and also for a button that has been destroyed, since
    // the list holds QPointers.
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index).data() : nullptr;
}

QWidget *PLMTabStrip::addButton() const
{
    return m_addButton;
}

void PLMTabStrip::setTabs(const QList<PLMTabStripEntry> &entries)
{
    for (const QPointer<PLMTabButton> &button : std::as_const(m_buttons)) {
        if (button) {
            // deleteLater() acts only back in the event loop, so the old button is taken out of
            // the layout and hidden now; otherwise it would share the row with the new ones.
            m_buttonLayout->removeWidget(button);
            button->hide();
            button->deleteLater();
        }
    }
    m_buttons.clear();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const PLMTabStripEntry &entry = entries.at(index);
        auto *button = new PLMTabButton(this);
        button->setText(entry.title);
        // PLMTabButton::startTabDrag reads this when the entry has no drag payload.
        button->setProperty("tabIndex", qlonglong(index));
        button->setToolTip(entry.toolTip);
        button->setAccessibleName(entry.accessibleName);
        button->dragPayload = entry.dragPayload;
        button->selectedTab = entry.selected;
        button->lockedTab = entry.locked;
        button->pinnedTab = entry.pinned;
        button->showsCloseButton = entry.showsCloseButton;
        // Looks up the strip's provider when the menu is asked for, so it may be set or replaced
        // after setTabs.
        button->menuProvider = [this, index]() -> QMenu * { return menuProvider ? menuProvider(index) : nullptr; };
        button->closeHandler = [this, index] { Q_EMIT tabCloseRequested(index); };
        // Without a detach handler the button starts no drag at all.
        if (entry.detachable) {
            // Guarded because startTabDrag runs a copy of this handler after the drag's event
            // loop, when the strip may be gone.
            button->detachHandler = [strip = QPointer<PLMTabStrip>(this), index](QPoint point) {
                if (strip) {
                    Q_EMIT strip->tabDetachRequested(index, point);
                }
            };
        }
        connect(button, &QAbstractButton::clicked, this, [this, index] { Q_EMIT tabClicked(index); });
        // Tabs showing only an icon keep their fixed width; the others share what is left equally,
        // down to their minimum.
        if (entry.iconOnly) {
            button->setFixedSize(kIconOnlyWidth, kButtonHeight);
            m_buttonLayout->addWidget(button, 0);
        } else {
            button->setMinimumWidth(kMinimumTabWidth);
            button->setFixedHeight(kButtonHeight);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            m_buttonLayout->addWidget(button, 1);
        }
        m_buttons.append(button);
    }
}
