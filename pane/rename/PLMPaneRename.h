// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "providers/PLMProvider.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class PLMFilePaneView;
class PLMPaneSelectionModel;

// In-place rename of one pane: the editor over a row, committing or
// cancelling it, checking the new name and renaming through the provider.
// One rename at a time; while one is open the pane holds back watcher
// reloads and drops listings (ended() lets them go again).
//
// Each editor is bound to the item it was opened for, and a commit names
// that item: text typed for one item is never applied to another. A rename
// never replaces an existing item. Main thread.
class PLMPaneRename final : public QObject
{
    Q_OBJECT

public:
    // What the rename reads of the pane.
    struct Source {
        const PLMItemList *items = nullptr; // the rows shown
        std::function<qsizetype(const QUrl &)> rowForURL;
        // Whether names are edited where the pane is (a local folder, not
        // the Trash, an archive, the applications or the process viewer).
        std::function<bool()> locationAllowsRename;
        std::function<PLMProvider *(const QUrl &)> provider;
        std::function<PLMFilePaneView *()> view; // null: no editor opens
    };

    PLMPaneRename(Source source, PLMPaneSelectionModel &selection, QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    // The item whose name is being edited; null when none is.
    const PLMItemRef &item() const { return m_item; }

    // Opens the editor over the primary row, or over `row` (selecting it
    // alone). Refused starts change nothing.
    void begin();
    bool beginForRow(qsizetype row);
    // Commits `text` for `item`, the item the editor was opened for; text
    // meant for another item than the one being renamed is dropped.
    // (By value: the caller's copies may belong to the editor it closes.)
    void finishForItem(PLMItemRef item, QString text);
    // Closes the editor unapplied, the item selected again.
    void cancel();
    // A click in the list while no editor is open selects `row` alone and
    // keeps it selected over the reload the rename brings; false when the
    // click is not taken (an editor is open, or the row is not listed).
    bool finishFromMouseClickSelectingRow(qsizetype row);

Q_SIGNALS:
    // Renaming happens in the list: the pane shows it before the editor opens.
    void listViewNeeded();
    // The editor closed.
    void ended();
    // The item at `oldURL` is now at `newURL`: the pane lists it again with
    // the new name selected.
    void renamed(const QUrl &oldURL, const QUrl &newURL);
    // A click selected the item at `url` (finishFromMouseClickSelectingRow).
    void clickSelected(const QUrl &url);
    void focusRequested();

private:
    enum class NameCase { Other, SameItemOtherCase };
    const PLMItemList &items() const { return *m_source.items; }
    PLMFilePaneView *view() const { return m_source.view ? m_source.view() : nullptr; }
    void end();
    void renameItem(const PLMItemRef &item, const QString &name);
    void renameAfterValidation(const PLMItemRef &item, const QString &name, NameCase nameCase);
    void renameDidFinish(const PLMItemRef &item, const QString &name, const PLMOptionalError &error);
    void showAlert(const QString &message, const QString &informative);
    void reloadVisibleContent();

    Source m_source;
    PLMPaneSelectionModel &m_selection;
    bool m_active = false;
    PLMItemRef m_item;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
