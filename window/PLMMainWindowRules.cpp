// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMainWindowRules.h"

#include "pane/location/PLMLocationIdentity.h"
#include "pane/widgets/PLMTabButton.h"
#include "platform/PLMUserDefaults.h"
#include "providers/PLMProvider.h"

#include <QRect>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Computes the window's layout numbers and texts from the arguments and fixed limits, keeping no
// state between calls. Stored sizes are forced into their ranges before use, and the divider
// functions turn the current geometry into a position or a permitted range. The text functions
// shorten names and messages through PLMGraphemeSafePrefix, which keeps a cut from splitting a
// character.
constexpr qsizetype kStatusTextLimit = 80;
// Counts the "..." but not the slash that PLMPathLabelForURL adds afterwards, so a label can reach
// 31 units.
constexpr qsizetype kPathNameLimit = 30;
const QString kEllipsis = QStringLiteral("...");

// With the sidebar's limits a stored 1000 becomes 420, a stored 50 becomes 160 and a text becomes
// the default 192.
double usedSize(const QVariant &stored, double fallback, double min, double max)
{
    return std::clamp(PLMStoredNumber(stored).value_or(fallback), min, max);
}

} // namespace

double PLMUsedPaneSplitFraction(const QVariant &stored)
{
    const double fraction = PLMStoredNumber(stored).value_or(0.5);
    // A fraction at or beyond either limit falls back to the middle, not to the nearest limit:
    // 0.96 gives 0.5, while 0.9 is kept.
    return fraction <= 0.05 || fraction >= 0.95 ? 0.5 : fraction;
}

double PLMUsedWorkspaceSidebarWidth(const QVariant &stored)
{
    return usedSize(stored, kPLMWorkspaceSidebarWidthDefault, kPLMWorkspaceSidebarWidthMin,
                    kPLMWorkspaceSidebarWidthMax);
}

double PLMUsedSidePreviewWidth(const QVariant &stored)
{
    return usedSize(stored, kPLMSidePreviewWidthDefault, kPLMSidePreviewWidthMin, kPLMSidePreviewWidthMax);
}

double PLMUsedCollectShelfHeight(const QVariant &stored)
{
    return usedSize(stored, kPLMCollectShelfHeightDefault, kPLMCollectShelfHeightMin, kPLMCollectShelfHeightMax);
}

bool PLMSidebarWidthIsRemembered(double width)
{
    return width >= kPLMWorkspaceSidebarWidthMin && width <= kPLMWorkspaceSidebarWidthMax;
}

bool PLMSidePreviewWidthIsRemembered(double width)
{
    return width >= kPLMSidePreviewWidthMin && width <= kPLMSidePreviewWidthMax;
}

bool PLMCollectShelfHeightIsRemembered(double height)
{
    return height >= kPLMCollectShelfHeightMin && height <= kPLMCollectShelfHeightMax;
}

// With 1000 points and a fraction of 0.1 the position 100 is raised to 260. With 400 points the
// margin is 200, so any fraction ends at 200.
int PLMPaneDividerPositionForFraction(double available, double fraction)
{
    if (available <= 0) {
        return 0;
    }
    const double margin = std::min(std::floor(available / 2), kPLMPaneMinimumRestoredWidth);
    double position = std::floor(available * fraction);
    position = std::max(position, margin);
    position = std::min(position, available - margin);
    return int(position);
}

PLMDividerRange PLMMainShelfDividerRange(double height, double thickness, double proposedMin, double proposedMax)
{
    // The 300 points above the shelf give way in a low window: with height 300 and thickness 1 the
    // lower limit is 300 - 84 - 1 = 215.
    return {std::min(std::max(proposedMin, kPLMShelfMinimumSpaceAbove), height - kPLMCollectShelfHeightMin - thickness),
            std::max(proposedMax, height - kPLMCollectShelfHeightMax - thickness)};
}

PLMDividerRange PLMPaneDividerRange(double width, double thickness)
{
    // Width 1000 and thickness 1 give 220 to 779. When two minimum panes do not fit, both limits
    // are 220 and the divider cannot move.
    return {kPLMPaneMinimumDragWidth, std::max(width - thickness - kPLMPaneMinimumDragWidth, kPLMPaneMinimumDragWidth)};
}

PLMDividerRange PLMWorkspaceDividerRange(int divider, double width, double thickness, const PLMPanelState &panels,
                                         double proposedMin, double proposedMax)
{
    if (divider == 0) {
        if (!panels.sidebarVisible) {
            return {proposedMin, proposedMax};
        }
        // The preview takes its width plus its own divider, or nothing while it is hidden.
        const double preview
            = panels.previewVisible ? std::max(panels.previewWidth, kPLMSidePreviewWidthMin) + thickness : 0;
        // Width 1000, thickness 1 and a preview of 320 leave 1000 - 321 - 440 - 1 = 238 as the
        // upper limit. Clamping keeps it from falling below the lower one.
        return {kPLMWorkspaceSidebarWidthMin,
                std::clamp(width - preview - kPLMPaneAreaMinimumWidth - thickness, kPLMWorkspaceSidebarWidthMin,
                           kPLMWorkspaceSidebarWidthMax)};
    }
    if (divider == 1 && panels.previewVisible) {
        const double left = panels.sidebarVisible ? panels.sidebarRightEdge + thickness + kPLMPaneAreaMinimumWidth
                                                  : kPLMPaneAreaMinimumWidth;
        // Without a sidebar, width 1400 and thickness 1 give 759 to 1179: the preview is 640 wide
        // at the lower limit and 220 at the upper.
        return {std::max(left, width - kPLMSidePreviewWidthMax - thickness),
                width - kPLMSidePreviewWidthMin - thickness};
    }
    return {proposedMin, proposedMax};
}

QRect PLMResetWindowFrame(const QRect &visibleFrame)
{
    // A visible frame of 1280 by 720 gives a window of 1200 by 640.
    const int width = std::clamp(visibleFrame.width() - 80, 920, 1320);
    const int height = std::clamp(visibleFrame.height() - 80, 560, 820);
    QRect frame(0, 0, width, height);
    frame.moveCenter(visibleFrame.center());
    return frame;
}

QString PLMGraphemeSafePrefix(const QString &text, qsizetype limit)
{
    if (text.size() <= limit) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(limit);
    // If the limit falls inside a character made of several units, the cut moves back to its
    // start, so the result may be shorter than the limit.
    if (!finder.isAtBoundary()) {
        finder.toPreviousBoundary();
    }
    // The finder reports -1 when it has no position. left() would return the whole text for that,
    // so it is raised to 0.
    return text.left(std::max<qsizetype>(finder.position(), 0));
}

QString PLMConciseStatusText(const QString &text)
{
    QString result = text;
    result.replace(u'\n', u' ').replace(u'\r', u' ');
    // One pass only halves a run, so it repeats: four blanks become two, then one.
    while (result.contains(QLatin1String("  "))) {
        result.replace(QLatin1String("  "), QLatin1String(" "));
    }
    result = result.trimmed();
    // Tested after trimming, so a text of blanks alone also reads "Ready".
    if (result.isEmpty()) {
        return QStringLiteral("Ready");
    }
    if (result.size() > kStatusTextLimit) {
        return PLMGraphemeSafePrefix(result, kStatusTextLimit - kEllipsis.size()) + kEllipsis;
    }
    return result;
}

QColor PLMStatusFlashColor(int frame, const QColor &rest)
{
    const QColor colours[] = {rest, QColor::fromRgbF(0.55f, 0.36f, 0.96f), QColor::fromRgbF(0.22f, 0.74f, 0.97f),
                              QColor::fromRgbF(0.39f, 0.40f, 0.95f), rest};
    const double stops[] = {0.0, 0.18, 0.42, 0.66, 1.0};
    constexpr int count = 5;
    // Maps frames 0 to 30 onto 0.0 to 1.0. Frame 15 gives 0.5, between the stops 0.42 and 0.66, so
    // the second and third flash colours are mixed with f = 0.33.
    const double t = double(frame) / (kPLMStatusFlashFrames - 1);
    int k = 0;
    while (k + 1 < count && stops[k + 1] < t) {
        ++k;
    }
    // Reached for frames past the last one, where no following stop is left to mix with.
    if (k + 1 >= count) {
        return rest;
    }
    const double f = stops[k] < stops[k + 1] ? (t - stops[k]) / (stops[k + 1] - stops[k]) : 1.0;
    return PLMInterpolatedColor(colours[k], colours[k + 1], f);
}

PLMPathLabel PLMPathLabelForURL(const QUrl &url, const QString &displayName)
{
    QString location;
    QString name;
    if (url.isLocalFile()) {
        location = url.toLocalFile();
        // "/data/docs/" becomes "/data/docs", so the last section is "docs" and not empty. The
        // root keeps its slash.
        if (location.size() > 1 && location.endsWith(u'/')) {
            location.chop(1);
        }
        name = location == QLatin1String("/") ? location : location.section(u'/', -1);
    } else if (PLMURLIsCodexResource(url)) {
        location = displayName;
        name = displayName;
    } else {
        location = url.toString();
        if (location.isEmpty()) {
            location = displayName;
        }
        QString path = url.path();
        while (path.size() > 1 && path.endsWith(u'/')) {
            path.chop(1);
        }
        const QString last = path == QLatin1String("/") ? path : path.section(u'/', -1);
        name = last.isEmpty() ? displayName : last;
    }
    // The root is already a slash, so it skips the step that would add another.
    if (name == QLatin1String("/")) {
        return {name, location};
    }
    if (name.size() > kPathNameLimit) {
        name = PLMGraphemeSafePrefix(name, kPathNameLimit - kEllipsis.size()) + kEllipsis;
    }
    if (!name.endsWith(u'/')) {
        name += u'/';
    }
    return {name, location};
}

QString PLMWindowTitleForURL(const QUrl &url, const QString &displayName, bool runningAsRoot)
{
    QString base = QStringLiteral("PelmarFileManager");
    if (runningAsRoot) {
        base += QLatin1String(" [Root]");
    }
    QString location = url.isLocalFile() ? url.toLocalFile() : displayName;
    // Only a local path loses its trailing slash; a display name is used as it is.
    if (url.isLocalFile() && location.size() > 1 && location.endsWith(u'/')) {
        location.chop(1);
    }
    return location.isEmpty() ? base : QStringLiteral("%1 - %2").arg(base, location);
}
