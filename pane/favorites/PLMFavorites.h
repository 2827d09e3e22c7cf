// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <mutex>

// Favorites: five fixed folders ("/", the home folder, Downloads, Desktop,
// Documents) followed by the user's own list, the settings key
// "general.favorites" (path strings, newest first), shared by both panes of
// every window. The menu, its editor and the tests work on the pure
// functions below; PLMPaneFavorites puts them on a pane.

// The desktop's user folders from "user-dirs.dirs" of xdg-user-dirs. The
// file looks like shell but is never run: only lines
// XDG_<NAME>_DIR="<value>" count, the value either an absolute path or
// "$HOME" followed by "/..." (the only expansion), with \", \\, \$ and \`
// unescaped. Keys are the <NAME> part ("DOWNLOAD"); the home folder itself
// ("$HOME" or "$HOME/") means the folder is not set, as xdg-user-dirs says.
QHash<QString, QString> PLMParseUserDirs(const QByteArray &content, const QString &home);

// The parsed file of $XDG_CONFIG_HOME (else ~/.config), read off the GUI
// thread: refresh() reads it on the global queue; folders() answers from
// the last reading at once (empty before the first). Thread-safe.
class PLMUserFolders
{
public:
    static PLMUserFolders &shared();
    void refresh();
    // Reads now, on the calling thread (tests, and the global queue).
    void refreshNow();
    QHash<QString, QString> folders() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_folders;
};

// The identity favorites are compared by: a local file's standardized path
// (no "/private" folding), any other URL's text, "" for an empty URL.
QString PLMFavoriteIdentityForURL(const QUrl &url);
// Appends `url` unless its identity is empty or already in `list`.
void PLMAppendFavoriteURL(QList<QUrl> &list, const QUrl &url);
// A user folder: the xdg-user-dirs folder of `key` ("DOWNLOAD"), else the
// home folder joined with `fallbackName`.
QUrl PLMUserFolderFavoriteURL(const QHash<QString, QString> &userFolders, const QString &key,
                              const QString &fallbackName);
// "/", home, Downloads, Desktop, Documents.
QList<QUrl> PLMFixedFavoriteURLs(const QHash<QString, QString> &userFolders);
// "/", "~", "Downloads", "Desktop", "Documents" for those, else the path.
QString PLMFavoriteMenuTitleForURL(const QUrl &url, const QHash<QString, QString> &userFolders);

// The stored paths that count: non-empty strings, in order.
QStringList PLMStoredFavoritePaths(const QVariantList &stored);
// The favorites, fixed ones first when asked for.
QList<QUrl> PLMFavoriteURLs(const QVariantList &stored, const QHash<QString, QString> &userFolders, bool includeFixed);
// Whether `current` cannot be added: not a local folder, or a favorite
// already.
bool PLMURLIsFavorite(const QUrl &current, const QVariantList &stored, const QHash<QString, QString> &userFolders);
// The stored list after adding `path` first (unchanged when it holds it).
QVariantList PLMFavoritesAfterAdding(const QVariantList &stored, const QString &path);
// The stored list without the rows of the editor (rows outside are skipped).
QVariantList PLMFavoritesAfterRemovingRows(const QVariantList &stored, const QList<qsizetype> &rows);
// The editor's row texts: every stored entry, "" for one that is no string.
QStringList PLMFavoriteEditorRows(const QVariantList &stored);

// The favorites menu as data.
struct PLMFavoritesMenuEntry {
    enum class Kind { Favorite, Separator, AddToFavorites, EditFavorites };
    Kind kind = Kind::Favorite;
    QString title;
    QUrl url; // a favorite's folder
    bool enabled = true;
};
QList<PLMFavoritesMenuEntry> PLMFavoritesMenuEntries(const QUrl &current, const QVariantList &stored,
                                                     const QHash<QString, QString> &userFolders);
