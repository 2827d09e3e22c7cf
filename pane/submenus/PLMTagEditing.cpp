// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/submenus/PLMTagEditing.h"

#include "pane/PLMFilePaneViewTypes.h"
#include "pane/PLMPaneCellText.h"
#include "platform/PLMFileTags.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

namespace {
// Names listed in the failure alert before "and N more".
constexpr qsizetype kListedFailures = 8;
constexpr int kTagIconSize = 14;

QString itemsText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}
} // namespace

// Each name is at once the menu title and the tag text written to files, so renaming one here
// changes what is stored. The order is the menu's order.
const QStringList &PLMTagMenuNames()
{
    static const QStringList names{QStringLiteral("Gray"),  QStringLiteral("Green"),  QStringLiteral("Purple"),
                                   QStringLiteral("Blue"),  QStringLiteral("Yellow"), QStringLiteral("Red"),
                                   QStringLiteral("Orange")};
    return names;
}

// Letter case is ignored here and in the removal below, so a file tagged "red" counts as having
// "Red" and loses it when "Red" is removed.
bool PLMTagListContains(const QStringList &tags, const QString &name)
{
    return tags.contains(name, Qt::CaseInsensitive);
}

// Adding keeps an existing spelling, and removing drops every spelling: for {"red", "Work"},
// adding "Red" changes nothing and removing it leaves {"Work"}. An unchanged list comes back
// equal, which PLMApplyTagChangeToPaths() uses to skip the write.
QStringList PLMTagsAfterChange(const QStringList &tags, const PLMTagChange &change)
{
    switch (change.kind) {
    case PLMTagChange::Kind::Clear:
        return {};
    case PLMTagChange::Kind::Add:
        if (PLMTagListContains(tags, change.name)) {
            return tags;
        }
        return tags + QStringList{change.name};
    case PLMTagChange::Kind::Remove: {
        QStringList kept;
        for (const QString &tag : tags) {
            if (tag.compare(change.name, Qt::CaseInsensitive) != 0) {
                kept.append(tag);
            }
        }
        return kept;
    }
    }
    return tags;
}

PLMTagChange PLMTagChangeForChoice(const QString &name, const QList<QStringList> &itemTags)
{
    if (name.isEmpty()) {
        return {PLMTagChange::Kind::Clear, {}};
    }
    // all_of() is true for an empty list, so without the first test a choice with no items would
    // become a removal. {Red} and {Blue} give Add for Red; {Red} and {red, Blue} give Remove.
    const bool everyItemHasIt = !itemTags.isEmpty()
        && std::all_of(itemTags.cbegin(), itemTags.cend(),
                       [&name](const QStringList &tags) { return PLMTagListContains(tags, name); });
    return {everyItemHasIt ? PLMTagChange::Kind::Remove : PLMTagChange::Kind::Add, name};
}

// Goes on after a failure, so one bad path doesn't stop the rest. Each path ends up either in
// `succeeded` or in `failures`, and the two add up to the number of paths.
PLMTagWriteReport PLMApplyTagChangeToPaths(const QList<QByteArray> &paths, const PLMTagChange &change)
{
    PLMTagWriteReport report;
    for (const QByteArray &path : paths) {
        QStringList tags;
        // Clearing needs no old tags: it skips the read, so a read error can't fail it, and writes
        // the empty list.
        if (change.kind != PLMTagChange::Kind::Clear) {
            // Read afresh: the listing may be older than the file's tags.
            PLMResult<QStringList> current = PLMReadFileTags(path);
            if (!current) {
                report.failures.append({QFile::decodeName(path), current.error()});
                continue;
            }
            tags = PLMTagsAfterChange(*current, change);
            // A file already in the wanted state counts as a success without being written.
            if (tags == *current) {
                ++report.succeeded;
                continue;
            }
        }
        if (const PLMResult<void> written = PLMWriteFileTags(path, tags); !written) {
            report.failures.append({QFile::decodeName(path), written.error()});
            continue;
        }
        ++report.succeeded;
    }
    return report;
}

QString PLMTagProgressText(const PLMTagChange &change)
{
    switch (change.kind) {
    case PLMTagChange::Kind::Clear:
        return QStringLiteral("Clearing tags…");
    case PLMTagChange::Kind::Add:
        return QStringLiteral("Applying %1 tag…").arg(change.name);
    case PLMTagChange::Kind::Remove:
        return QStringLiteral("Removing %1 tag…").arg(change.name);
    }
    return {};
}

QString PLMTagResultText(const PLMTagChange &change, qsizetype count)
{
    switch (change.kind) {
    case PLMTagChange::Kind::Clear:
        return QStringLiteral("Cleared tags from %1").arg(itemsText(count));
    case PLMTagChange::Kind::Add:
        // Gives "Tagged 1 item Red" or "Tagged 3 items Red".
        return QStringLiteral("Tagged %1 %2").arg(itemsText(count), change.name);
    case PLMTagChange::Kind::Remove:
        return QStringLiteral("Removed %1 tag from %2").arg(change.name, itemsText(count));
    }
    return {};
}

PLMPaneSheet PLMTagFailureSheet(const PLMTagWriteReport &report)
{
    PLMPaneSheet sheet;
    sheet.kind = PLMPaneSheet::Kind::Alert;
    sheet.warning = true;
    sheet.messageText
        = QStringLiteral("Pelmar could not change the tags of %1.").arg(itemsText(report.failures.size()));
    QStringList lines;
    for (qsizetype i = 0; i < report.failures.size() && i < kListedFailures; ++i) {
        const PLMTagWriteFailure &failure = report.failures.at(i);
        // Both texts go in through one arg() call, so a "%2" inside a file name is kept as text
        // and not replaced.
        lines.append(
            QStringLiteral("“%1”: %2").arg(QFileInfo(failure.path).fileName(), failure.error.localizedDescription()));
    }
    // Ten failures give eight lines and "and 2 more"; exactly eight give no extra line.
    if (report.failures.size() > kListedFailures) {
        lines.append(QStringLiteral("and %1 more").arg(report.failures.size() - kListedFailures));
    }
    sheet.informativeText = lines.join(u'\n');
    sheet.buttonTitles = {QStringLiteral("OK")};
    return sheet;
}

QIcon PLMTagIconForName(const QString &name)
{
    // 28 device pixels at ratio 2 make a 14-unit square, and the painter below works in those
    // units. The ratio must be set before the painter is opened.
    QPixmap pixmap(kTagIconSize * 2, kTagIconSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLMTagColorForName(name));
    painter.drawEllipse(QRectF(2, 2, 10, 10));
    QColor rim(Qt::white);
    rim.setAlphaF(0.55);
    painter.setPen(QPen(rim, 1.0));
    painter.setBrush(Qt::NoBrush);
    // A pen one unit wide is centred on its path, so this circle from 2.5 to 11.5 paints out to 2
    // and 12, just the edge of the filled disc.
    painter.drawEllipse(QRectF(2.5, 2.5, 9, 9));
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}
