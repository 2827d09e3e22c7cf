// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/favorites/PLMFavorites.h"

#include "platform/PLMDispatch.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {
// Builds the favorites a pane offers from two inputs, the text of user-dirs.dirs and the stored
// settings list. PLMUserFolders keeps the last parsed folders behind a mutex; the other functions
// work on values handed to them. PLMFavoriteURLs puts the fixed folders before the stored paths
// and drops repeats by identity string, and that same identity decides menu titles and whether a
// location is a favorite already. The editing functions return a changed copy, so storing it is
// left to the caller.
constexpr qint64 kUserDirsFileLimit = 64 * 1024;

// The quoted value's text with its escapes undone; nothing when it is not
// one quoted string.
std::optional<QString> unquoted(const QString &value)
{
    // The size test is needed because a lone quote character both starts and ends with a quote.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"'))) {
        return std::nullopt;
    }
    QString text;
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        QChar c = value.at(i);
        // A backslash makes the next character literal, whichever it is, so a\"b becomes a"b. One
        // directly before the closing quote has nothing left to escape and stays as text.
        if (c == QLatin1Char('\\') && i + 1 < value.size() - 1) {
            c = value.at(++i);
        } else if (c == QLatin1Char('"')) {
            // A bare quote inside means more than one string, as in "a" "b", so the whole value is
            // refused.
            return std::nullopt;
        }
        text.append(c);
    }
    return text;
}

QString homePath()
{
    return QDir::cleanPath(QDir::homePath());
}

QString standardizedPath(const QString &path)
{
    // An empty path stays empty, which PLMAppendFavoriteURL takes as nothing to add.
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}
} // namespace

QHash<QString, QString> PLMParseUserDirs(const QByteArray &content, const QString &home)
{
    // The lazy value group leaves trailing white space, including the \r of a CRLF line, to the
    // final \s*. Lines starting with # fail because only white space may precede XDG_.
    static const QRegularExpression line(QStringLiteral("^\\s*XDG_([A-Z0-9_]+)_DIR\\s*=\\s*(.*?)\\s*$"));
    QHash<QString, QString> folders;
    for (const QByteArray &raw : content.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch()) {
            continue;
        }
        const std::optional<QString> value = unquoted(match.captured(2));
        if (!value) {
            continue;
        }
        QString path;
        // The slash is part of the test so that a name such as $HOMEX is not taken for $HOME.
        if (*value == QLatin1String("$HOME") || value->startsWith(QLatin1String("$HOME/"))) {
            // Drops the five characters of $HOME: with home /home/u, "$HOME/Music" becomes
            // /home/u/Music.
            path = home + value->mid(5);
        } else if (value->startsWith(QLatin1Char('/'))) {
            path = *value;
        } else {
            continue; // no other expansion, no relative paths
        }
        path = QDir::cleanPath(path);
        // Both sides are cleaned first, so "$HOME/" also equals the home folder. Such a key is
        // left out, which makes PLMUserFolderFavoriteURL use its fallback name.
        if (path != QDir::cleanPath(home)) {
            // A later line for the same name replaces an earlier one.
            folders.insert(match.captured(1), path);
        }
    }
    return folders;
}

PLMUserFolders &PLMUserFolders::shared()
{
    static PLMUserFolders folders;
    return folders;
}

void PLMUserFolders::refresh()
{
    // Returns at once; folders() keeps giving the previous reading until the queued one is done.
    // The block captures nothing and fills the shared instance.
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([] { shared().refreshNow(); });
}

void PLMUserFolders::refreshNow()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one.
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/'))) {
        config = homePath() + QStringLiteral("/.config");
    }
    // Stays empty when the file cannot be opened, so a failed reading clears the earlier folders
    // and the fallback names apply.
    QHash<QString, QString> folders;
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly)) {
        folders = PLMParseUserDirs(file.read(kUserDirsFileLimit), homePath());
    }
    // Locked only after reading and parsing, so a caller of folders() never waits for the disk.
    const std::lock_guard lock(m_mutex);
    m_folders = std::move(folders);
}

QHash<QString, QString> PLMUserFolders::folders() const
{
    const std::lock_guard lock(m_mutex);
    // The copy is made under the lock, so the caller can go on using it while refreshNow()
    // replaces the member.
    return m_folders;
}

QString PLMFavoriteIdentityForURL(const QUrl &url)
{
    if (url.isEmpty()) {
        return {};
    }
    if (url.isLocalFile()) {
        // Cleaning makes /a/b/ and /a/b the same favorite; other URLs are compared by their exact
        // text.
        return standardizedPath(url.toLocalFile());
    }
    return url.toString();
}

void PLMAppendFavoriteURL(QList<QUrl> &list, const QUrl &url)
{
    const QString identity = PLMFavoriteIdentityForURL(url);
    if (identity.isEmpty()) {
        return;
    }
    // The first entry with an identity wins, so a stored path equal to a fixed folder adds no
    // second row.
    for (const QUrl &existing : list) {
        if (PLMFavoriteIdentityForURL(existing) == identity) {
            return;
        }
    }
    list.append(url.isLocalFile() ? QUrl::fromLocalFile(identity) : url);
}

QUrl PLMUserFolderFavoriteURL(const QHash<QString, QString> &userFolders, const QString &key,
                              const QString &fallbackName)
{
    // The fallback serves only a missing key: without DOWNLOAD and with home /home/u the result is
    // /home/u/Downloads. Whether the folder exists is not checked.
    const QString path = userFolders.value(key, homePath() + QLatin1Char('/') + fallbackName);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(path));
}

QList<QUrl> PLMFixedFavoriteURLs(const QHash<QString, QString> &userFolders)
{
    // Two user folders may be set to one path, so this list can hold repeats; PLMFavoriteURLs
    // removes them.
    QList<QUrl> list{QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(homePath())};
    for (const auto &[key, name] :
         {std::pair{"DOWNLOAD", "Downloads"}, std::pair{"DESKTOP", "Desktop"}, std::pair{"DOCUMENTS", "Documents"}}) {
        const QUrl url = PLMUserFolderFavoriteURL(userFolders, QLatin1String(key), QLatin1String(name));
        if (!url.isEmpty()) {
            list.append(url);
        }
    }
    return list;
}

QString PLMFavoriteMenuTitleForURL(const QUrl &url, const QHash<QString, QString> &userFolders)
{
    const QString identity = PLMFavoriteIdentityForURL(url);
    if (identity == QLatin1String("/")) {
        return QStringLiteral("/");
    }
    if (identity == homePath()) {
        return QStringLiteral("~");
    }
    for (const auto &[key, name] :
         {std::pair{"DOWNLOAD", "Downloads"}, std::pair{"DESKTOP", "Desktop"}, std::pair{"DOCUMENTS", "Documents"}}) {
        const QUrl folder = PLMUserFolderFavoriteURL(userFolders, QLatin1String(key), QLatin1String(name));
        // The title follows the folder's role, not its name on disk: DOWNLOAD set to /data/dl is
        // shown as "Downloads".
        if (!folder.isEmpty() && PLMFavoriteIdentityForURL(folder) == identity) {
            return QLatin1String(name);
        }
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return path.isEmpty() ? url.toString() : path;
}

QStringList PLMStoredFavoritePaths(const QVariantList &stored)
{
    QStringList paths;
    for (const QVariant &entry : stored) {
        if (entry.typeId() == QMetaType::QString && !entry.toString().isEmpty()) {
            paths.append(entry.toString());
        }
    }
    return paths;
}

QList<QUrl> PLMFavoriteURLs(const QVariantList &stored, const QHash<QString, QString> &userFolders, bool includeFixed)
{
    QList<QUrl> list;
    if (includeFixed) {
        for (const QUrl &url : PLMFixedFavoriteURLs(userFolders)) {
            PLMAppendFavoriteURL(list, url);
        }
    }
    for (const QString &path : PLMStoredFavoritePaths(stored)) {
        PLMAppendFavoriteURL(list, QUrl::fromLocalFile(path));
    }
    return list;
}

bool PLMURLIsFavorite(const QUrl &current, const QVariantList &stored, const QHash<QString, QString> &userFolders)
{
    if (!current.isLocalFile()) {
        return true; // such locations cannot be added
    }
    const QString identity = PLMFavoriteIdentityForURL(current);
    // The fixed folders are included, so the home folder, for one, counts as a favorite without
    // being stored.
    const QList<QUrl> favorites = PLMFavoriteURLs(stored, userFolders, true);
    return std::any_of(favorites.cbegin(), favorites.cend(),
                       [&identity](const QUrl &url) { return PLMFavoriteIdentityForURL(url) == identity; });
}

QVariantList PLMFavoritesAfterAdding(const QVariantList &stored, const QString &path)
{
    QVariantList list = stored;
    // Compares the raw text, so /a and /a/ differ here; PLMPaneFavorites::addCurrentURL tests the
    // identity beforehand.
    if (!path.isEmpty() && !list.contains(QVariant(path))) {
        list.prepend(path);
    }
    return list;
}

QVariantList PLMFavoritesAfterRemovingRows(const QVariantList &stored, const QList<qsizetype> &rows)
{
    QList<qsizetype> sorted = rows;
    // Removing from the highest row down keeps the remaining row numbers valid: for rows 1 and 3
    // of a, b, c, d, first d goes, then b.
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // A row given twice would otherwise also remove the entry that moved into its place.
    // std::unique needs the sorted order.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QVariantList list = stored;
    for (const qsizetype row : sorted) {
        if (row >= 0 && row < list.size()) {
            list.removeAt(row);
        }
    }
    return list;
}

QStringList PLMFavoriteEditorRows(const QVariantList &stored)
{
    QStringList rows;
    for (const QVariant &entry : stored) {
        // An entry that is no string still gets a row, so that row numbers equal indexes in the
        // stored list, as PLMFavoritesAfterRemovingRows expects.
        rows.append(entry.typeId() == QMetaType::QString ? entry.toString() : QString());
    }
    return rows;
}

QList<PLMFavoritesMenuEntry> PLMFavoritesMenuEntries(const QUrl &current, const QVariantList &stored,
                                                     const QHash<QString, QString> &userFolders)
{
    using Kind = PLMFavoritesMenuEntry::Kind;
    QList<PLMFavoritesMenuEntry> entries;
    for (const QUrl &url : PLMFavoriteURLs(stored, userFolders, true)) {
        entries.append({Kind::Favorite, PLMFavoriteMenuTitleForURL(url, userFolders), url, true});
    }
    entries.append({Kind::Separator, {}, {}, true});
    entries.append({Kind::AddToFavorites,
                    QStringLiteral("Add to Favorites"),
                    {},
                    !PLMURLIsFavorite(current, stored, userFolders)});
    entries.append({Kind::EditFavorites, QStringLiteral("Edit Favorites"), {}, true});
    return entries;
}
