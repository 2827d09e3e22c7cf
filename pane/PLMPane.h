// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class PLMFilePaneDelegate;
class PLMFilePaneItemModel;
class PLMPaneBreadcrumbs;
class PLMPaneColumns;
class PLMPaneFavorites;
class PLMPaneHistory;
class PLMPaneInstantFilter;
class PLMPaneKeyboard;
class PLMPaneListing;
class PLMPaneReloadTriggers;
class PLMPaneRename;
class PLMPaneReveal;
class PLMPaneSelectionContextMenu;
class PLMPaneSelectionModel;
class PLMPaneStatus;
class PLMPaneTabs;
class PLMPaneViewModes;
class PLMPaneViewStyle;
class PLMPaneVolumes;
class PLMProvider;
class QWidget;
struct PLMReloadOptions;

enum class PLMNavigationOutcome { Navigated, SameLocation, OpenedInNewTab, Ignored };

// One file pane as the main window sees it: its location, the operations the
// window drives and the collaborators it reaches, as forward-declared types,
// so that window code includes only the collaborators it calls into.
// PLMFilePaneViewController is the one implementation.
class PLMPane : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PLMPane() override;

    // Wiring.
    virtual PLMFilePaneDelegate *delegate() const = 0;
    virtual void setDelegate(PLMFilePaneDelegate *delegate) = 0;
    virtual const QString &paneIdentifier() const = 0;
    virtual void setPaneIdentifier(const QString &identifier) = 0;
    // The pane's widget tree, built on first use.
    virtual QWidget *view() = 0;
    virtual PLMFilePaneItemModel *model() const = 0;

    // Location and mode.
    virtual const QUrl &currentURL() const = 0;
    virtual bool showHidden() const = 0;
    virtual void setShowHidden(bool show) = 0;
    // The provider of a URL's scheme; never null.
    virtual PLMProvider *providerForURL(const QUrl &url) = 0;

    // Navigation.
    virtual PLMNavigationOutcome goToURL(const QUrl &url, const QUrl &parentOverrideURL = {}) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void showHistoryMenu() = 0;
    // Selects the first item when nothing is, and focuses the view.
    virtual void focus() = 0;
    // After the settings were reset: the hidden flag, columns, widths and
    // sort from the defaults, then a reload.
    virtual void reloadSettingsDefaults() = 0;

    // What most callers need of the listing, the selection and the kind of
    // location, without the collaborators' headers. Each leads to its
    // collaborator (listing(), selection()) or to the location's rule in
    // pane/location/, so none of them is the implementation's to vary.
    const PLMItemList &items() const;
    // Every listing goes through the listing's reload(); reload() keeps the
    // selection and shows progress.
    void reload();
    void reloadSelectingDefault(PLMReloadOptions options);
    bool isListingInProgress() const;
    bool isFlattened() const;
    bool isProcessViewer() const;
    bool isApplicationsResource() const;
    bool isTrashResource() const;
    QString displayNameForCurrentURL() const;
    void goToHomeFolder();
    QList<QUrl> selectedURLs() const;
    PLMItemList selectedItems() const;
    // The primary selected item; null for none.
    PLMItemRef selectedItem() const;

protected:
    // What the pane tells its delegate, if it has one.
    void sendDidNavigate();
    void sendDidBecomeActive();

public:
    // Collaborators.
    virtual PLMPaneListing &listing() = 0;
    virtual const PLMPaneListing &listing() const = 0;
    virtual const PLMPaneHistory &history() const = 0;
    virtual PLMPaneTabs &tabs() = 0;
    virtual const PLMPaneTabs &tabs() const = 0;
    virtual PLMPaneBreadcrumbs *breadcrumbs() const = 0;
    virtual PLMPaneSelectionContextMenu &contextMenu() = 0;
    virtual PLMPaneSelectionModel &selection() = 0;
    virtual const PLMPaneSelectionModel &selection() const = 0;
    virtual PLMPaneRename &rename() = 0;
    virtual const PLMPaneRename &rename() const = 0;
    virtual PLMPaneStatus &status() = 0;
    virtual const PLMPaneStatus &status() const = 0;
    virtual PLMPaneReveal &reveal() = 0;
    virtual PLMPaneReloadTriggers &reloadTriggers() = 0;
    virtual const PLMPaneReloadTriggers &reloadTriggers() const = 0;
    virtual PLMPaneColumns &columns() = 0;
    virtual const PLMPaneColumns &columns() const = 0;
    virtual PLMPaneViewModes &viewModes() = 0;
    virtual const PLMPaneViewModes &viewModes() const = 0;
    virtual PLMPaneKeyboard &keyboard() = 0;
    virtual PLMPaneVolumes *volumes() const = 0;
    virtual PLMPaneInstantFilter &instantFilter() = 0;
    virtual const PLMPaneInstantFilter &instantFilter() const = 0;
    virtual PLMPaneViewStyle &viewStyle() = 0;
    virtual const PLMPaneViewStyle &viewStyle() const = 0;
    virtual PLMPaneFavorites *favorites() const = 0;
};
