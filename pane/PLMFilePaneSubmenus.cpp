// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu's "Open With" and "Tags" submenus and what their entries
// do. Associations are listed and tags written off the GUI thread.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMWorkspaceOpening.h"
#include "pane/PLMApplicationChooser.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMOpenWithMenu.h"
#include "pane/PLMPaneContextMenu.h"
#include "pane/PLMTagEditing.h"
#include "platform/PLMDispatch.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>

// Fills the two submenus by role and carries out what is chosen in them. "Open With" fixes its
// files when the submenu is filled, and both of its routes end in openURLsWithApplication().
// "Tags" reads the selection twice, once for the ticks and again when an entry is chosen; the tags
// are then written on a worker, and tagWriteDidFinish() reloads the pane and reports. Entries and
// callbacks can outlive the pane, so they reach it through a QPointer or a lifetime guard.
void PLMFilePaneViewController::fillContextSubmenu(PLMContextSubmenuRole role, QMenu *menu)
{
    switch (role) {
    case PLMContextSubmenuRole::OpenWith:
        fillOpenWithSubmenu(menu);
        break;
    case PLMContextSubmenuRole::Tags:
        fillTagsSubmenu(menu);
        break;
    case PLMContextSubmenuRole::None:
        break;
    }
}

// The first selected URL decides for all: with notes.txt and photo.png selected in that order, the
// menu lists applications for notes.txt, yet the chosen one gets both files. An empty result tells
// the caller to leave the menu empty, as for a remote first URL.
QString PLMFilePaneViewController::openWithContentType() const
{
    const QList<QUrl> urls = selectedURLs();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return {};
    }
    return PLMOpenWithContentTypeForFileName(urls.first().fileName());
}

void PLMFilePaneViewController::fillOpenWithSubmenu(QMenu *menu)
{
    // The menu may be filled more than once; without this the entries would pile up.
    menu->clear();
    const QString type = openWithContentType();
    if (type.isEmpty()) {
        return; // only local files have desktop associations
    }
    // The files are those selected now, whenever the entry is chosen.
    const QList<QUrl> urls = selectedURLs();
    QPointer<PLMFilePaneViewController> pane(this);
    PLMFillOpenWithMenu(
        menu, PLMOpenWithCatalog::shared(), type,
        [pane, urls](const QString &application) {
            if (pane) {
                pane->openURLsWithApplication(urls, application);
            }
        },
        [pane, urls] {
            if (pane) {
                pane->openURLsWithOtherApplication(urls);
            }
        });
}

// Passes on the local files and silently leaves out the rest: of three URLs with one remote, two
// are opened. With no local file or no application nothing is started.
void PLMFilePaneViewController::openURLsWithApplication(const QList<QUrl> &urls, const QString &applicationPath)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    if (files.isEmpty() || applicationPath.isEmpty()) {
        return;
    }
    // The helper program launches through GIO: each file is one argument of
    // the application's command, never a shell's text.
    PLMWorkspaceOpenURLsWithApplicationAsync(files, applicationPath,
                                             m_lifetime.guard([this](const PLMOptionalError &error) {
                                                 // A successful launch leaves the status line alone.
                                                 if (error && m_view != nullptr) {
                                                     m_view->setStatusText(error->localizedDescription());
                                                 }
                                             }));
}

void PLMFilePaneViewController::openURLsWithOtherApplication(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    QPointer<PLMFilePaneViewController> pane(this);
    PLMApplicationChooser::choose(m_rootView ? m_rootView->window() : nullptr, [pane, urls](const QString &path) {
        if (pane) {
            pane->openURLsWithApplication(urls, path);
        }
    });
}

void PLMFilePaneViewController::fillTagsSubmenu(QMenu *menu)
{
    menu->clear();
    QList<QStringList> itemTags;
    for (const PLMItemRef &item : selectedItems()) {
        if (item->url.isLocalFile()) {
            // An untagged item adds an empty list rather than nothing, so the lists match the
            // local items one to one: three items with one tagged give three lists.
            itemTags.append(item->tagNames.value_or(QStringList()));
        }
    }
    QPointer<PLMFilePaneViewController> pane(this);
    auto add = [menu, pane](const QString &title, const QString &name) {
        QAction *action = menu->addAction(title);
        // The menu is the context object, so the connection ends with the menu; the pane is
        // checked separately because it may go first.
        QObject::connect(action, &QAction::triggered, menu, [pane, name] {
            if (pane) {
                pane->applyTagFromContextMenu(name);
            }
        });
        return action;
    };
    add(QStringLiteral("Clear Tags"), QString());
    menu->addSeparator();
    for (const QString &name : PLMTagMenuNames()) {
        QAction *action = add(name, name);
        action->setIcon(PLMTagIconForName(name));
        // A tick says that choosing the tag takes it away again.
        action->setCheckable(true);
        // The same function makes the decision when the entry is chosen, so tick and effect agree
        // as long as the selection and its tags stay the same.
        action->setChecked(PLMTagChangeForChoice(name, itemTags).kind == PLMTagChange::Kind::Remove);
    }
}

// The paths and tag lists are collected in one loop, so both cover the same local items of the
// selection at the moment of choosing.
void PLMFilePaneViewController::applyTagFromContextMenu(const QString &name)
{
    QStringList paths;
    QList<QStringList> itemTags;
    for (const PLMItemRef &item : selectedItems()) {
        if (item->url.isLocalFile()) {
            paths.append(item->url.toLocalFile());
            itemTags.append(item->tagNames.value_or(QStringList()));
        }
    }
    if (paths.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Decided once for the whole selection, before the worker starts: progress text, writing and
    // result text all describe the same change.
    const PLMTagChange change = PLMTagChangeForChoice(name, itemTags);
    if (m_view != nullptr) {
        m_view->setStatusText(PLMTagProgressText(change));
    }
    auto finish
        = m_lifetime.guard([this, change](const PLMTagWriteReport &report) { tagWriteDidFinish(change, report); });
    // The worker gets copies of the paths and the change and touches no pane state; the report
    // travels back to the main thread before finish runs.
    PLMDispatch::globalQueue()->async([paths, change, finish = std::move(finish)]() mutable {
        PLMTagWriteReport report = PLMApplyTagChangeToPaths(paths, change);
        PLMDispatch::async([finish = std::move(finish), report = std::move(report)]() mutable { finish(report); });
    });
}

void PLMFilePaneViewController::tagWriteDidFinish(const PLMTagChange &change, const PLMTagWriteReport &report)
{
    if (!report.failures.isEmpty() && m_view != nullptr) {
        m_view->beginSheet(PLMTagFailureSheet(report), [](const PLMPaneSheetResponse &) {});
    }
    // Done after failures too, since some of the files may have been changed.
    reload();
    if (m_view != nullptr) {
        // Set last, so that a status text written by reload() before it returns gives way to the
        // result.
        m_view->setStatusText(PLMTagResultText(change, report.succeeded));
    }
}
