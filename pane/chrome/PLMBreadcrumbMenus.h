// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/volumes/PLMResourceMenu.h"
#include "platform/PLMErrorValue.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QIcon;
class QMenu;
class QWidget;

// The menus of the breadcrumb segments as data, made anew for every opening:
// "Open Here", "Open in New Tab", "Copy Path", then one submenu, "Resources"
// on the first segment, "Folders at This Level" (the folders beside the
// segment's folder, listed in the background) on every other one. Tests read
// the entries; PLMMakeBreadcrumbMenu turns them into a QMenu.

inline constexpr qsizetype kPLMBreadcrumbPeerFolderLimit = 100;

enum class PLMBreadcrumbMenuAction { None, Open, OpenInNewTab, CopyPath, OpenPeer, ChooseResource };

struct PLMBreadcrumbMenuEntry {
    bool separator = false;
    QString title;
    PLMBreadcrumbMenuAction action = PLMBreadcrumbMenuAction::None;
    QUrl url; // what the entry acts on; empty: it does nothing
    bool checked = false;
    bool enabled = true;
    QString toolTip;
};

// The text "Copy Path" puts on the clipboard: the path of a file URL, the
// whole URL text otherwise.
QString PLMBreadcrumbPathText(const QUrl &url);

// The folder whose children are the peers of `segmentURL` (its last path
// component removed).
QUrl PLMBreadcrumbPeerParentURL(const QUrl &segmentURL);

// The entries of the "Resources" submenu: the resource pop-up's entries with
// its separators, the selected one checked; one disabled "No resources
// available" when there are none.
QList<PLMBreadcrumbMenuEntry> PLMBreadcrumbResourceEntries(const QList<PLMResourceMenuEntry> &resources,
                                                           std::optional<qsizetype> selectedIndex);

// The entries of "Folders at This Level" from the listing of the parent:
// folders only (the directory rule, so links to folders count; never ".."),
// in the name order, at most kPLMBreadcrumbPeerFolderLimit, the segment's own
// folder checked. An error gives one disabled "Could not load folders" with
// the error's text as tool tip; no folder gives "No folders at this level".
// Pure: runs on any thread.
QList<PLMBreadcrumbMenuEntry> PLMBreadcrumbPeerFolderEntries(const PLMItemList &items, const PLMOptionalError &error,
                                                             const QUrl &segmentURL);

// The whole menu of a segment: the three items acting on `segmentURL`, a
// separator and the submenu ("Resources" with `resourceEntries` when
// `firstSegment`, else "Folders at This Level" holding "Loading…").
struct PLMBreadcrumbMenuModel {
    QList<PLMBreadcrumbMenuEntry> items;
    QString submenuTitle;
    QList<PLMBreadcrumbMenuEntry> submenuEntries;
};
PLMBreadcrumbMenuModel PLMBuildBreadcrumbMenu(const QUrl &segmentURL, bool firstSegment,
                                              const QList<PLMBreadcrumbMenuEntry> &resourceEntries);

using PLMBreadcrumbMenuPerform = std::function<void(PLMBreadcrumbMenuAction, const QUrl &)>;
using PLMBreadcrumbMenuIcon = std::function<QIcon(const QUrl &)>;

// The QMenu titled "Breadcrumb"; its last action carries the submenu.
QMenu *PLMMakeBreadcrumbMenu(const PLMBreadcrumbMenuModel &model, const PLMBreadcrumbMenuPerform &perform,
                             const PLMBreadcrumbMenuIcon &icon, QWidget *parent);
// Replaces the contents of `submenu` (an open menu updates in place).
void PLMFillBreadcrumbSubmenu(QMenu *submenu, const QList<PLMBreadcrumbMenuEntry> &entries,
                              const PLMBreadcrumbMenuPerform &perform, const PLMBreadcrumbMenuIcon &icon);
