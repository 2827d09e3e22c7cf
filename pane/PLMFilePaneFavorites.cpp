// SPDX-License-Identifier: GPL-3.0-or-later
// The favorites menu at the favorites button and its editor. The list lives
// in the settings store; every menu, test and edit reads it afresh.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFavorites.h"
#include "pane/PLMFavoritesEditor.h"
#include "pane/PLMFilePaneRootView.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {
// The pane keeps no copy of the favorites: each operation reads the stored list, has a helper
// derive entries or a changed list from it, and writes back what changed. The menu's entries come
// from that list, the current URL and the user folders, and its actions call the pane through a
// guarded pointer. Choosing a favorite navigates, while the editor's answer arrives later in
// favoritesEditorDidEnd().
QVariantList storedFavorites()
{
    return PLMSettingsStore::sharedStore().arrayForKey(QLatin1String(PLMSettingFavorites));
}

void storeFavorites(const QVariantList &list)
{
    PLMSettingsStore::sharedStore().setArray(list, QLatin1String(PLMSettingFavorites));
}
} // namespace

QList<QUrl> PLMFilePaneViewController::favoriteURLsIncludingFixed(bool includeFixed) const
{
    return PLMFavoriteURLs(storedFavorites(), PLMUserFolders::shared().folders(), includeFixed);
}

bool PLMFilePaneViewController::currentURLIsFavorite() const
{
    return PLMURLIsFavorite(currentURL(), storedFavorites(), PLMUserFolders::shared().folders());
}

QList<PLMFavoritesMenuEntry> PLMFilePaneViewController::favoritesMenuEntries() const
{
    return PLMFavoritesMenuEntries(currentURL(), storedFavorites(), PLMUserFolders::shared().folders());
}

// The menu belongs to `parent`; with a null parent the caller has to see to its deletion. Its
// entries are fixed here, so a change of the list shows only in the next menu.
QMenu *PLMFilePaneViewController::favoritesMenu(QWidget *parent)
{
    using Kind = PLMFavoritesMenuEntry::Kind;
    auto *menu = new QMenu(QStringLiteral("Favorites"), parent);
    QPointer<PLMFilePaneViewController> pane(this);
    for (const PLMFavoritesMenuEntry &entry : favoritesMenuEntries()) {
        if (entry.kind == Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        // Copied because `entry` refers into a temporary list that is gone by the time an action
        // is triggered.
        const QUrl url = entry.url;
        const Kind kind = entry.kind;
        QObject::connect(action, &QAction::triggered, menu, [pane, kind, url] {
            if (!pane) {
                return;
            }
            switch (kind) {
            case Kind::Favorite:
                pane->favoriteMenuClicked(url);
                break;
            case Kind::AddToFavorites:
                pane->addCurrentURLToFavorites();
                break;
            case Kind::EditFavorites:
                pane->editFavorites();
                break;
            // Not reached, as separators get no action above; the case keeps the switch complete.
            case Kind::Separator:
                break;
            }
        });
    }
    // Read again for the next menu; this one used what was known.
    PLMUserFolders::shared().refresh();
    return menu;
}

void PLMFilePaneViewController::showFavoritesMenu()
{
    if (!m_rootView) {
        return;
    }
    QToolButton *button = m_rootView->favoritesButton();
    QMenu *menu = favoritesMenu(button);
    // The button is the menu's parent and lives on, so without this each opening would leave
    // another menu behind as its child.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opens two pixels below the button's lower edge: for a button 24 pixels high the local point
    // is (0, 26).
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 2)));
}

void PLMFilePaneViewController::favoriteMenuClicked(const QUrl &url)
{
    if (!url.isEmpty()) {
        goToURL(url);
    }
}

void PLMFilePaneViewController::addCurrentURLToFavorites()
{
    // toLocalFile() is empty for a URL that is not local, so the first test also keeps an empty
    // path out of the list.
    if (!currentURL().isLocalFile() || currentURLIsFavorite()) {
        return;
    }
    storeFavorites(PLMFavoritesAfterAdding(storedFavorites(), currentURL().toLocalFile()));
}

void PLMFilePaneViewController::editFavorites()
{
    // The answer comes through a callback, possibly after the pane has closed, hence the guarded
    // pointer.
    QPointer<PLMFilePaneViewController> pane(this);
    PLMFavoritesEditor::edit(m_rootView ? m_rootView->window() : nullptr, PLMFavoriteEditorRows(storedFavorites()),
                             [pane](PLMAlertAnswer answer, const QList<qsizetype> &rows) {
                                 if (pane) {
                                     pane->favoritesEditorDidEnd(answer, rows);
                                 }
                             });
}

// The first button removes the chosen rows and the second empties the whole list; any other answer
// leaves the list as it was.
void PLMFilePaneViewController::favoritesEditorDidEnd(PLMAlertAnswer answer, const QList<qsizetype> &selectedRows)
{
    // Read again: the other pane may have changed the list meanwhile.
    if (answer == PLMAlertAnswer::FirstButton) {
        storeFavorites(PLMFavoritesAfterRemovingRows(storedFavorites(), selectedRows));
    } else if (answer == PLMAlertAnswer::SecondButton) {
        storeFavorites({});
    }
}
