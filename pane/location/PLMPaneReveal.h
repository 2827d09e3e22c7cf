// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What the pane shows, as far as going up and opening care.
enum class PLMRevealLocationKind { Ordinary, ProcessViewer, Applications, Agent };

// Navigations derived from where the pane stands: up (through links and
// archives), root, revealing an item so that it ends up selected, entering a
// folder item and the double click. Each ends in goRequested(); the item to
// select travels as the pending reveal URL (pendingRevealChanged()) to the
// next listing. Reads the pane through the sources. Main thread.
class PLMPaneReveal : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        std::function<QUrl()> currentURL;
        std::function<PLMRevealLocationKind()> locationKind;
        std::function<bool()> flattened;
        // Where up leads from a folder entered through a link; empty: its
        // parent.
        std::function<QUrl()> parentOverrideURL;
        // The primary selected item, the parent entry included; null for none.
        std::function<PLMItemRef()> selectedItem;
        // Whether the listing shows `url` now.
        std::function<bool(const QUrl &url)> isListed;
        // The item of a row; null outside the listing.
        std::function<PLMItemRef(qsizetype row)> itemAtRow;
    };

    explicit PLMPaneReveal(Sources sources, QObject *parent = nullptr);

    void goToParentFolder();
    void goToRootFolder();
    // A local item, or an entry of an archive: its folder is shown with the
    // item selected.
    void revealURL(const QUrl &url);
    void revealArchiveEntryURL(const QUrl &entryURL);
    void goToDirectoryItem(const PLMItem &item);
    // The one opening rule, for Return on the primary item and a double click
    // on a row of a view: the parent entry goes up selecting the folder left,
    // a folder is entered, an archive is opened as a folder, anything else
    // (and every item of the Applications) is opened through
    // openSelectionRequested(); nothing in the process viewer.
    void openPrimaryItem();
    void openItemAtRow(qsizetype row);

    // "a/b" for "a/b/c", empty at the top.
    static QString parentArchiveEntryPathForEntryPath(const QString &entryPath);
    // Whether a listing of `listedURL` shows `revealURL`.
    static bool pendingRevealURLBelongsToURL(const QUrl &revealURL, const QUrl &listedURL);

Q_SIGNALS:
    // `parentOverrideURL`: where up leads from there (a folder entered
    // through a link); empty for its parent.
    void goRequested(const QUrl &url, const QUrl &parentOverrideURL);
    // The item the next listing selects; empty: none.
    void pendingRevealChanged(const QUrl &url);
    // The shown folder holds the item: select it at once and focus the list.
    void selectRequested(const QUrl &url);
    void flattenOffRequested();
    void openSelectionRequested();

private:
    void openItem(const PLMItemRef &item);
    // Up from an agent project (to the root) or chat (to its project).
    void goUpFromAgentLocation(const QUrl &current);
    void go(const QUrl &url, const QUrl &parentOverrideURL = {}) { Q_EMIT goRequested(url, parentOverrideURL); }
    // The shown folder holds `url`: selected now, nothing pending.
    void selectNow(const QUrl &url);

    Sources m_sources;
};
