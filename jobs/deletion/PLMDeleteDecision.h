// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What Delete does with the active pane's selection: the question it asks
// and who removes the items once the first button answers. Pure.

// What the active pane shows.
enum class PLMDeleteLocation { Files, Trash, Processes, Applications };

enum class PLMDeleteRoute {
    Nothing,   // no selection
    Uninstall, // application entries to the Trash, after their own question
    Terminate, // SIGTERM, or SIGKILL when permanent
    Remote,
    Archive,
    Device,
    Permanent, // removed for good here, with the administrator fallback
    Engine,    // the transfer engine: Trash, or removal when the setting is off
};

struct PLMDeleteQuestion {
    QString message;
    QString informativeText;
    QStringList buttons;
};

struct PLMDeleteDecision {
    PLMDeleteRoute route = PLMDeleteRoute::Nothing;
    // Force, or a pane in the Trash: SIGKILL for processes, removal for
    // local items.
    bool permanent = false;
    // Whether the items end up removed for good (no Trash, no undo).
    bool removesForGood = false;
    PLMDeleteQuestion question; // empty for Nothing and Uninstall
};

// `moveToTrash` is the setting "general.moveToTrash" now. Remote, archive
// and device items, and local items while the setting is off, cannot come
// back from a Trash, so their question says they go for good.
PLMDeleteDecision PLMDecideDelete(const QList<QUrl> &urls, PLMDeleteLocation location, bool force, bool moveToTrash);

// A device item: the device scheme, not the device list.
bool PLMIsDeviceItemURL(const QUrl &url);
