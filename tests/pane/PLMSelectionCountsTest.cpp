// SPDX-License-Identifier: GPL-3.0-or-later
// The counts the selection keeps for the window's command state stay those
// of a walk over the selected rows through every change of the selection or
// of the rows: selection commands, random ranges, filter passes, sorts,
// grouping, reloads and listings that replace the rows; in local folders
// (rows prepared on the GUI thread and by the listing's worker), the Trash
// and flattened listings.
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/selection/PLMSelectionFacts.h"
#include "platform/PLMFolderEntryURLs.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>

namespace {

// Names that give every fact: images, part files, folders (one named like
// an image), others; `count` rows in all after "..".
QStringList mixedNames(int count)
{
    static const char *const kinds[]
        = {"shot-%1.png", "notes-%1.txt", "dir-%1/", "movie-%1.001", "pic-%1.jpg", "clip-%1.mp4", "img-%1.png/"};
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QString::fromLatin1(kinds[i % std::size(kinds)]).arg(i);
    }
    return names;
}

// ".." (when `parent` is set) then `names` under `folder`; a name ending in
// "/" is a folder. Every item has a kind, so that grouping by kind is
// available.
PLMItemList listingOf(const QUrl &folder, const QUrl &parent, const QStringList &names)
{
    PLMItemList items;
    if (!parent.isEmpty()) {
        items.append(PLMItem::itemWithName(QStringLiteral(".."), parent, PLMItemKindParent, 0, {}, {},
                                           QStringLiteral("folder")));
    }
    quint64 size = 1;
    for (QString name : names) {
        const bool isFolder = name.endsWith(u'/');
        name.chop(isFolder ? 1 : 0);
        QUrl url = folder;
        url.setPath(folder.path() + name + (isFolder ? QStringLiteral("/") : QString()));
        items.append(PLMItem::itemWithName(name, url, isFolder ? PLMItemKindFolder : PLMItemKindFile, size++ * 7 % 101,
                                           {}, {}, isFolder ? QStringLiteral("folder") : QStringLiteral("file")));
    }
    return items;
}

// The counts a walk over the selected rows gives, for the pane's location.
std::array<qsizetype, kPLMRowFactCount> walkedCounts(const PLMPane &pane)
{
    const PLMSelectionFactsContext context = PLMSelectionFactsContext::of(pane.currentURL(), pane.isFlattened());
    std::array<qsizetype, kPLMRowFactCount> counts{};
    for (qsizetype row : pane.selection().selectedRows()) {
        const std::uint8_t bits = PLMSelectionFactsOfItem(*pane.items().at(row), context);
        for (unsigned fact = 0; fact < kPLMRowFactCount; ++fact) {
            counts[fact] += (bits >> fact) & 1u;
        }
    }
    return counts;
}

void expectCountsOfAWalk(const PLMPane &pane, const std::string &step)
{
    const PLMSelectionCounts *counts = pane.selection().counts();
    ASSERT_NE(counts, nullptr) << step;
    const auto walked = walkedCounts(pane);
    for (unsigned fact = 0; fact < kPLMRowFactCount; ++fact) {
        EXPECT_EQ(counts->of(PLMRowFact(fact)), walked[fact]) << step << ", fact " << fact;
    }
}

// Waits until the rows shown are another list than `before` (a prepared
// listing, sort or filter pass landed).
void waitForNewRows(const PLMPane &pane, const PLMItemRef *before, const std::string &step)
{
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress() && pane.items().constData() != before; })) << step;
}

struct Scenario {
    const char *what;
    // Makes the harness show its first listing.
    std::function<void(PLMPaneHarness &)> show;
    // Reloads, to the same rows (false) or other ones (true).
    std::function<void(PLMPaneHarness &, bool other)> reload;
    const char *filter; // a query that hides some rows
};

void runSteps(PLMPaneHarness &harness, const Scenario &scenario)
{
    PLMPane &pane = *harness.pane;
    PLMPaneSelectionModel &selection = pane.selection();
    std::mt19937 random(61);
    const auto step = [&](const char *name) { return std::string(scenario.what) + ": " + name; };
    const auto randomRanges = [&](const char *name) {
        for (int round = 0; round < 4; ++round) {
            const qsizetype rows = pane.items().size();
            std::uniform_int_distribution<qsizetype> pick(0, rows - 1);
            PLMPaneSelection ranges = selection.set();
            qsizetype first = pick(random);
            qsizetype last = pick(random);
            if (first > last) {
                std::swap(first, last);
            }
            if (round % 2 == 0) {
                ranges.insertRange(first, last);
                selection.apply(ranges, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
            } else {
                // A view's report: a range and a few single rows, some
                // of them removed.
                QList<qsizetype> reported = selection.selectedRows();
                reported.removeIf([&](qsizetype row) { return row >= first && row <= last; });
                reported << pick(random) << pick(random);
                selection.userDidChangeSelection(reported);
            }
            expectCountsOfAWalk(pane, step(name) + " " + std::to_string(round));
        }
    };

    scenario.show(harness);
    expectCountsOfAWalk(pane, step("listed"));
    selection.selectAllItems();
    expectCountsOfAWalk(pane, step("select all"));
    randomRanges("ranges");
    selection.invertSelection();
    expectCountsOfAWalk(pane, step("invert"));
    selection.deselectAllItems();
    expectCountsOfAWalk(pane, step("deselect"));
    randomRanges("ranges after deselect");

    const PLMItemRef *rows = pane.items().constData();
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    pane.instantFilter().setQuery(QString::fromLatin1(scenario.filter));
    harness.clock.advance(std::chrono::milliseconds(100));
    waitForNewRows(pane, rows, step("filter"));
    expectCountsOfAWalk(pane, step("filter"));
    randomRanges("ranges in the filtered rows");
    selection.selectAllItems();
    rows = pane.items().constData();
    pane.instantFilter().close();
    waitForNewRows(pane, rows, step("filter closed"));
    expectCountsOfAWalk(pane, step("filter closed"));

    selection.invertSelection();
    randomRanges("ranges before the sort");
    rows = pane.items().constData();
    pane.listing().sortByKey(QStringLiteral("size"), PLMSortDirection::Descending);
    waitForNewRows(pane, rows, step("sort"));
    expectCountsOfAWalk(pane, step("sort"));
    rows = pane.items().constData();
    pane.listing().setGroupingMode(QStringLiteral("kind"));
    if (pane.listing().groupingMode() == QStringLiteral("kind")) {
        waitForNewRows(pane, rows, step("grouped"));
    }
    expectCountsOfAWalk(pane, step("grouped"));
    randomRanges("ranges in groups");

    rows = pane.items().constData();
    scenario.reload(harness, false);
    waitForNewRows(pane, rows, step("reload"));
    expectCountsOfAWalk(pane, step("reload"));
    selection.selectAllItems();
    rows = pane.items().constData();
    scenario.reload(harness, true);
    waitForNewRows(pane, rows, step("other rows"));
    expectCountsOfAWalk(pane, step("other rows"));
    selection.selectAllItems();
    expectCountsOfAWalk(pane, step("select all in the other rows"));
    randomRanges("ranges in the other rows");
}

} // namespace

TEST(PLMSelectionCounts, KeptCountsAreThoseOfAWalkAfterEveryChange)
{
    const QUrl start = QUrl::fromLocalFile(QStringLiteral("/data/start/"));
    const QUrl parent = QUrl::fromLocalFile(QStringLiteral("/data/"));
    const QUrl trash(QStringLiteral("plmtrash://root/"));
    const auto local = [&](int count) {
        return Scenario{
            count < 100 ? "local folder" : "local folder prepared by the worker",
            [=](PLMPaneHarness &harness) {
                harness.pane->reload();
                harness.local().answerLast(listingOf(start, parent, mixedNames(count)));
                ASSERT_TRUE(PLMWaitFor([&] { return harness.pane->items().size() == count + 1; }));
            },
            [=](PLMPaneHarness &harness, bool other) {
                harness.pane->reload();
                harness.local().answerLast(listingOf(start, parent, mixedNames(other ? count * 2 / 3 : count)));
            },
            "-1",
        };
    };
    const Scenario trashScenario{
        "Trash",
        [=](PLMPaneHarness &harness) {
            harness.pane->goToURL(trash);
            harness.providers.at(PLMProviderKind::Trash)->answerLast(listingOf(trash, {}, mixedNames(40)));
            ASSERT_TRUE(PLMWaitFor([&] { return harness.pane->items().size() == 40; }));
            ASSERT_TRUE(harness.pane->isTrashResource());
        },
        [=](PLMPaneHarness &harness, bool other) {
            harness.pane->reload();
            harness.providers.at(PLMProviderKind::Trash)->answerLast(listingOf(trash, {}, mixedNames(other ? 25 : 40)));
        },
        "-1",
    };
    for (const Scenario &scenario : {local(30), local(2400), trashScenario}) {
        PLMPaneHarness harness;
        runSteps(harness, scenario);
    }
}

TEST(PLMSelectionCounts, FlattenedListingsCountItemsOfTheShownFolderApart)
{
    PLMTestTree tree;
    for (int i = 0; i < 12; ++i) {
        const QString n = QString::number(i);
        tree.file("top-" + n + ".png", "p").file("a/b/deep-" + n + ".001", "1").file("a/mid-" + n + ".txt", "t");
    }
    PLMPaneHarness harness(QUrl::fromLocalFile(tree.root()));
    const Scenario flattened{
        "flattened",
        [&](PLMPaneHarness &h) {
            h.pane->listing().setFlattenHierarchy(true);
            ASSERT_TRUE(PLMWaitFor([&] { return !h.pane->isListingInProgress() && h.pane->items().size() > 30; }));
            ASSERT_TRUE(h.pane->isFlattened());
        },
        [&](PLMPaneHarness &h, bool other) {
            if (other) {
                tree.file("new.jpg", "j").file("a/new.002", "2");
            }
            h.pane->reload();
        },
        "-1",
    };
    runSteps(harness, flattened);
    // Some selected rows lie in the shown folder and some below it.
    harness.pane->selection().selectAllItems();
    const PLMSelectionCounts *counts = harness.pane->selection().counts();
    ASSERT_NE(counts, nullptr);
    EXPECT_GT(counts->of(PLMRowFact::InFolder), 0);
    EXPECT_LT(counts->of(PLMRowFact::InFolder), counts->of(PLMRowFact::Counted));
}

// An entry read from a local folder answers by its name, without making its
// URL; the answers are those of the same entry with its URL made whole.
TEST(PLMSelectionCounts, EntriesAnswerByNameAsByTheirURL)
{
    const QByteArray folder = "/data/start";
    const auto entries = std::make_shared<const PLMFolderEntryURLs>(folder);
    const char *const names[]
        = {"a.png",    "b.JPG",    "notes.txt",         "plain",           ".png",         "movie.001",
           "clip.mp4", "x.tar.gz", "dots.in.name.webp", "caf\xc3\xa9.png", "bad-\xff.png", "trailing."};
    for (const PLMSelectionFactsContext &context :
         {PLMSelectionFactsContext::of(QUrl::fromLocalFile(QString::fromUtf8(folder)), false),
          PLMSelectionFactsContext::of(QUrl::fromLocalFile(QString::fromUtf8(folder)), true)}) {
        for (const char *name : names) {
            const QByteArray bytes(name);
            PLMItem lazy;
            lazy.name = QFile::decodeName(bytes);
            lazy.url = PLMItemURL(entries, bytes);
            PLMItem whole;
            whole.name = lazy.name;
            whole.url = PLMItemURL(entries->url(bytes));
            ASSERT_TRUE(lazy.url.localPathFromName());
            EXPECT_EQ(PLMSelectionFactsOfItem(lazy, context), PLMSelectionFactsOfItem(whole, context))
                << name << (context.flattened ? ", flattened" : "");
        }
    }
}
