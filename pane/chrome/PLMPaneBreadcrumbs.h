// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/chrome/PLMBreadcrumbMenus.h"
#include "pane/chrome/PLMBreadcrumbSegments.h"
#include "pane/dragdrop/PLMPaneDragAndDrop.h"
#include "platform/PLMLifetime.h"
#include "providers/PLMProvider.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class PLMBreadcrumbBar;
class PLMBreadcrumbPathField;
class QMenu;

// What the typed path in the breadcrumb row is doing.
struct PLMPaneBreadcrumbsState {
    bool subpathEditing = false;
    quint64 typedPathGeneration = 0; // the newest commit of a typed path
};

// One pane's breadcrumb row: the segments of the shown location, what
// clicks, drops and spring-loading on them do, their menus, and the typed
// path that opens in the row's empty area (local folders only).
//
// The peer folders of a segment's menu are listed through `listFolder` and
// fill the last submenu when they arrive; a menu closed by then is left
// alone. Resolving and completing a typed path read the disk, so they run on
// the global queue; a completion for text the user has since changed, and a
// resolution for a location the pane has left, are dropped.
//
// It calls nothing on the pane: where to go, what to open, messages and
// beeps are signals the pane connects. The bar is made on first use; the
// caller places it (the widget hierarchy owns it, this object deletes it
// only when nobody did). Main thread only.
class PLMPaneBreadcrumbs : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        // The pane's location.
        std::function<QUrl()> currentURL;
        // Which kind of location it is, for the segments' titles.
        std::function<PLMBreadcrumbContext::Kind()> locationKind;
        // Lists a folder as the pane would (its provider, its hidden-items
        // setting); the completion runs on the main queue.
        std::function<void(const QUrl &folder, PLMListCompletion completion)> listFolder;
        // The "Resources" submenu of the first segment.
        std::function<QList<PLMBreadcrumbMenuEntry>()> resourceEntries;
    };

    explicit PLMPaneBreadcrumbs(Sources sources, QObject *parent = nullptr);
    ~PLMPaneBreadcrumbs() override;

    PLMBreadcrumbBar *bar();
    // Shows the segments of the current location (nothing before the bar).
    void refresh();

    // The menu of segment `index` at `url`, made anew for each opening (the
    // caller shows and deletes it); null for an empty URL.
    QMenu *menuForSegment(qsizetype index, const QUrl &url);
    void performMenuAction(PLMBreadcrumbMenuAction action, const QUrl &url);

    // The typed path. Beginning outside a local folder says why and beeps.
    void beginSubpathEntry();
    void cancelSubpathEntry();
    void commitSubpathEntry();
    void completeSubpathEntry();
    bool isSubpathEditing() const { return m_state.subpathEditing; }
    const PLMPaneBreadcrumbsState &state() const { return m_state; }

Q_SIGNALS:
    // A segment, a menu entry, a spring-loaded segment or a typed folder.
    void navigationRequested(const QUrl &url);
    void newTabRequested(const QUrl &url);
    // "Resources" in the first segment's menu, as if chosen in the pop-up.
    void resourceChosen(const QUrl &url);
    // A typed path that names a file.
    void revealRequested(const QUrl &url);
    void dropRequested(const QList<QUrl> &urls, const QUrl &destination, PLMDropOperation operation);
    // A spring-loaded segment of the shown folder lost the drag again.
    void springReturnRequested();
    void statusMessage(const QString &text);
    void beepRequested();
    // The typed-path field is closing while it has the focus: the pane's
    // list takes it, so that it does not pass to the other pane.
    void listFocusRequested();

private:
    // Hides the typed-path field; the focus it had goes to the list.
    void closePathField(PLMBreadcrumbPathField *field);

    Sources m_sources;
    PLMPaneBreadcrumbsState m_state;
    QPointer<PLMBreadcrumbBar> m_bar;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
