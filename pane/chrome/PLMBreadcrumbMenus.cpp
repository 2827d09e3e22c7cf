// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/chrome/PLMBreadcrumbMenus.h"

#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMNameOrder.h"
#include "ui/PLMMenuItems.h"

#include <QIcon>
#include <QMenu>

#include <algorithm>

using Action = PLMBreadcrumbMenuAction;
using Entry = PLMBreadcrumbMenuEntry;

namespace {
// A row that only informs: it cannot be chosen, and the tool tip can carry the reason.
Entry disabledItem(const QString &title, const QString &toolTip = {})
{
    Entry entry;
    entry.title = title;
    entry.enabled = false;
    entry.toolTip = toolTip;
    return entry;
}
} // namespace

// Local locations read as plain file paths; others keep their full URL.
QString PLMBreadcrumbPathText(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

QUrl PLMBreadcrumbPeerParentURL(const QUrl &segmentURL)
{
    // The URL rule, for every scheme: a trailing slash is not a component.
    return segmentURL.adjusted(QUrl::StripTrailingSlash).adjusted(QUrl::RemoveFilename);
}

QList<Entry> PLMBreadcrumbResourceEntries(const QList<PLMResourceMenuEntry> &resources,
                                          std::optional<qsizetype> selectedIndex)
{
    QList<Entry> entries;
    for (qsizetype index = 0; index < resources.size(); ++index) {
        const PLMResourceMenuEntry &resource = resources.at(index);
        Entry entry;
        if (resource.isSeparator()) {
            entry.separator = true;
        } else {
            entry.title = resource.title;
            entry.action = Action::ChooseResource;
            entry.url = resource.url;
            // The index counts separators as well, since it refers to the list passed in. Without
            // a selection no index matches.
            entry.checked = selectedIndex == index;
        }
        entries.append(entry);
    }
    // True for an empty list and for one holding only separators; both become a single disabled
    // line.
    if (std::none_of(entries.cbegin(), entries.cend(), [](const Entry &entry) { return !entry.separator; })) {
        return {disabledItem(QStringLiteral("No resources available"))};
    }
    return entries;
}

QList<Entry> PLMBreadcrumbPeerFolderEntries(const PLMItemList &items, const PLMOptionalError &error,
                                            const QUrl &segmentURL)
{
    // An error takes precedence over any items that came with it.
    if (error) {
        return {disabledItem(QStringLiteral("Could not load folders"), error->localizedDescription())};
    }
    PLMItemList folders;
    for (const PLMItemRef &item : items) {
        // Null references are skipped, and the parent entry is not a folder of this level.
        if (item && item->kind != PLMItemKindParent && item->isDirectory()) {
            folders.append(item);
        }
    }
    // Sorted before the limit is applied, so a long level keeps its first folders by name. Folders
    // with equal names stay in listing order.
    std::stable_sort(folders.begin(), folders.end(), [](const PLMItemRef &a, const PLMItemRef &b) {
        return PLMLocalizedStandardLessThan(a->name, b->name);
    });
    // Folders are matched by location identity, the form used for history, not by comparing the
    // URLs themselves.
    const QString own = PLMHistoryIdentityForURL(segmentURL);
    QList<Entry> entries;
    for (const PLMItemRef &folder : std::as_const(folders)) {
        // The segment's own folder can fall beyond the limit; then no entry is checked.
        if (entries.size() == kPLMBreadcrumbPeerFolderLimit) {
            break;
        }
        Entry entry;
        entry.title = folder->name;
        entry.action = Action::OpenPeer;
        entry.url = folder->url;
        entry.checked = PLMHistoryIdentityForURL(folder->url) == own;
        entries.append(entry);
    }
    if (entries.isEmpty()) {
        return {disabledItem(QStringLiteral("No folders at this level"))};
    }
    return entries;
}

// Builds plain data without widgets; PLMMakeBreadcrumbMenu turns it into a menu. The first segment
// offers resources, which are passed in ready, while the others offer peer folders, which have to
// be loaded first.
PLMBreadcrumbMenuModel PLMBuildBreadcrumbMenu(const QUrl &segmentURL, bool firstSegment,
                                              const QList<Entry> &resourceEntries)
{
    auto item = [&segmentURL](const QString &title, Action action) {
        Entry entry;
        entry.title = title;
        entry.action = action;
        entry.url = segmentURL;
        return entry;
    };
    Entry separator;
    separator.separator = true;
    PLMBreadcrumbMenuModel model;
    model.items = {item(QStringLiteral("Open Here"), Action::Open),
                   item(QStringLiteral("Open in New Tab"), Action::OpenInNewTab),
                   item(QStringLiteral("Copy Path"), Action::CopyPath), separator};
    if (firstSegment) {
        model.submenuTitle = QStringLiteral("Resources");
        // With no entries the call yields the disabled "No resources available" line, so the
        // submenu is never empty.
        model.submenuEntries
            = resourceEntries.isEmpty() ? PLMBreadcrumbResourceEntries({}, std::nullopt) : resourceEntries;
    } else {
        model.submenuTitle = QStringLiteral("Folders at This Level");
        // Holds the place until PLMFillBreadcrumbSubmenu puts the listing's result there.
        model.submenuEntries = {disabledItem(QStringLiteral("Loading…"))};
    }
    return model;
}

namespace {
// Shared by the main menu, its submenu and later refills, so entries look and act the same in all
// three.
void addEntries(QMenu *menu, const QList<Entry> &entries, const PLMBreadcrumbMenuPerform &perform,
                const PLMBreadcrumbMenuIcon &icon)
{
    for (const Entry &entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(PLMMenuTitle(entry.title));
        action->setEnabled(entry.enabled);
        if (!entry.toolTip.isEmpty()) {
            action->setToolTip(entry.toolTip);
        }
        // Only a checked entry becomes checkable, so the others carry no check state that a click
        // could toggle.
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // Icons are for entries that stand for a place of their own; the fixed commands get none.
        // The callback may be empty, so it is tested before the call.
        if ((entry.action == Action::OpenPeer || entry.action == Action::ChooseResource) && icon
            && !entry.url.isEmpty()) {
            action->setIcon(icon(entry.url));
        }
        // Copied because the handler runs later, when the list holding `entry` may be gone.
        const Action what = entry.action;
        const QUrl url = entry.url;
        if (what != Action::None) {
            // With the menu as context object, the connection ends when the menu is destroyed.
            QObject::connect(action, &QAction::triggered, menu, [perform, what, url] {
                // An empty callback or URL turns the click into a no-op.
                if (perform && !url.isEmpty()) {
                    perform(what, url);
                }
            });
        }
    }
}
} // namespace

// `parent` owns the menu; with a null parent the caller has to delete it.
QMenu *PLMMakeBreadcrumbMenu(const PLMBreadcrumbMenuModel &model, const PLMBreadcrumbMenuPerform &perform,
                             const PLMBreadcrumbMenuIcon &icon, QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Breadcrumb"), parent);
    // QMenu hides tool tips by default, and the text of a loading error is shown only there.
    menu->setToolTipsVisible(true);
    addEntries(menu, model.items, perform, icon);
    // The menu is passed as parent because addMenu does not take ownership of a submenu.
    auto *submenu = new QMenu(model.submenuTitle, menu);
    submenu->setToolTipsVisible(true);
    addEntries(submenu, model.submenuEntries, perform, icon);
    menu->addMenu(submenu);
    return menu;
}

void PLMFillBreadcrumbSubmenu(QMenu *submenu, const QList<Entry> &entries, const PLMBreadcrumbMenuPerform &perform,
                              const PLMBreadcrumbMenuIcon &icon)
{
    // Removes the earlier entries, such as the loading line, but keeps the submenu object, so the
    // menu it hangs in needs no change.
    submenu->clear();
    addEntries(submenu, entries, perform, icon);
}
