// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMNotificationCenter.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class PLMCollectShelfModel;
class PLMCollectShelfTableView;
class QAction;
class QLabel;
class QMenu;
class QToolButton;

// The Collect Shelf panel: a header (icon, title, count, Copy Here, Move
// Here and icon buttons) over one table of item references. It knows nothing
// of panes, providers or file operations: every action beyond the list goes
// out through a handler the window installs; an absent handler does nothing.
//
// The action set is the selected items, or every item when none is selected.
// Shelf action numbers: 1 Duplicate, 2 Rename, 3 Batch Rename, 4 Compare
// Text, 5 Make Symlinks, 6 Compress, 7 Convert, 8 Rotate Right, 9 Rotate
// Left, 10 Rotate 180°, 11 Mirror Horizontally, 12 Mirror Vertically.
//
// Main thread only.
class PLMCollectShelfViewController final : public QWidget
{
    Q_OBJECT

public:
    struct Handlers {
        std::function<void()> close;
        std::function<void(const QUrl &)> open;
        std::function<void(const QUrl &)> reveal;
        std::function<void(const QList<QUrl> &, bool move)> transfer;
        std::function<QString(const QList<QUrl> &, bool move)> transferUnavailableReason;
        std::function<void(const QList<QUrl> &)> hash;
        std::function<void(int action, const QList<QUrl> &)> action;
        std::function<bool(int action, const QList<QUrl> &)> actionValidation;
        std::function<QString(int action, const QList<QUrl> &)> actionUnavailableReason;
        std::function<void(const QString &tag, const QList<QUrl> &)> tag;
    };

    explicit PLMCollectShelfViewController(QWidget *parent = nullptr);
    ~PLMCollectShelfViewController() override;

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    QList<QUrl> URLs() const;
    QList<QUrl> selectedURLs() const;
    QList<qsizetype> selectedRows() const;
    QList<QUrl> actionURLs() const;

    // Appends the new items and selects exactly them (the last one scrolled
    // into view); returns how many were new.
    qsizetype addURLs(const QList<QUrl> &urls);
    void removeSelectedURLs();
    void replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to);
    void clear();
    // Takes what other windows saved (a window that becomes active).
    void synchronize();
    void updateCount();
    // The table takes the focus; with no selection the first row is selected.
    void focus();
    void updateTheme();
    QColor textColorForSecondaryText(bool secondary, bool selected) const;

    // New menus, each item validated when its menu opens.
    QMenu *shelfActionsMenu(QWidget *parent);
    QMenu *tagsMenu(QWidget *parent);
    QMenu *contextMenu(QWidget *parent);
    static QString titleOfAction(int action);

    // The bodies of the buttons and menu items.
    void copyHere() { transferURLs(actionURLs(), false); }
    void moveHere() { transferURLs(actionURLs(), true); }
    void transferURLs(const QList<QUrl> &urls, bool move);
    void performShelfAction(int action);
    void applyTag(const QString &name);
    void hash();
    void openSelected();
    void reveal();
    void copyPaths();
    void selectAllShelfItems();
    void deselectAllShelfItems();
    void close();

    // Whether a menu item may run now, with its tool tip (empty: none).
    struct Validation {
        bool enabled = false;
        QString toolTip;
    };
    Validation validateTransfer(bool move) const;
    Validation validateAction(int action) const;
    bool validateTag() const;
    bool canSelectAll() const;
    bool canDeselectAll() const;

    PLMCollectShelfTableView *tableView() const { return m_table; }
    PLMCollectShelfModel *model() const { return m_model; }
    QLabel *countLabel() const { return m_countLabel; }
    QWidget *headerView() const { return m_header; }

Q_SIGNALS:
    // A refusal sheet opened (its message and reason), for tests and the
    // status line.
    void unavailableShown(const QString &message, const QString &reason);

private:
    void buildHeader();
    void buildTable();
    QToolButton *buttonWithTitle(const QString &title, const QString &symbol, const QString &toolTip,
                                 std::function<void()> action);
    QToolButton *iconButton(const QString &symbol, const QString &toolTip, std::function<void()> action);
    QAction *actionMenuItem(QMenu *menu, int action);
    void selectRows(const QList<qsizetype> &rows);
    void showUnavailable(const QString &message, const QString &reason);

    Handlers m_handlers;
    PLMCollectShelfModel *m_model = nullptr;
    PLMCollectShelfTableView *m_table = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QList<QToolButton *> m_buttons;
    QList<QUrl> m_selectionBeforeReset;
    bool m_keepSelectionOnReset = true;
    PLMNotificationObserver m_settingsObserver;
};
