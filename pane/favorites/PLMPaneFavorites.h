// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAlertAnswer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QMenu;
class QToolButton;
class QWidget;
struct PLMFavoritesMenuEntry;

enum class PLMFixedFavorites { Exclude, Include };

// One pane's favorites menu at its favorites button and the editor sheet of
// the user's own list. The list lives in the settings store, shared by every
// pane; every menu, test and edit reads it afresh, so this object keeps no
// copy. Choosing a favorite emits favoriteChosen and leaves the navigating to
// the pane. Main thread only.
class PLMPaneFavorites : public QObject
{
    Q_OBJECT

public:
    // `currentURL`: the pane's location, the one "Add to Favorites" adds.
    explicit PLMPaneFavorites(std::function<QUrl()> currentURL, QObject *parent = nullptr);

    // The button the menu pops up below; a click shows the menu. The
    // button's window is the editor's parent.
    void attachButton(QToolButton *button);

    QList<QUrl> favoriteURLs(PLMFixedFavorites fixed) const;
    // True also for locations that cannot be added (not local folders).
    bool currentURLIsFavorite() const;
    QList<PLMFavoritesMenuEntry> menuEntries() const;
    // The menu of menuEntries(), parented to `parent`.
    QMenu *menu(QWidget *parent);
    // Pops the menu up below the attached button (nothing without one).
    void showMenu();
    void addCurrentURL();
    // Opens the editor sheet of the user's own favorites.
    void edit();
    // The editor ended with `code` (kPLMSheetFirstButton removes the rows,
    // kPLMSheetSecondButton all of them).
    void editorDidEnd(PLMAlertAnswer answer, const QList<qsizetype> &selectedRows);

Q_SIGNALS:
    void favoriteChosen(const QUrl &url);

private:
    std::function<QUrl()> m_currentURL;
    QPointer<QToolButton> m_button;
};
