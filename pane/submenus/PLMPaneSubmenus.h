// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
struct PLMPaneSheet;
class QWidget;
enum class PLMContextSubmenuRole;

// The context menu's "Open With" and "Tags" submenus of one pane and what
// their entries do. "Open With" lists the desktop's applications for the
// first selected local file (looked up off the GUI thread) and launches the
// chosen one; "Tags" toggles a colour tag on the selected local files,
// written off the GUI thread.
//
// It reads the pane's selection through `selectedItems` when a menu is
// filled or an entry chosen, and reports through signals: status lines, the
// alert of a write that failed on some items, and the end of a tag write
// (after which the pane lists again). Main thread only.
class PLMPaneSubmenus : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("pane/PLMFilePaneViewTypes.h")

public:
    struct Sources {
        // The selected items, in row order, without "..".
        std::function<QList<PLMItemRef>()> selectedItems;
        // The window dialogs go over; null: none.
        std::function<QWidget *()> dialogParent;
    };

    explicit PLMPaneSubmenus(Sources sources, QObject *parent = nullptr);
    ~PLMPaneSubmenus() override;

    void fill(PLMContextSubmenuRole role, QMenu *menu);
    void fillOpenWith(QMenu *menu);
    void fillTags(QMenu *menu);
    // The content type Open With lists applications for; empty when the
    // first selected item is no local file.
    QString openWithContentType() const;
    // Launches the desktop entry at `applicationPath` with the local files
    // of `urls`, each one argument; a failure goes to the status line.
    void openURLsWithApplication(const QList<QUrl> &urls, const QString &applicationPath);
    // "Other...": a chooser of every application, then as above.
    void openURLsWithOtherApplication(const QList<QUrl> &urls);
    // `name` empty: "Clear Tags". Beeps when no local file is selected.
    void applyTag(const QString &name);

Q_SIGNALS:
    void statusMessage(const QString &text);
    void sheetRequested(const PLMPaneSheet &sheet);
    // Every item of a tag write has been tried; statusMessage with the
    // result follows.
    void tagsWritten();

private:
    QList<QUrl> selectedURLs() const;

    Sources m_sources;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
