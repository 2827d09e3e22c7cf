// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/deletion/PLMDeleteDecision.h"

#include "providers/PLMProvider.h"

#include <algorithm>

namespace {

// Turns a selection, the kind of pane and two flags into a decision that holds the route that
// removes the items and the question to put first. The checks run in a fixed order: empty
// selection, applications, processes, then the URL schemes of the items, and the first match wins.
// The wording of the question is chosen last, from flags set on the way. The function reads its
// arguments alone and changes no state.
const QString kForeverInformative = QStringLiteral(
    "Selected items will be physically deleted immediately, not moved to Trash. They cannot be returned from Trash or "
    "undone by Pelmar.");

// One matching item is enough, so a mixed selection takes the route of its special items; an empty
// list matches nothing.
bool anyWithScheme(const QList<QUrl> &urls, const char *scheme)
{
    return std::any_of(urls.begin(), urls.end(),
                       [scheme](const QUrl &url) { return url.scheme() == QLatin1String(scheme); });
}

} // namespace

bool PLMIsDeviceItemURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMDeviceURLScheme) && url.host() != QLatin1String("devices");
}

PLMDeleteDecision PLMDecideDelete(const QList<QUrl> &urls, PLMDeleteLocation location, bool force, bool moveToTrash)
{
    PLMDeleteDecision decision;
    if (urls.isEmpty()) {
        return decision;
    }
    // Tested before `permanent` is worked out, so force changes nothing for applications, and the
    // question stays empty.
    if (location == PLMDeleteLocation::Applications) {
        decision.route = PLMDeleteRoute::Uninstall;
        return decision;
    }
    const auto count = qulonglong(urls.size());
    decision.permanent = force || location == PLMDeleteLocation::Trash;
    // Returns before `removesForGood` is set, which therefore stays false for processes even when
    // `permanent` is true.
    if (location == PLMDeleteLocation::Processes) {
        decision.route = PLMDeleteRoute::Terminate;
        decision.question = decision.permanent
            ? PLMDeleteQuestion{QStringLiteral("Force kill %1 process(es)?").arg(count),
                                QStringLiteral("Shift+F8 sends SIGKILL. Unsaved process state will be lost."),
                                {QStringLiteral("Force Kill"), QStringLiteral("Cancel")}}
            : PLMDeleteQuestion{QStringLiteral("Terminate %1 process(es)?").arg(count),
                                QStringLiteral("Delete sends SIGTERM so processes can quit gracefully."),
                                {QStringLiteral("Terminate"), QStringLiteral("Cancel")}};
        return decision;
    }

    // Force does not change these three routes: a forced delete of a connection item is still
    // Remote, with `permanent` set beside it.
    if (anyWithScheme(urls, PLMConnectionURLScheme)) {
        decision.route = PLMDeleteRoute::Remote;
    } else if (anyWithScheme(urls, PLMArchiveURLScheme)) {
        decision.route = PLMDeleteRoute::Archive;
    } else if (std::any_of(urls.begin(), urls.end(), PLMIsDeviceItemURL)) {
        decision.route = PLMDeleteRoute::Device;
    } else if (decision.permanent) {
        decision.route = PLMDeleteRoute::Permanent;
    } else {
        decision.route = PLMDeleteRoute::Engine;
    }
    // Only local items reach a Trash, and only while the setting says so.
    decision.removesForGood = decision.permanent || decision.route != PLMDeleteRoute::Engine || !moveToTrash;

    // Has to come before the next test: a Trash pane also sets `removesForGood` and would
    // otherwise get the other wording. Three local files without force and with `moveToTrash` off
    // keep the Engine route but ask "Permanently delete 3 item(s)?".
    if (location == PLMDeleteLocation::Trash) {
        decision.question = {QStringLiteral("Delete %1 item(s) forever?").arg(count),
                             kForeverInformative,
                             {QStringLiteral("Delete Forever"), QStringLiteral("Cancel")}};
    } else if (decision.removesForGood) {
        decision.question = {QStringLiteral("Permanently delete %1 item(s)?").arg(count),
                             kForeverInformative,
                             {QStringLiteral("Delete Permanently"), QStringLiteral("Cancel")}};
    } else {
        decision.question = {QStringLiteral("Move %1 item(s) to Trash?").arg(count),
                             QString(),
                             {QStringLiteral("Trash"), QStringLiteral("Cancel")}};
    }
    return decision;
}
