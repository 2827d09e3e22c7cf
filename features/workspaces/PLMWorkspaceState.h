// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMViewMode.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class PLMPane;

// What a workspace keeps of one pane: "urls", "selectedIndex", "viewMode",
// "flatten", "hidden", "sortKey", "ascending", "tabMetadata".
QVariantMap PLMWorkspaceStateForPane(PLMPane &pane);

struct PLMWorkspaceWindowState {
    QVariantMap left;
    QVariantMap right;
    bool rightActive = false;
    double split = 0.5;
    bool sidebar = false;
    bool preview = false;
};
// The stored form: "version" 1, "left", "right", "active", "split",
// "sidebar", "preview".
QVariantMap PLMWorkspaceStateValue(const PLMWorkspaceWindowState &state);

// The URL texts of a stored pane state that form URLs, in order; whether each
// local one still exists is asked off the GUI thread.
QList<QUrl> PLMWorkspaceCandidateURLs(const QVariant &paneState);

// How one stored pane state is applied. A local URL whose folder is known to
// be gone is dropped (one that did not answer is kept); nothing left gives
// the home folder. Wrong types fall back: "hidden", "flatten" and
// "ascending" to false, "selectedIndex" to 0 (also when out of range, and
// not adjusted for dropped folders), "viewMode" to list (out of range: left
// unchanged), "sortKey" to "name", "tabMetadata" to empty.
struct PLMWorkspacePanePlan {
    bool hidden = false;
    QList<QUrl> urls;
    qsizetype selectedIndex = 0;
    QVariantMap tabMetadata;
    std::optional<PLMViewMode> viewMode;
    bool flatten = false;
    QString sortKey;
    bool ascending = false;
};
// Nothing for a pane state that is no map. `gone(url)` tells a local URL
// known not to exist.
std::optional<PLMWorkspacePanePlan> PLMWorkspacePanePlanFromState(const QVariant &paneState,
                                                                  const std::function<bool(const QUrl &)> &gone,
                                                                  const QUrl &homeURL);
void PLMApplyWorkspacePanePlan(PLMPane &pane, const PLMWorkspacePanePlan &plan);

// "split" clamped to [0.2, 0.8]; absent or no number reads as 0.2.
double PLMWorkspaceSplitFraction(const QVariant &split);
// Only the exact text "right" makes the right pane active.
bool PLMWorkspaceRightPaneActive(const QVariant &active);
// A boolean reading: booleans and numbers; anything else is false.
bool PLMWorkspaceBool(const QVariant &value);
