// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shelf/PLMCollectShelfModel.h"

#include "core/PLMMountDetection.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMMenuItems.h"

#include <QFile>
#include <QIcon>
#include <QMimeData>
#include <QSet>

#include <algorithm>

namespace {

// Shows the shelf list as a table and keeps it in step with a saved value that several windows
// write. An edit changes m_list between the model signals a view needs, then calls save(), which
// merges the logged changes into the stored value when that has changed, writes the result and
// emits listChanged. Because such a merge can move rows, addURLs and removeRowList work out their
// returned rows after save(). synchronize() takes in what other windows stored. Drops enter
// through fileURLsOfDrag and addURLs, and drags hand out local files only.
constexpr double kIconSize = 16;

QList<QUrl> storedURLs()
{
    return PLMCollectShelfList::urlsFromSavedValue(
        PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCollectShelfURLsKey)));
}

// Whether a stored value is exactly this list of strings.
bool sameStrings(const QVariant &value, const QStringList &strings)
{
    // A list of strings can arrive as either list type, so both are compared. Order counts.
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList() == strings;
    }
    if (value.typeId() != QMetaType::QVariantList) {
        return false;
    }
    const QVariantList items = value.toList();
    if (items.size() != strings.size()) {
        return false;
    }
    for (qsizetype index = 0; index < items.size(); ++index) {
        // The type is checked first because a number would also convert to a string and could then
        // compare equal.
        if (items.at(index).typeId() != QMetaType::QString || items.at(index).toString() != strings.at(index)) {
            return false;
        }
    }
    return true;
}

QString lastComponentOfPath(const QString &path)
{
    QString trimmed = path;
    // "/a/b/" is trimmed to "/a/b" and yields "b". A lone "/" is kept by the size test and yields
    // an empty string.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace

QString PLMCollectShelfItemName(const QUrl &url)
{
    const QString name = url.isLocalFile() ? QFile::decodeName(PLMLocalFileNameBytes(url))
                                           : lastComponentOfPath(url.path(QUrl::FullyDecoded));
    // A URL that names no item, such as one with only a host and "/", is shown whole, without its
    // password.
    return name.isEmpty() || name == u"/" ? url.toString(QUrl::RemovePassword) : name;
}

QString PLMCollectShelfItemLocation(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return url.toString(QUrl::RemovePassword);
    }
    QString path = PLMCleanLocalPath(url);
    const qsizetype slash = path.lastIndexOf(u'/');
    // For "/a/b.txt" the last slash is at 2, giving "/a"; for "/b.txt" it is at 0, and the root is
    // returned instead of an empty string.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

PLMCollectShelfModel::PLMCollectShelfModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_list.reset(storedURLs());
}

QList<qsizetype> PLMCollectShelfModel::addURLs(const QList<QUrl> &urls)
{
    // Each key is made once: encoding 10,000 URLs several times over shows.
    QList<QUrl> fresh;
    QStringList freshKeys;
    QSet<QString> keys;
    // Filtered before the insertion because beginInsertRows has to announce the exact number of
    // rows. The tests match those in PLMCollectShelfList::add, so each item in `fresh` is accepted
    // there.
    for (const QUrl &url : urls) {
        const QString key = PLMCollectShelfList::keyForURL(url);
        if (!key.isEmpty() && m_list.rowOf(key) < 0 && !keys.contains(key)) {
            keys.insert(key);
            fresh.append(url);
            freshKeys.append(key);
        }
    }
    if (fresh.isEmpty()) {
        return {};
    }
    const int first = int(m_list.size());
    // The last row is inclusive: with three items held and two new ones, rows 3 to 4 are
    // announced.
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    (void)m_list.add(fresh, freshKeys);
    endInsertRows();
    // Taken between the insertion and save(), to notice a merge that changed the list. If the size
    // and the first new row are as before, the rows are counted up from `first`; otherwise each is
    // looked up by its key.
    const qsizetype before = m_list.size();
    save();
    QList<qsizetype> rows;
    rows.reserve(fresh.size());
    const bool unchanged = m_list.size() == before && m_list.rowOf(freshKeys.first()) == first;
    for (qsizetype index = 0; index < freshKeys.size(); ++index) {
        const qsizetype row = unchanged ? first + index : m_list.rowOf(freshKeys.at(index));
        if (row >= 0) {
            rows.append(row);
        }
    }
    return rows;
}

qsizetype PLMCollectShelfModel::removeRowList(const QList<qsizetype> &rows)
{
    // One reset instead of a signal per range: a scattered selection of
    // thousands of rows would otherwise relayout the view thousands of times.
    PLMCollectShelfList after = m_list;
    const qsizetype select = after.removeRows(rows);
    if (after.size() == m_list.size()) {
        return -1;
    }
    // save() may bring in other windows' items and shift the rows, so the item to select is
    // remembered by URL and looked up again afterwards.
    const QUrl selectedURL = select >= 0 ? after.urls().at(select) : QUrl();
    beginResetModel();
    m_list = std::move(after);
    endResetModel();
    save();
    if (m_list.isEmpty()) {
        return -1;
    }
    const qsizetype row = selectedURL.isEmpty() ? -1 : m_list.rowOf(selectedURL);
    // The fallback serves when the merge dropped that item. If this window had removed everything,
    // `select` is -1 and stays so, even when the merge brought in items from elsewhere.
    return row >= 0 ? row : std::min(select, m_list.size() - 1);
}

bool PLMCollectShelfModel::replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to)
{
    PLMCollectShelfList after = m_list;
    if (!after.replace(from, to)) {
        return false;
    }
    // At equal size each item has kept its row, and dataChanged lets views keep selection and
    // scroll position. A shorter list means duplicates were dropped and rows moved, which needs a
    // reset.
    if (after.size() == m_list.size()) {
        m_list = std::move(after);
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    } else {
        beginResetModel();
        m_list = std::move(after);
        endResetModel();
    }
    save();
    return true;
}

bool PLMCollectShelfModel::clear()
{
    if (m_list.isEmpty()) {
        return false;
    }
    beginResetModel();
    (void)m_list.clear();
    endResetModel();
    // The shelf need not be empty after this: items another window has stored since the last read
    // survive the merge.
    save();
    return true;
}

void PLMCollectShelfModel::synchronize()
{
    if (m_list.hasChanges()) {
        save();
        return;
    }
    // Nothing of ours to write: only take what the others saved.
    const QList<QUrl> stored = storedURLs();
    // An equal list is left alone, since a model reset would cost the view its selection.
    if (stored == m_list.urls()) {
        return;
    }
    beginResetModel();
    m_list.reset(stored);
    endResetModel();
    Q_EMIT listChanged();
}

void PLMCollectShelfModel::save()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QVariant stored = settings.layoutValueForKey(QLatin1String(PLMCollectShelfURLsKey));
    // Nobody else wrote since this list last read: nothing to merge.
    const bool untouched = stored.isValid() ? sameStrings(stored, m_list.baseValue()) : m_list.baseValue().isEmpty();
    // When the stored value still equals the base, the current list is already the right result.
    // The rows in the view stand, and only the log and the base need renewing.
    if (untouched) {
        m_list.acceptChanges();
    } else {
        // With base A, B, an added C here and B alone stored by another window, the result is B,
        // C: the other window's removal of A stands.
        const QList<QUrl> result = m_list.merged(PLMCollectShelfList::urlsFromSavedValue(stored));
        if (result != m_list.urls()) {
            beginResetModel();
            m_list.reset(result);
            endResetModel();
        } else {
            // The rows are the same, so views need no signal, but the log must still be emptied
            // and the base renewed.
            m_list.reset(result);
        }
    }
    // Both branches have set the base to this same saved form, so the next save() finds the value
    // untouched unless someone else writes in between.
    settings.setLayoutValue(m_list.savedValue(), QLatin1String(PLMCollectShelfURLsKey));
    Q_EMIT listChanged();
}

void PLMCollectShelfModel::setTextColors(const TextColors &colors)
{
    m_textColors = colors;
    // An empty model has no last row to name in the signal.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ForegroundRole});
    }
}

int PLMCollectShelfModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; a table model must report zero for a valid parent.
    return parent.isValid() ? 0 : int(m_list.size());
}

int PLMCollectShelfModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PLMCollectShelfModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size()) {
        return {};
    }
    const QUrl &url = m_list.urls().at(index.row());
    const bool name = index.column() == NameColumn;
    switch (role) {
    case Qt::DisplayRole:
        return name ? PLMCollectShelfItemName(url) : PLMCollectShelfItemLocation(url);
    case Qt::ToolTipRole:
        return url.isLocalFile() ? PLMCleanLocalPath(url) : url.toString(QUrl::RemovePassword);
    case Qt::DecorationRole:
        if (!name) {
            return {};
        }
        // The icon is chosen from the URL alone, with a trailing slash marking a folder, so that
        // painting a row does not wait for a slow or missing volume.
        if (url.isLocalFile()) {
            return QIcon(PLMIconForURLWithoutFileAccess(url, url.path().endsWith(u'/'), kIconSize));
        }
        return PLMMenuImageWithSymbols({QStringLiteral("network")});
    case Qt::AccessibleDescriptionRole:
        return name && !url.isLocalFile() ? QStringLiteral("Remote item") : QVariant();
    case Qt::ForegroundRole:
        // The delegate picks the selected colours; this is the plain one.
        return name ? m_textColors.primary : m_textColors.secondary;
    default:
        return {};
    }
}

Qt::ItemFlags PLMCollectShelfModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        // The invalid index stands for the empty area of the view, which has to accept drops too,
        // above all while the shelf is empty.
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
        | Qt::ItemNeverHasChildren;
}

QStringList PLMCollectShelfModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *PLMCollectShelfModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QSet<int> rows;
    for (const QModelIndex &index : indexes) {
        // A selected row gives one index per column, so rows are gathered in a set. A set has no
        // order, hence the sort below, which hands the items out in shelf order.
        if (index.isValid() && !rows.contains(index.row())) {
            rows.insert(index.row());
        }
    }
    QList<int> ordered(rows.begin(), rows.end());
    std::sort(ordered.begin(), ordered.end());
    for (int row : ordered) {
        const QUrl url = urlAt(row);
        if (url.isLocalFile()) {
            urls.append(url);
        }
    }
    // Reached when only remote items are selected; without data the view starts no drag.
    if (urls.isEmpty()) {
        return nullptr;
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions PLMCollectShelfModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions PLMCollectShelfModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

QList<QUrl> PLMCollectShelfModel::fileURLsOfDrag(const QMimeData *data)
{
    QList<QUrl> urls;
    // Null data counts as a drag without files, so both drop methods can pass on what they get.
    if (!data || !data->hasUrls()) {
        return urls;
    }
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            urls.append(url);
        }
    }
    return urls;
}

bool PLMCollectShelfModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    // The position is ignored here and in dropMimeData: new items go to the end of the list.
    return !fileURLsOfDrag(data).isEmpty();
}

bool PLMCollectShelfModel::dropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &)
{
    const QList<QUrl> urls = fileURLsOfDrag(data);
    if (urls.isEmpty()) {
        return false;
    }
    const QList<qsizetype> rows = addURLs(urls);
    if (!rows.isEmpty()) {
        Q_EMIT droppedURLsAdded(rows);
    }
    // Accepted even when every item was already there.
    return true;
}
