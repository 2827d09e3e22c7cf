// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/favorites/PLMPaneFavorites.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/favorites/PLMFavorites.h"
#include "pane/favorites/PLMFavoritesEditor.h"

#include <QMenu>
#include <QToolButton>

namespace {
// Ties the favorites functions to one pane's button, popup menu and editor. Each query combines
// the location from the callback, the stored list and the last known user folders. A menu action
// emits favoriteChosen, adds the current location or opens the editor, and changes are written
// back as a whole list. attachButton() has to come before showMenu(), which does nothing without a
// button.
QVariantList storedFavorites()
{
    return PLMSettingsStore::sharedStore().arrayForKey(QLatin1String(PLMSettingFavorites));
}

void storeFavorites(const QVariantList &list)
{
    PLMSettingsStore::sharedStore().setArray(list, QLatin1String(PLMSettingFavorites));
}
} // namespace

PLMPaneFavorites::PLMPaneFavorites(std::function<QUrl()> currentURL, QObject *parent)
    : QObject(parent), m_currentURL(std::move(currentURL))
{
}

void PLMPaneFavorites::attachButton(QToolButton *button)
{
    m_button = button;
    connect(button, &QToolButton::clicked, this, &PLMPaneFavorites::showMenu);
    // Starts a reading early, so that the user's folders can be known by the first click; until
    // then the fallback names are used.
    PLMUserFolders::shared().refresh();
}

QList<QUrl> PLMPaneFavorites::favoriteURLs(PLMFixedFavorites fixed) const
{
    return PLMFavoriteURLs(storedFavorites(), PLMUserFolders::shared().folders(), fixed == PLMFixedFavorites::Include);
}

bool PLMPaneFavorites::currentURLIsFavorite() const
{
    return PLMURLIsFavorite(m_currentURL(), storedFavorites(), PLMUserFolders::shared().folders());
}

QList<PLMFavoritesMenuEntry> PLMPaneFavorites::menuEntries() const
{
    return PLMFavoritesMenuEntries(m_currentURL(), storedFavorites(), PLMUserFolders::shared().folders());
}

QMenu *PLMPaneFavorites::menu(QWidget *parent)
{
    using Kind = PLMFavoritesMenuEntry::Kind;
    auto *menu = new QMenu(QStringLiteral("Favorites"), parent);
    for (const PLMFavoritesMenuEntry &entry : menuEntries()) {
        if (entry.kind == Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        switch (entry.kind) {
        case Kind::Favorite:
            // The URL is captured by value because the entry belongs to a temporary list that is
            // gone when the action fires.
            connect(action, &QAction::triggered, this, [this, url = entry.url] {
                if (!url.isEmpty()) {
                    Q_EMIT favoriteChosen(url);
                }
            });
            break;
        case Kind::AddToFavorites:
            connect(action, &QAction::triggered, this, &PLMPaneFavorites::addCurrentURL);
            break;
        case Kind::EditFavorites:
            connect(action, &QAction::triggered, this, &PLMPaneFavorites::edit);
            break;
        case Kind::Separator:
            break;
        }
    }
    // Read again for the next menu; this one used what was known.
    PLMUserFolders::shared().refresh();
    return menu;
}

void PLMPaneFavorites::showMenu()
{
    if (!m_button) {
        return;
    }
    QMenu *popup = menu(m_button);
    // Each click builds a new menu as a child of the button; without this they would pile up until
    // the button is destroyed.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->popup(m_button->mapToGlobal(QPoint(0, m_button->height() + 2)));
}

void PLMPaneFavorites::addCurrentURL()
{
    const QUrl current = m_currentURL();
    // Tested again although the menu disables the action, since the location or the list may have
    // changed after the menu was built, and this method can be called directly.
    if (!current.isLocalFile() || currentURLIsFavorite()) {
        return;
    }
    storeFavorites(PLMFavoritesAfterAdding(storedFavorites(), current.toLocalFile()));
}

void PLMPaneFavorites::edit()
{
    // The editor does not block and belongs to the window, not to this object, so it may end after
    // this object is gone; the pointer is null then.
    QPointer<PLMPaneFavorites> self(this);
    PLMFavoritesEditor::edit(m_button ? m_button->window() : nullptr, PLMFavoriteEditorRows(storedFavorites()),
                             [self](PLMAlertAnswer answer, const QList<qsizetype> &rows) {
                                 if (self) {
                                     self->editorDidEnd(answer, rows);
                                 }
                             });
}

void PLMPaneFavorites::editorDidEnd(PLMAlertAnswer answer, const QList<qsizetype> &selectedRows)
{
    // Read again: the other pane may have changed the list meanwhile.
    if (answer == PLMAlertAnswer::FirstButton) {
        storeFavorites(PLMFavoritesAfterRemovingRows(storedFavorites(), selectedRows));
    } else if (answer == PLMAlertAnswer::SecondButton) {
        storeFavorites({});
    }
}
