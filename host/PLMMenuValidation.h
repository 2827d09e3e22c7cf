// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "core/PLMItem.h"
#include "host/PLMMenuItemValidation.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class PLMPaneSelection;
class PLMSelectionCounts;
class PLMSelectionRowFacts;

// Whether a menu item of the main window is enabled, its check mark and, for
// a few items, its title. Pure: the window reads its panes and panels into a
// PLMMenuWindowState once (from the listings, never the disk) and the rules
// combine the answers. Any thread.

// What validation reads of one pane.
struct PLMMenuPaneState {
    QUrl currentURL;
    bool isTrash = false;
    bool isApplications = false;
    bool isProcessViewer = false;
    bool isFlattened = false;
    qsizetype selectedItemCount = 0; // the selection, ".." left out
    QList<QUrl> selectedURLs;
    // What the rules ask of the selected URLs, when the window answered it
    // without listing them (a list per selection change costs the GUI thread
    // too much at 100,000 rows); unset, the rules read selectedURLs.
    struct SelectionFacts {
        QUrl firstURL;
        bool allLocal = false;
        // Every selected item's parent is the shown folder.
        bool allInShownFolder = false;
    };
    std::optional<SelectionFacts> selectionFacts;
    // Among the selected items: local files that are not folders (as listed),
    // whether one of their names looks like a part of a split file, and
    // whether every selected item is an image.
    qsizetype selectedFileCount = 0;
    bool anySelectedPartName = false;
    bool selectionIsImagesOnly = false;
    bool everySelectedItemRestorable = false; // Trash items with a known origin
    bool canGoBack = false;
    bool canGoForward = false;
    bool canReopenClosedTab = false;
    bool currentTabPinned = false;
    qint64 viewMode = 0;
    QString sortKey;
    bool sortAscending = true;
    QString groupingMode;
    QStringList availableGroupingModes;
    bool instantFilterVisible = false;
    QStringList visibleColumns;
};

struct PLMMenuWindowState {
    PLMMenuPaneState active;
    PLMMenuPaneState target;
    bool textEditing = false;
    bool shelfHasKeyboardFocus = false;
    // The shelf's rule for an action kind on the file action URLs.
    std::function<bool(int kind)> shelfCanPerform;
    bool sidebarVisible = false;
    bool sidePreviewVisible = false;
    bool collectShelfVisible = false;
    // The side preview's word wrap: whether it can be toggled now, and its state.
    bool previewWordWrapAvailable = false;
    bool previewWordWrapOn = false;
    // The side preview's image zoom actions that can run now.
    bool previewZoomInAvailable = false;
    bool previewZoomOutAvailable = false;
    bool previewZoomToFitAvailable = false;
    bool previewFullScreenAvailable = false;
    // The side preview's audio or video can be controlled; its full screen.
    bool previewVideoAvailable = false;
    bool previewVideoFullScreen = false;
    bool runningAsRoot = false;
    bool useFileTypeColors = false;
    QString colorPreset;
    qsizetype appearancePresetCount = 0;
    // The file history's top records ("" when a stack is empty).
    QString undoTitle;
    QString redoTitle;
    // Bar toggles by command (Toggle Status Bar …) → visible.
    QMap<PLMCommand, bool> barsVisible;
    bool toolbarShown = true;
};

// The rules in order; the first that matches decides. `representedObject` is
// the item's own value (the theme name of a theme item).
PLMMenuItemValidation PLMValidateMenuItem(PLMCommand command, const QVariant &representedObject,
                                          const PLMMenuWindowState &state);

// The selection's fields of `state` (its currentURL and isFlattened set)
// from the listed rows: the counts, the kinds and selectionFacts; not the
// Trash records.
void PLMReadMenuSelection(const PLMItemList &items, const PLMPaneSelection &selection, PLMMenuPaneState &state);
// The same fields from the counts the selection keeps, without a walk over
// the selected rows. False, with nothing read, when there are no counts or
// they were made for another location or flatten state than `state`'s.
bool PLMReadMenuSelectionCounts(const PLMItemList &items, const PLMPaneSelection &selection,
                                const PLMSelectionRowFacts *facts, const PLMSelectionCounts *counts,
                                PLMMenuPaneState &state);

// Pieces of the rules that features give their commands
// (PLMCommandRegistrar::add).
namespace PLMMenuRules {

// The target pane takes items (neither flattened nor the Trash).
bool targetTakesItems(const PLMMenuPaneState &target);
bool showsLocalFolder(const PLMMenuPaneState &pane);
// Every selected item is a local item of the shown folder.
bool selectionIsInShownFolder(const PLMMenuPaneState &pane);
bool selectionIsLocalOnly(const PLMMenuPaneState &pane);
bool hasSelectedURLs(const PLMMenuPaneState &pane);
QUrl firstSelectedURL(const PLMMenuPaneState &pane);

// Enabled while the active pane has a selection.
PLMMenuItemValidation enabledWithSelection(const PLMMenuWindowState &state, const QVariant &value);
// Enabled while the active pane has a selection and the target pane takes
// items.
PLMMenuItemValidation enabledWithSelectionForTarget(const PLMMenuWindowState &state, const QVariant &value);

} // namespace PLMMenuRules

// The listing's sort key of a Sort by command (Sort by Size → "size"), or
// empty for other commands.
QString PLMSortKeyForCommand(PLMCommand command);
// The grouping mode of a Group by command (Group by Kind → "kind"), or empty
// for other commands.
QString PLMGroupingModeForCommand(PLMCommand command);
// The column a column toggle shows or hides (Toggle Size Column → "size"), or
// empty for other commands.
QString PLMColumnIdentifierForCommand(PLMCommand command);
