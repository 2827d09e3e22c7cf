// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include <array>
#include <functional>

class QAction;
class QButtonGroup;

// The main window's toolbar ("PLMMainToolbar"): icons with their labels
// beneath, every symbol drawn in the toolbar icon colour. Plain buttons show
// the window's actions; two rows of checkable buttons stand for the panel switches
// (any number on) and the active pane's view mode (exactly one); a toggle
// shows whether the active pane lists hidden files; Quick Actions is a
// button whose menu fills from the quick action store when it opens. The
// context menu lists the allowed items as check items; the choice is kept
// as a layout value. Main thread only.
class PLMMainToolbar final : public QToolBar
{
    Q_OBJECT

public:
    // What the toolbar asks of its window.
    struct Hooks {
        // The window's action of a command: the buttons show and trigger it.
        std::function<QAction *(PLMCommand)> action;
        std::function<void(PLMCommand, const QVariant &)> run; // quick actions
        std::function<bool(int panel)> panelVisible;           // 0 sidebar, 1 preview, 2 shelf
        std::function<int()> viewMode;
        std::function<bool()> showsHidden;
        std::function<QColor()> iconColor;
    };

    static constexpr char kBack[] = "PLMToolbarBackItem";
    static constexpr char kForward[] = "PLMToolbarForwardItem";
    static constexpr char kOptionalPanels[] = "PLMToolbarOptionalPanelsItem";
    static constexpr char kViewMode[] = "PLMToolbarViewModeItem";
    static constexpr char kHidden[] = "PLMToolbarHiddenItem";
    static constexpr char kFind[] = "PLMToolbarFindItem";
    static constexpr char kInfo[] = "PLMToolbarInfoItem";
    static constexpr char kCompress[] = "PLMToolbarCompressItem";
    static constexpr char kBackgroundTaskManager[] = "PLMToolbarBackgroundTaskManagerItem";
    static constexpr char kRefresh[] = "PLMToolbarRefreshItem";
    static constexpr char kConnections[] = "PLMToolbarConnectionsItem";
    static constexpr char kQuickActions[] = "PLMToolbarQuickActionsItem";
    static constexpr char kSettings[] = "PLMToolbarSettingsItem";
    static constexpr char kFlexibleSpace[] = "PLMToolbarFlexibleSpaceItem";

    explicit PLMMainToolbar(Hooks hooks, QWidget *parent = nullptr);

    static const QStringList &allowedItemIdentifiers();
    static const QStringList &defaultItemIdentifiers();
    // The saved identifiers: allowed ones only, each once; the defaults when
    // nothing usable is saved.
    static QStringList savedItemIdentifiers();

    QStringList itemIdentifiers() const { return m_identifiers; }
    // Builds the items anew; with `persist`, saves the choice.
    void setItemIdentifiers(const QStringList &identifiers, bool persist);
    // Adds or removes one allowed item (the context menu's check items).
    void setItemShown(const QString &identifier, bool shown);
    // The context menu of the toolbar.
    QMenu *makeCustomisationMenu(QWidget *parent);

    // The stateful controls follow the window.
    void updateOptionalPanelsState();
    void updateViewModeControl();
    void updateHiddenState();
    // Redraws every symbol in the icon colour, then the three controls.
    void applyIconColors();

    // The widget or action that shows an item, for tests and screenshots.
    QWidget *widgetForItem(const QString &identifier) const;
    QAction *actionForItem(const QString &identifier) const;
    QToolButton *panelButton(int panel) const;
    QToolButton *viewModeButton(int mode) const;
    QToolButton *hiddenButton() const { return m_hiddenButton; }
    QMenu *quickActionsMenu() const { return m_quickActionsMenu; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QIcon symbol(const QString &name) const;
    void addItem(const QString &identifier);
    void trigger(PLMCommand command) const;
    QWidget *segmentRow(const QList<QToolButton *> &buttons);
    void fillQuickActionsMenu();

    Hooks m_hooks;
    QStringList m_identifiers;
    QHash<QString, QAction *> m_actions;
    QList<QPointer<QToolButton>> m_panelButtons;
    QList<QPointer<QToolButton>> m_viewModeButtons;
    QPointer<QButtonGroup> m_viewModeGroup;
    QPointer<QToolButton> m_hiddenButton;
    QPointer<QMenu> m_quickActionsMenu;
};

// A toolbar button that shows a window action (its short label, tooltip and
// state) with the toolbar's symbol for it, tinted in the toolbar's icon
// colour, in place of the action's menu icon.
class PLMToolbarActionButton final : public QToolButton
{
    Q_OBJECT

public:
    explicit PLMToolbarActionButton(QWidget *parent = nullptr);
    void setSymbol(const QIcon &symbol);
    QIcon symbol() const { return m_symbol; }

protected:
    void actionEvent(QActionEvent *event) override;

private:
    QIcon m_symbol;
};

// A themed symbol as an icon drawn in `color` at `devicePixelRatio`: only
// the symbol's opaque pixels take the colour. A null icon for an unknown
// symbol.
QIcon PLMTintedToolbarSymbol(const QString &symbolName, const QColor &color, qreal devicePixelRatio);
