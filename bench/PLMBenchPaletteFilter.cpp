// SPDX-License-Identifier: GPL-3.0-or-later
// palette-filter N [--query Q] [--texts FILE]: a command palette (offscreen)
// over N fixture items; the query is typed one character at a time, each
// keystroke refiltering and repainting the list as typing does. Prints the
// slowest keystroke; "seconds" is the sum of the keystrokes. --texts writes
// the items' joined texts (title, detail, category), one a line, for the
// grep anchor.
#include "bench/PLMBench.h"

#include "features/palette/PLMCommandPaletteWindow.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>

#include <chrono>
#include <random>

namespace {

// Builds a repeatable set of palette items, then feeds a palette a growing prefix of the query and
// times each step until the list has been repainted. The items come from a fixed seed and the
// running index, and are written out as text, if asked, before the palette takes them over.
// Building the items, writing them and the palette's first events all stay outside the measured
// time.
QList<PLMCommandPaletteItem> fixtureItems(qsizetype count)
{
    static const char *const words[]
        = {"Copy", "Move",    "Rename",   "Batch",  "R\u00e9sum\u00e9", "Caf\u00e9", "Folder", "Pane",     "Archive",
           "Hash", "Compare", "Terminal", "Toggle", "Select",           "Preview",   "Shelf",  "Template", "Window"};
    static const char *const categories[] = {"Files", "Navigation", "Selection", "View", "Tools", "Quick Actions"};
    std::mt19937_64 random(1);
    QList<PLMCommandPaletteItem> items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        PLMCommandPaletteItem item;
        item.identifier = QStringLiteral("command.%1").arg(i);
        // The two-argument arg() fills %1 and %2 in one go, and the next one fills %3 with the
        // index, which keeps titles distinct even when the words repeat.
        item.title = QStringLiteral("%1 %2 %3")
                         .arg(QString::fromUtf8(words[random() % std::size(words)]),
                              QString::fromUtf8(words[random() % std::size(words)]))
                         .arg(i);
        // Every third item shows a shortcut, its letter wrapping after Z: item 27 has 27 % 26 = 1,
        // so "Ctrl+Alt+B".
        item.detail = i % 3 == 0 ? QStringLiteral("Ctrl+Alt+%1").arg(QChar(u'A' + int(i % 26)))
                                 : QStringLiteral("Pelmar command");
        item.category = QString::fromUtf8(categories[random() % std::size(categories)]);
        item.symbol = QStringLiteral("command");
        items.append(std::move(item));
    }
    return items;
}

} // namespace

int PLMBenchPaletteFilter(const QStringList &arguments)
{
    bool ok = false;
    // With no argument ok stays false, so a missing count ends in the usage message, while an
    // explicit 0 is accepted.
    const qsizetype count = arguments.isEmpty() ? 0 : arguments.first().toLongLong(&ok);
    if (!ok || count < 0) {
        return PLMBenchUsageError(QStringLiteral("usage: palette-filter N [--query Q] [--texts FILE]"));
    }
    const QString query
        = PLMBenchOptionValue(arguments, QStringLiteral("--query")).value_or(QStringLiteral("cafe ren 7"));
    QList<PLMCommandPaletteItem> items = fixtureItems(count);
    if (const auto file = PLMBenchOptionValue(arguments, QStringLiteral("--texts"))) {
        QFile out(*file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return PLMBenchUsageError(QStringLiteral("cannot write %1").arg(*file));
        }
        // This has to happen before the palette is made, because the items are moved into it.
        for (const PLMCommandPaletteItem &item : std::as_const(items)) {
            out.write(QStringLiteral("%1 %2 %3\n").arg(item.title, item.detail, item.category).toUtf8());
        }
    }
    PLMCommandPaletteWindow palette(std::move(items));
    palette.focusSearch();
    // Handles the events already pending from the start, which would otherwise be charged to the
    // first keystroke.
    QApplication::processEvents();

    using Clock = std::chrono::steady_clock;
    Clock::duration total{};
    Clock::duration slowest{};
    // Starts at one character: "cafe" is typed as "c", "ca", "caf", "cafe". An empty query times
    // nothing.
    for (qsizetype typed = 1; typed <= query.size(); ++typed) {
        const Clock::time_point start = Clock::now();
        palette.searchField()->setText(query.left(typed));
        // repaint() paints at once, where update() would only queue a paint and might merge it
        // with a later one.
        palette.list()->viewport()->repaint();
        // Work the keystroke has queued belongs to its cost, so it runs before the clock is read.
        QApplication::processEvents();
        const Clock::duration spent = Clock::now() - start;
        total += spent;
        slowest = std::max(slowest, spent);
    }
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    PLMBenchPrint(QStringLiteral("items: %1, keystrokes: %2, shown at the end: %3")
                      .arg(count)
                      .arg(query.size())
                      .arg(palette.shownItems().size()));
    // The divisor is at least 1, so an empty query prints 0.000 instead of dividing by zero.
    PLMBenchPrint(QStringLiteral("per keystroke: %1 ms")
                      .arg(ms(total) / double(std::max<qsizetype>(1, query.size())), 0, 'f', 3));
    PLMBenchPrint(QStringLiteral("slowest keystroke: %1 ms").arg(ms(slowest), 0, 'f', 3));
    PLMBenchPrintSeconds(total);
    return 0;
}
