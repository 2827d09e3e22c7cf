// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>

// The main window's pure rules: which stored layout values are used, where
// dividers may go, and the texts of the status line, path label and title.
// No widgets; any thread.

// Remembered sizes: defaults and the ranges in which they are kept.
inline constexpr double kPLMWorkspaceSidebarWidthDefault = 192;
inline constexpr double kPLMWorkspaceSidebarWidthMin = 160;
inline constexpr double kPLMWorkspaceSidebarWidthMax = 420;
inline constexpr double kPLMSidePreviewWidthDefault = 320;
inline constexpr double kPLMSidePreviewWidthMin = 220;
inline constexpr double kPLMSidePreviewWidthMax = 640;
inline constexpr double kPLMCollectShelfHeightDefault = 132;
inline constexpr double kPLMCollectShelfHeightMin = 84;
inline constexpr double kPLMCollectShelfHeightMax = 320;
// Each pane keeps this much while the user drags; a restore keeps more.
inline constexpr double kPLMPaneMinimumDragWidth = 220;
inline constexpr double kPLMPaneMinimumRestoredWidth = 260;
// Room the panes keep beside the sidebar and preview while they are dragged.
inline constexpr double kPLMPaneAreaMinimumWidth = 440;
inline constexpr double kPLMPanelAreaMinimumHeight = 420;
inline constexpr double kPLMShelfMinimumSpaceAbove = 300;

// A stored value counts only when it is a number (a text or anything else is
// as if absent); out-of-range numbers are clamped.
double PLMUsedPaneSplitFraction(const QVariant &stored);
double PLMUsedWorkspaceSidebarWidth(const QVariant &stored);
double PLMUsedSidePreviewWidth(const QVariant &stored);
double PLMUsedCollectShelfHeight(const QVariant &stored);
// Whether a size the user dragged to is worth remembering.
bool PLMSidebarWidthIsRemembered(double width);
bool PLMSidePreviewWidthIsRemembered(double width);
bool PLMCollectShelfHeightIsRemembered(double height);

// Where the pane divider goes for a saved fraction in `available` points:
// neither pane narrower than 260 points (half the width when there is less
// than 520).
int PLMPaneDividerPositionForFraction(double available, double fraction);

// Divider limits while the user drags. `proposedMin` and `proposedMax` are
// the split view's own limits; the result is the range the divider may take.
struct PLMDividerRange {
    double min = 0;
    double max = 0;
    bool operator==(const PLMDividerRange &) const = default;
};
PLMDividerRange PLMMainShelfDividerRange(double height, double thickness, double proposedMin, double proposedMax);
PLMDividerRange PLMPaneDividerRange(double width, double thickness);
struct PLMPanelState {
    bool sidebarVisible = false;
    bool previewVisible = false;
    double previewWidth = 0;     // the preview's current width
    double sidebarRightEdge = 0; // the sidebar's right edge
};
PLMDividerRange PLMWorkspaceDividerRange(int divider, double width, double thickness, const PLMPanelState &panels,
                                         double proposedMin, double proposedMax);

// The default frame after a reset: the visible frame less 80 points each way,
// clamped to [920, 1320] × [560, 820], centred.
QRect PLMResetWindowFrame(const QRect &visibleFrame);

// The status line's text: "Ready" for nothing; line ends and runs of blanks
// become one blank; trimmed; more than 80 UTF-16 units are cut to at most 77
// and "..." is added. The cut never splits a character: it falls on the last
// grapheme boundary at or before the limit.
QString PLMConciseStatusText(const QString &text);
// The first `limit` UTF-16 units of `text`, or fewer, ending on a grapheme
// boundary.
QString PLMGraphemeSafePrefix(const QString &text, qsizetype limit);

// The colour frame `frame` (0 … kPLMStatusFlashFrames − 1) of a flash from
// and back to `rest` shows.
inline constexpr int kPLMStatusFlashFrames = 31;
QColor PLMStatusFlashColor(int frame, const QColor &rest);

// The path label's text and tool tip for a location; `displayName` is the
// pane's name for it.
struct PLMPathLabel {
    QString text;
    QString toolTip;
};
PLMPathLabel PLMPathLabelForURL(const QUrl &url, const QString &displayName);
// "PelmarFileManager", " [Root]" when running as root, and " - " and the
// location's path (or display name) when there is one.
QString PLMWindowTitleForURL(const QUrl &url, const QString &displayName, bool runningAsRoot);
