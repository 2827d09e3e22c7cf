// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/workspaces/PLMWorkspaceState.h"

#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/tabs/PLMTabSessions.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "platform/PLMUserDefaults.h"

#include <algorithm>

namespace {

// Turns a pane into a stored map and a stored map back into a pane. On saving, each pane is read
// into a map of its own, and the two maps are wrapped with the window's settings. Restoring takes
// two steps: a stored value is first checked and completed into a plan without touching the pane,
// then the plan is applied in a fixed order. The candidate URLs come out separately, so that the
// caller can learn which folders are gone before it asks for the plan.
qint64 integerOr(const QVariant &value, qint64 fallback)
{
    return PLMStoredNumber(value).has_value() ? value.toLongLong() : fallback;
}

constexpr double kMinimumSplit = 0.2;
constexpr double kMaximumSplit = 0.8;

} // namespace

bool PLMWorkspaceBool(const QVariant &value)
{
    // Numbers are compared as doubles, so 0.5 reads as true, where a cut to an integer would make
    // it false.
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    return PLMStoredNumber(value).has_value() && value.toDouble() != 0;
}

QVariantMap PLMWorkspaceStateForPane(PLMPane &pane)
{
    PLMPaneTabs &tabs = pane.tabs();
    // An empty key is stored as "name", the same default the plan uses for a missing key. A stored
    // empty text would pass the plan's type test and reach sortByKey() as it is.
    const QString sortKey = pane.listing().currentSortKey();
    return {{QStringLiteral("urls"), PLMStoredURLTexts(tabs.sessionURLs())},
            {QStringLiteral("selectedIndex"), qint64(tabs.sessionSelectedIndex())},
            {QStringLiteral("viewMode"), qint64(pane.viewModes().mode())},
            {QStringLiteral("flatten"), pane.isFlattened()},
            {QStringLiteral("hidden"), pane.showHidden()},
            {QStringLiteral("sortKey"), sortKey.isEmpty() ? QStringLiteral("name") : sortKey},
            {QStringLiteral("ascending"), pane.listing().currentSortAscending()},
            {QStringLiteral("tabMetadata"), tabs.sessionMetadata()}};
}

QVariantMap PLMWorkspaceStateValue(const PLMWorkspaceWindowState &state)
{
    return {{QStringLiteral("version"), qint64(1)},
            {QStringLiteral("left"), state.left},
            {QStringLiteral("right"), state.right},
            {QStringLiteral("active"), state.rightActive ? QStringLiteral("right") : QStringLiteral("left")},
            {QStringLiteral("split"), state.split},
            {QStringLiteral("sidebar"), state.sidebar},
            {QStringLiteral("preview"), state.preview}};
}

QList<QUrl> PLMWorkspaceCandidateURLs(const QVariant &paneState)
{
    QList<QUrl> urls;
    const QVariant stored = paneState.toMap().value(QStringLiteral("urls"));
    // The exact types are asked for because toMap() and toList() also convert other containers, a
    // string list for one.
    if (paneState.typeId() != QMetaType::QVariantMap || stored.typeId() != QMetaType::QVariantList) {
        return urls;
    }
    for (const QVariant &element : stored.toList()) {
        const QUrl url = PLMURLFromStoredText(element);
        if (!url.isEmpty()) {
            urls.append(url);
        }
    }
    return urls;
}

std::optional<PLMWorkspacePanePlan> PLMWorkspacePanePlanFromState(const QVariant &paneState,
                                                                  const std::function<bool(const QUrl &)> &gone,
                                                                  const QUrl &homeURL)
{
    if (paneState.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = paneState.toMap();
    PLMWorkspacePanePlan plan;
    plan.hidden = PLMWorkspaceBool(map.value(QStringLiteral("hidden")));
    for (const QUrl &url : PLMWorkspaceCandidateURLs(paneState)) {
        // `gone` is asked about local URLs only; a remote one is kept without a check.
        if (!(url.isLocalFile() && gone(url))) {
            plan.urls.append(url);
        }
    }
    // From here on the list holds at least one URL, so index 0 below is valid.
    if (plan.urls.isEmpty()) {
        plan.urls.append(homeURL);
    }
    // The index counts in the stored list: folders dropped before it are
    // not made up for.
    const qint64 index = integerOr(map.value(QStringLiteral("selectedIndex")), 0);
    // With A, B and C stored and A gone, the plan holds B and C: a stored index of 1 now selects
    // C, and 2 is out of range and becomes 0, which is B.
    plan.selectedIndex = index < 0 || index >= plan.urls.size() ? 0 : index;
    const QVariant metadata = map.value(QStringLiteral("tabMetadata"));
    if (metadata.typeId() == QMetaType::QVariantMap) {
        plan.tabMetadata = metadata.toMap();
    }
    plan.viewMode = PLMViewModeFromNumber(integerOr(map.value(QStringLiteral("viewMode")), 0));
    plan.flatten = PLMWorkspaceBool(map.value(QStringLiteral("flatten")));
    const QVariant sortKey = map.value(QStringLiteral("sortKey"));
    plan.sortKey = sortKey.typeId() == QMetaType::QString ? sortKey.toString() : QStringLiteral("name");
    plan.ascending = PLMWorkspaceBool(map.value(QStringLiteral("ascending")));
    return plan;
}

void PLMApplyWorkspacePanePlan(PLMPane &pane, const PLMWorkspacePanePlan &plan)
{
    // Before the tabs, so that their first listing already shows them.
    pane.setShowHidden(plan.hidden);
    pane.tabs().restoreTabsWithURLs(plan.urls, plan.selectedIndex);
    pane.tabs().restoreSessionMetadata(plan.tabMetadata);
    if (plan.viewMode) {
        pane.viewModes().setMode(*plan.viewMode);
    }
    pane.listing().setFlattenHierarchy(plan.flatten);
    pane.listing().sortByKey(plan.sortKey, plan.ascending ? PLMSortDirection::Ascending : PLMSortDirection::Descending);
}

double PLMWorkspaceSplitFraction(const QVariant &split)
{
    if (split.isValid() && !PLMStoredNumber(split).has_value()) {
        return kMinimumSplit;
    }
    return std::clamp(split.toDouble(), kMinimumSplit, kMaximumSplit);
}

bool PLMWorkspaceRightPaneActive(const QVariant &active)
{
    // The type is tested first because toString() converts other types too. The comparison is
    // case-sensitive: "Right" means the left pane.
    return active.typeId() == QMetaType::QString && active.toString() == QLatin1String("right");
}
