// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/submenus/PLMOpenWithMenu.h"

#include "platform/PLMDispatch.h"

#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>

namespace {
// Maps a file name to a content type, looks up the applications for that type and builds a menu
// from them. PLMFillOpenWithMenu() fills the menu at once from the catalog's cache and starts a
// refresh each time, even on a cache hit. The lookup and its conversion by PLMOpenWithEntries()
// run on a worker; the result returns to the main queue, enters the cache and may fill the menu a
// second time. Both fills go through fillEntries().
constexpr char kGenericDataType[] = "application/octet-stream";

QIcon iconForName(const QString &iconName)
{
    if (iconName.isEmpty()) {
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    // An absolute path is loaded as an image file instead of being looked up in the icon theme.
    if (iconName.startsWith(QLatin1Char('/'))) {
        return QIcon(iconName);
    }
    // GIO's themed icons list several names separated by blanks.
    const QString first = iconName.section(QLatin1Char(' '), 0, 0);
    return QIcon::fromTheme(first, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}
} // namespace

QString PLMOpenWithContentTypeForFileName(const QString &fileName)
{
    // Decided before the database is asked, since that can also match whole names without a
    // suffix, such as "Makefile".
    if (QFileInfo(fileName).suffix().isEmpty()) {
        return QLatin1String(kGenericDataType);
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QLatin1String(kGenericDataType);
}

QList<PLMOpenWithEntry> PLMOpenWithEntries(const PLMContentTypeApplications &applications)
{
    QList<PLMOpenWithEntry> entries;
    QSet<QString> seen;
    for (const PLMDesktopApplication &application : applications.applications) {
        // The first entry for a path wins: paths A, B, A give A, B.
        if (application.path.isEmpty() || seen.contains(application.path)) {
            continue;
        }
        seen.insert(application.path);
        PLMOpenWithEntry entry;
        entry.isDefault = application.path == applications.defaultPath;
        // A nameless application is titled after its desktop file: "org.example.Viewer.desktop"
        // becomes "org.example.Viewer".
        entry.title = application.name.isEmpty() ? QFileInfo(application.path).completeBaseName() : application.name;
        if (entry.isDefault) {
            entry.title += QStringLiteral(" (default)");
        }
        entry.applicationPath = application.path;
        entry.iconName = application.iconName;
        entries.append(entry);
    }
    return entries;
}

struct PLMOpenWithCatalog::Cache {
    QHash<QString, QList<PLMOpenWithEntry>> entriesByType; // main thread only
};

PLMOpenWithCatalog::PLMOpenWithCatalog(Lookup lookup)
    : m_lookup(lookup ? std::move(lookup) : Lookup(&PLMDesktopApplicationsForContentType))
    , m_cache(std::make_shared<Cache>())
{
}

PLMOpenWithCatalog &PLMOpenWithCatalog::shared()
{
    static PLMOpenWithCatalog catalog;
    return catalog;
}

std::optional<QList<PLMOpenWithEntry>> PLMOpenWithCatalog::cachedEntries(const QString &mimeType) const
{
    const auto found = m_cache->entriesByType.constFind(mimeType);
    if (found == m_cache->entriesByType.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void PLMOpenWithCatalog::refresh(const QString &mimeType,
                                 std::function<void(const QList<PLMOpenWithEntry> &)> completion)
{
    // The worker gets copies; the cache outlives any one catalog call.
    PLMDispatch::globalQueue()->async(
        [lookup = m_lookup, cache = m_cache, mimeType, completion = std::move(completion)]() mutable {
            QList<PLMOpenWithEntry> entries = PLMOpenWithEntries(lookup(mimeType));
            // The hash has no lock, so the insert waits for the main queue. Holding the cache by
            // shared pointer lets an answer land even after its catalog is gone. When two
            // refreshes of one type overlap, the one inserted last stays.
            PLMDispatch::async(
                [cache = std::move(cache), mimeType, entries = std::move(entries), completion = std::move(completion)] {
                    cache->entriesByType.insert(mimeType, entries);
                    if (completion) {
                        completion(entries);
                    }
                });
        });
}

namespace {
// Tells three states apart: no value means not known yet and gives the disabled "Loading…" row, an
// empty list gives "Other..." alone, and a filled list gives its entries and a separator before
// it.
void fillEntries(QMenu *menu, const std::optional<QList<PLMOpenWithEntry>> &entries,
                 const std::function<void(const QString &)> &open, const std::function<void()> &other)
{
    // Deletes the menu's own actions with their connections, so a second fill leaves no old
    // handlers behind.
    menu->clear();
    if (!entries) {
        menu->addAction(QStringLiteral("Loading…"))->setEnabled(false);
        menu->addSeparator();
    } else {
        for (const PLMOpenWithEntry &entry : *entries) {
            QAction *action = menu->addAction(iconForName(entry.iconName), entry.title);
            const QString path = entry.applicationPath;
            QObject::connect(action, &QAction::triggered, menu, [open, path] {
                if (open) {
                    open(path);
                }
            });
        }
        if (!entries->isEmpty()) {
            menu->addSeparator();
        }
    }
    QAction *otherAction = menu->addAction(QStringLiteral("Other..."));
    QObject::connect(otherAction, &QAction::triggered, menu, [other] {
        if (other) {
            other();
        }
    });
}
} // namespace

void PLMFillOpenWithMenu(QMenu *menu, PLMOpenWithCatalog &catalog, const QString &mimeType,
                         std::function<void(const QString &applicationPath)> open, std::function<void()> other)
{
    const std::optional<QList<PLMOpenWithEntry>> cached = catalog.cachedEntries(mimeType);
    fillEntries(menu, cached, open, other);
    QPointer<QMenu> alive(menu);
    catalog.refresh(mimeType, [alive, cached, open, other](const QList<PLMOpenWithEntry> &entries) {
        // On the first request for a type `cached` has no value and so differs from any answer,
        // even an empty one; the "Loading…" row is therefore always replaced. An equal answer
        // leaves the menu alone, so its actions aren't rebuilt under the pointer.
        if (alive && cached != entries) {
            fillEntries(alive, entries, open, other);
        }
    });
}
