// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/submenus/PLMPaneSubmenus.h"

#include "core/PLMWorkspaceOpening.h"
#include "pane/PLMFilePaneViewTypes.h"
#include "pane/contextmenu/PLMPaneContextMenu.h"
#include "pane/submenus/PLMApplicationChooser.h"
#include "pane/submenus/PLMOpenWithMenu.h"
#include "pane/submenus/PLMTagEditing.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>

// Fills the "Open With" and "Tags" submenus from the current selection and carries out what is
// chosen in them. Opening keeps the URLs captured when the menu was filled, through the
// application chooser if "Other..." was picked, and ends in openURLsWithApplication(). Tagging
// instead reads the selection again in applyTag(), decides on one change for all items, writes it
// on a worker queue and reports back on the main queue through signals.
PLMPaneSubmenus::PLMPaneSubmenus(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
}

PLMPaneSubmenus::~PLMPaneSubmenus() = default;

QList<QUrl> PLMPaneSubmenus::selectedURLs() const
{
    QList<QUrl> urls;
    for (const PLMItemRef &item : m_sources.selectedItems()) {
        urls.append(item->url);
    }
    return urls;
}

void PLMPaneSubmenus::fill(PLMContextSubmenuRole role, QMenu *menu)
{
    switch (role) {
    case PLMContextSubmenuRole::OpenWith:
        fillOpenWith(menu);
        break;
    case PLMContextSubmenuRole::Tags:
        fillTags(menu);
        break;
    case PLMContextSubmenuRole::None:
        break;
    }
}

QString PLMPaneSubmenus::openWithContentType() const
{
    // The first item alone decides: a remote first item gives no type even when local files follow
    // it.
    const QList<QUrl> urls = selectedURLs();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return {};
    }
    return PLMOpenWithContentTypeForFileName(urls.first().fileName());
}

void PLMPaneSubmenus::fillOpenWith(QMenu *menu)
{
    menu->clear();
    const QString type = openWithContentType();
    if (type.isEmpty()) {
        return; // only local files have desktop associations
    }
    // The files are those selected now, whenever the entry is chosen.
    const QList<QUrl> urls = selectedURLs();
    // The menu's callbacks can run after this object is gone, so they hold it weakly and do
    // nothing then.
    QPointer<PLMPaneSubmenus> self(this);
    PLMFillOpenWithMenu(
        menu, PLMOpenWithCatalog::shared(), type,
        [self, urls](const QString &application) {
            if (self) {
                self->openURLsWithApplication(urls, application);
            }
        },
        [self, urls] {
            if (self) {
                self->openURLsWithOtherApplication(urls);
            }
        });
}

void PLMPaneSubmenus::openURLsWithApplication(const QList<QUrl> &urls, const QString &applicationPath)
{
    // The menu's type came from the first item only, so remote URLs can still be among the rest.
    // Of two local files and one remote URL, the two local ones are opened.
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
                                                 // Only a failure is reported; a successful launch
                                                 // leaves the status line as it is.
                                                 if (error) {
                                                     Q_EMIT statusMessage(error->localizedDescription());
                                                 }
                                             }));
}

void PLMPaneSubmenus::openURLsWithOtherApplication(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    // The chooser isn't modal, so this object may be destroyed before the user confirms.
    QPointer<PLMPaneSubmenus> self(this);
    PLMApplicationChooser::choose(m_sources.dialogParent(), [self, urls](const QString &path) {
        if (self) {
            self->openURLsWithApplication(urls, path);
        }
    });
}

void PLMPaneSubmenus::fillTags(QMenu *menu)
{
    menu->clear();
    QList<QStringList> itemTags;
    for (const PLMItemRef &item : m_sources.selectedItems()) {
        if (item->url.isLocalFile()) {
            // An item without known tags counts as untagged, so it keeps every tag from being
            // ticked.
            itemTags.append(item->tagNames().value_or(QStringList()));
        }
    }
    auto add = [this, menu](const QString &title, const QString &name) {
        QAction *action = menu->addAction(title);
        // Only the name is captured: the tag goes to the items selected when the entry is chosen.
        // With this object as the receiver, the connection ends with it.
        connect(action, &QAction::triggered, this, [this, name] { applyTag(name); });
        return action;
    };
    // The empty name is what PLMTagChangeForChoice() takes as a request to clear.
    add(QStringLiteral("Clear Tags"), QString());
    menu->addSeparator();
    for (const QString &name : PLMTagMenuNames()) {
        QAction *action = add(name, name);
        action->setIcon(PLMTagIconForName(name));
        // A tick says that choosing the tag takes it away again.
        action->setCheckable(true);
        // Uses the same decision as applyTag(), so tick and effect agree for an unchanged
        // selection. With items tagged {Red} and {Red, Blue}, Red is ticked and Blue is not.
        action->setChecked(PLMTagChangeForChoice(name, itemTags).kind == PLMTagChange::Kind::Remove);
    }
}

void PLMPaneSubmenus::applyTag(const QString &name)
{
    QList<QByteArray> paths;
    QList<QStringList> itemTags;
    for (const PLMItemRef &item : m_sources.selectedItems()) {
        if (item->url.isLocalFile()) {
            paths.append(PLMCleanLocalPathBytes(item->url));
            itemTags.append(item->tagNames().value_or(QStringList()));
        }
    }
    if (paths.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Decided once from the listed tags, so a mixed selection moves one way: if one of two items
    // has Red, both end up with it instead of swapping.
    const PLMTagChange change = PLMTagChangeForChoice(name, itemTags);
    Q_EMIT statusMessage(PLMTagProgressText(change));
    // Runs on the main queue after the last path. A failure alert goes out first, then
    // tagsWritten(), then the result line, which is sent even when nothing succeeded.
    auto finish = m_lifetime.guard([this, change](const PLMTagWriteReport &report) {
        if (!report.failures.isEmpty()) {
            Q_EMIT sheetRequested(PLMTagFailureSheet(report));
        }
        Q_EMIT tagsWritten();
        Q_EMIT statusMessage(PLMTagResultText(change, report.succeeded));
    });
    // Tag writes touch the disk: a queue of their own, not the global one.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.tag-writes"))
        ->async([paths, change, finish = std::move(finish)]() mutable {
            // The worker uses its own copies of the paths and the change and does not touch this
            // object; the report goes back through `finish`.
            PLMTagWriteReport report = PLMApplyTagChangeToPaths(paths, change);
            PLMDispatch::async([finish = std::move(finish), report = std::move(report)]() mutable { finish(report); });
        });
}
