// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/filter/PLMInstantFilterMatcher.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMListingPreparation.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestWait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Tests the instant filter at two levels. The matcher tests pass a list of items, a query and a
// mode straight in and compare the names that remain, along with any pattern error. The pane tests
// go through FilterHarness, which types into a pane's filter, moves a manual clock past the typing
// delay and waits for the filtering pass to reach the view. The filter's generation number tells
// whether a pass was started, and the number of view reloads tells when it was applied, so time
// must be moved before either can change.
const QString kStart = QStringLiteral("/data/start");
const QString kOther = QStringLiteral("/data/other");

PLMItemRef fileAt(const QString &path)
{
    // The name is what follows the last slash, while the URL keeps the full path that flattened
    // filtering searches.
    return PLMItem::itemWithName(path.section(u'/', -1), QUrl::fromLocalFile(path), PLMItemKindFile, 1, {}, {},
                                 QStringLiteral("file"));
}

// The result keeps the order of the input, so callers can compare whole lists. A null error
// pointer means the caller does not want the message.
QStringList keptNames(const PLMItemList &items, const QString &query, PLMInstantFilterMode mode, bool flattened = false,
                      QString *error = nullptr)
{
    return PLMNamesOf(PLMInstantFilteredItemsFromItems(items, query, mode, flattened, error));
}

constexpr PLMInstantFilterMode kContains = PLMInstantFilterMode::Contains;
constexpr PLMInstantFilterMode kWildcard = PLMInstantFilterMode::Wildcard;
constexpr PLMInstantFilterMode kRegex = PLMInstantFilterMode::RegularExpression;

} // namespace

// Each expected list starts with "..", which stays although it matches none of the queries.
// Wildcards must fit the whole name: "a?c" keeps "abc" but not "abcd" or "xabc", and not "ac",
// since the question mark needs exactly one character. Regular expressions may match anywhere
// unless anchored. Accents are folded on both sides, so "cafe" finds both the composed and the
// combining form.
TEST(PLMInstantFilterMatcher, FilterCases)
{
    const struct {
        const char *name;
        QString query;
        PLMInstantFilterMode mode;
        QStringList names;
        QStringList kept;
    } cases[] = {
        {"spaces only keep every row", QStringLiteral("  \t "), kContains, {"a", "b"}, {"..", "a", "b"}},
        {"several words in any order",
         QStringLiteral("foo  bar"),
         kContains,
         {"Bar-Foo.txt", "foo.txt", "bar"},
         {"..", "Bar-Foo.txt"}},
        {"accents folded both ways",
         QStringLiteral("cafe"),
         kContains,
         {QStringLiteral("Caf\u00e9"), QStringLiteral("cafe\u0301s"), "coffee"},
         {"..", QStringLiteral("Caf\u00e9"), QStringLiteral("cafe\u0301s")}},
        {"an accented query matches plain names",
         QStringLiteral("CAF\u00c9"),
         kContains,
         {"cafe", "cave"},
         {"..", "cafe"}},
        {"ligatures unfold",
         QStringLiteral("office"),
         kContains,
         {QStringLiteral("O\ufb03ce")},
         {"..", QStringLiteral("O\ufb03ce")}},
        {"wildcard ignores case",
         QStringLiteral("*.TXT"),
         kWildcard,
         {"notes.txt", "notes.txt.bak", "txt"},
         {"..", "notes.txt"}},
        {"wildcard question mark is one character over the whole name",
         QStringLiteral("a?c"),
         kWildcard,
         {"abc", "abcd", "xabc", "ac"},
         {"..", "abc"}},
        {"wildcard brackets and dots are literal",
         QStringLiteral("[1].(x)"),
         kWildcard,
         {"[1].(x)", "1x"},
         {"..", "[1].(x)"}},
        {"regular expression anywhere, ignoring case",
         QStringLiteral("^a"),
         kRegex,
         {"Apple", "alpha", "banana"},
         {"..", "Apple", "alpha"}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh string for each case, so a message left by one pattern cannot be blamed on the
        // next.
        QString error;
        EXPECT_EQ(keptNames(PLMFolderListing(kStart, testCase.names), testCase.query, testCase.mode, false, &error),
                  testCase.kept);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

// The numbers are those kept in saved state, so the values 0, 1 and 2 must not be reassigned to
// other modes. An unknown number gives no value here, and the caller chooses the fallback.
TEST(PLMInstantFilterMatcher, StoredNumbersOutsideTheModesAreNoMode)
{
    const struct {
        qint64 number;
        std::optional<PLMInstantFilterMode> mode;
    } cases[] = {
        {0, kContains}, {1, kWildcard}, {2, kRegex}, {3, std::nullopt}, {7, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.number);
        EXPECT_EQ(PLMInstantFilterModeFromNumber(testCase.number), testCase.mode);
    }
}

TEST(PLMInstantFilterMatcher, BadPatternsKeepEveryRowAndSayWhy)
{
    const PLMItemList items = PLMFolderListing(kStart, {"a", "b"});
    // An unclosed class, an unclosed group and a repeat whose least count is above its greatest:
    // three ways for a pattern not to compile.
    for (const QString &pattern : {QStringLiteral("["), QStringLiteral("(a"), QStringLiteral("a{2,1}")}) {
        QString error;
        // A pattern that is not yet complete must not empty the list while it is being typed, so
        // the rows stay and only the error tells.
        EXPECT_EQ(keptNames(items, pattern, kRegex, false, &error), QStringList({"..", "a", "b"}));
        EXPECT_FALSE(error.isEmpty()) << pattern.toStdString();
    }
    // A lone bracket is an ordinary character in a wildcard.
    QString error;
    EXPECT_EQ(keptNames(PLMFolderListing(kStart, {"[", "a"}), QStringLiteral("["), kWildcard, false, &error),
              QStringList({"..", "["}));
    EXPECT_TRUE(error.isEmpty());
}

TEST(PLMInstantFilterMatcher, CatastrophicPatternGivesUpOnANameInsteadOfHanging)
{
    // The closing "!" keeps the nested repeat from ever reaching the end of the name, and a
    // backtracking matcher then tries a number of splits that about doubles with each further "a".
    const QString longName = QString(40, u'a') + u'!';
    PLMItemList items = PLMFolderListing(kStart, {longName, "aaa"});
    for (int i = 0; i < 200; ++i) {
        // 200 more such names, 30 to 39 letters long, so that a limit per name has to be small
        // enough for the whole list too.
        items.append(fileAt(kStart + u'/' + QString(30 + i % 10, u'a') + u'!'));
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    const QStringList kept = keptNames(items, QStringLiteral("(a+)+$"), kRegex, false, &error);
    // Giving up on a name is not a fault in the pattern, so no error may be reported.
    EXPECT_TRUE(error.isEmpty());
    // The names that hit the limit are dropped; the plain match stays.
    EXPECT_EQ(kept, QStringList({"..", "aaa"}));
    // With 201 hopeless names, 5 seconds leave about 25 milliseconds for each.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(PLMInstantFilterMatcher, FlattenedTextHoldsThePath)
{
    PLMItemList items = PLMFolderListing(kStart, {});
    items.append(fileAt(QStringLiteral("/home/u/Documents/x.txt")));
    items.append(fileAt(QStringLiteral("/home/u/Documents/deep/y.md")));
    items.append(fileAt(QStringLiteral("/home/u/Other/documents-not.txt")));
    items.append(fileAt(QStringLiteral("/home/u/Other/z.txt")));
    // With flattening on, the folder part counts: "x.txt" and "y.md" are kept for the "Documents"
    // in their paths, and "documents-not.txt" for its own name.
    EXPECT_EQ(keptNames(items, QStringLiteral("Documents"), kContains, true),
              QStringList({"..", "x.txt", "y.md", "documents-not.txt"}));
    // Without flattening only the name is searched, so the two files inside Documents drop out.
    EXPECT_EQ(keptNames(items, QStringLiteral("Documents"), kContains, false),
              QStringList({"..", "documents-not.txt"}));
    EXPECT_EQ(keptNames(items, QStringLiteral("/Other/"), kRegex, true),
              QStringList({"..", "documents-not.txt", "z.txt"}));
    // The name comes first, then a space and the full path. Index 1 is the first file, after "..".
    EXPECT_EQ(PLMInstantFilterText(*items.at(1), true), QStringLiteral("x.txt /home/u/Documents/x.txt"));
}

TEST(PLMInstantFilterMatcher, PassesStopWhenSupersededAndReuseTheListingsFolds)
{
    PLMItemList items = PLMFolderListing(kStart, {});
    for (int i = 0; i < 10000; ++i) {
        items.append(fileAt(kStart + QStringLiteral("/n%1").arg(i)));
    }
    const PLMInstantFilterMatcher matcher(QStringLiteral("n1"), kContains);
    int asked = 0;
    // The callback says go on at the first call and stop at the second. A stopped pass returns no
    // value, so it cannot be mistaken for a pass that matched nothing.
    EXPECT_FALSE(matcher.filter(items, false, nullptr, [&asked] { return ++asked > 1; }).has_value());
    EXPECT_EQ(asked, 2); // once at the start, once after the first few thousand names

    // The folds a listing's filter step recorded become the corpus of that
    // listing, and only of it.
    PLMInstantFilterFoldRecorder recorder(false);
    // Each item is recorded in listing order, since the corpus is later used for that same
    // listing.
    for (const PLMItemRef &item : items) {
        recorder.recordAndMatch(*item, matcher);
    }
    EXPECT_EQ(recorder.corpusFor(PLMFolderListing(kStart, {"x"}), false), nullptr);
    const auto corpus = recorder.corpusFor(items, false);
    ASSERT_NE(corpus, nullptr);
    // Asking again gives the same object, so the folds are not built a second time.
    EXPECT_EQ(recorder.corpusFor(items, false), corpus);
    // Folds of names alone cannot serve a flattened search, which needs the paths as well.
    EXPECT_EQ(recorder.corpusFor(items, true), nullptr);
    // No stop callback this time, so the pass runs to the end and must give a value.
    const auto kept = matcher.filter(items, false, corpus.get());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 1 + 1111); // "..", n1, n10…n19, n100…n199, n1000…n1999
}

namespace {

struct FilterHarness : PLMPaneHarness {
    FilterHarness()
    {
        // The reload makes the request that the next line answers; five files and ".." give the
        // six rows the tests count.
        pane->reload();
        local().answerLast(PLMFolderListing(kStart, {"alpha", "beta", "gamma", "delta", "Bar-Foo.txt"}));
    }
    void type(const QString &text)
    {
        pane->instantFilter().setQuery(text);
        // 20 milliseconds is less than the typing delay, so a further keystroke still finds the
        // pass waiting.
        clock.advance(std::chrono::milliseconds(20));
    }
    // Lets the debounce fire and waits for the pass to come back.
    void settle()
    {
        const quint64 before = pane->instantFilter().generation();
        // An empty query's pass applies at once, a real one later.
        const int reloads = view.reloads;
        // Added to the 20 milliseconds of the last keystroke, this is enough for a waiting pass to
        // start.
        clock.advance(std::chrono::milliseconds(60));
        const quint64 started = pane->instantFilter().generation();
        // An unchanged generation means no pass was started, and waiting for a reload would only
        // time out.
        if (started != before) {
            // A failed assertion here leaves this helper only; the test that called it goes on.
            ASSERT_TRUE(PLMWaitFor([&] { return view.reloads > reloads; }));
        }
    }
    const QString &count() const { return pane->instantFilter().countText(); }
};

} // namespace

TEST(PLMInstantFilterPane, FiveQuickKeystrokesGiveOnePass)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Field);
    const quint64 before = pane.instantFilter().generation();
    for (const char *text : {"a", "al", "alp", "alph", "alpha"}) {
        harness.type(QString::fromLatin1(text));
    }
    // Five keystrokes make 100 milliseconds in all, longer than the delay that settle waits out,
    // so each keystroke must have started the delay again.
    EXPECT_EQ(pane.instantFilter().generation(), before);
    harness.settle();
    EXPECT_EQ(pane.instantFilter().generation(), before + 1);
    EXPECT_EQ(PLMNamesOf(pane.items()), QStringList({"..", "alpha"}));
    // The count leaves ".." out on both sides: one match among five files, though two rows are
    // shown.
    EXPECT_EQ(harness.count(), QStringLiteral("1 / 5"));
}

TEST(PLMInstantFilterPane, CountSpacesAndInvalidPattern)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    EXPECT_EQ(harness.count(), QStringLiteral("5 items"));
    harness.type(QStringLiteral("   "));
    harness.settle();
    // Blanks are a query for the count, which takes its "kept / all" form, even though they filter
    // nothing away.
    EXPECT_EQ(harness.count(), QStringLiteral("5 / 5"));

    pane.instantFilter().setMode(kRegex);
    harness.type(QStringLiteral("("));
    harness.settle();
    EXPECT_TRUE(pane.instantFilter().isPatternInvalid());
    EXPECT_EQ(harness.count(), QStringLiteral("Invalid pattern"));
    EXPECT_FALSE(pane.instantFilter().countToolTip().isEmpty());
    // All five files and ".." stay on show behind the invalid pattern.
    EXPECT_EQ(pane.items().size(), 6);

    harness.type(QStringLiteral("^[ab]"));
    harness.settle();
    EXPECT_FALSE(pane.instantFilter().isPatternInvalid());
    // "Bar-Foo.txt" matches because case is ignored, and it stands between "alpha" and "beta"
    // because the pane sorts by name without regard to case.
    EXPECT_EQ(PLMNamesOf(pane.items()), QStringList({"..", "alpha", "Bar-Foo.txt", "beta"}));
    EXPECT_EQ(harness.count(), QStringLiteral("3 / 5"));
    // The explanation of the old error has to go as soon as a pattern compiles again.
    EXPECT_TRUE(pane.instantFilter().countToolTip().isEmpty());
}

// A large listing is filtered on a worker with the query of the moment it
// came; a query changed before it lands must still hold once it is shown.
TEST(PLMInstantFilterPane, AQueryChangedWhileALargeListingIsPreparedHolds)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    harness.type(QStringLiteral("zzz"));
    harness.settle();
    // Starts from a filter that hides every file, so rows left over from the wrong query would be
    // easy to tell from the right result.
    ASSERT_EQ(PLMNamesOf(pane.items()), QStringList({".."}));

    QStringList names;
    // Goes past the threshold, so the listing is prepared on a worker and there is time to change
    // the query before it lands.
    for (qsizetype index = 0; index < kPLMPrepareOffMainThreadThreshold + 500; ++index) {
        names.append(QStringLiteral("n%1").arg(index));
    }
    pane.reload();
    harness.local().answerLast(PLMFolderListing(kStart, names));
    // Cleared while the listing, filtered with "zzz", is still prepared.
    harness.type(QString());
    harness.settle();
    // Two waits for two stages: this one sees the full listing arrive, the next sees the shown
    // rows catch up with the cleared query. Had the old query held, only ".." would be shown.
    ASSERT_TRUE(PLMWaitFor([&] { return pane.listing().allItems().size() == names.size() + 1; }));
    EXPECT_TRUE(PLMWaitFor([&] { return pane.items().size() == names.size() + 1; }));
    EXPECT_EQ(harness.count(), QStringLiteral("%1 items").arg(names.size()));
}

TEST(PLMInstantFilterPane, APassThatEndsAfterCloseChangesNothing)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Field);
    harness.type(QStringLiteral("beta"));
    harness.clock.advance(std::chrono::milliseconds(60)); // the pass starts
    pane.instantFilter().close();
    // Let anything queued run.
    int turns = 0;
    // The wait is used just to turn the event loop, up to 20 times or half a second, so a late
    // result has its chance to arrive. Its own outcome does not matter.
    PLMWaitFor([&] { return ++turns > 20; }, std::chrono::milliseconds(500));
    // All six rows are back: closing lifts the filter, and the late result for "beta" must not put
    // it back.
    EXPECT_EQ(pane.items().size(), 6);
    EXPECT_FALSE(pane.instantFilter().isVisible());
    EXPECT_TRUE(pane.instantFilter().query().isEmpty());
}

TEST(PLMInstantFilterPane, ListingsAreFilteredAsTheyArrive)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    harness.type(QStringLiteral("a"));
    harness.settle();
    pane.reload();
    harness.local().answerLast(PLMFolderListing(kStart, {"alpha", "beta", "omega", "zzz"}));
    // No clock is moved between the answer and this check, so the rows must come filtered with the
    // listing and not from a later pass.
    EXPECT_EQ(PLMNamesOf(pane.items()), QStringList({"..", "alpha", "beta", "omega"}));
    EXPECT_EQ(harness.count(), QStringLiteral("3 / 4"));
    // The next keystroke reuses the folds that listing computed.
    harness.type(QStringLiteral("ome"));
    harness.settle();
    EXPECT_EQ(PLMNamesOf(pane.items()), QStringList({"..", "omega"}));
}

TEST(PLMInstantFilterPane, StatePerLocationAndPerTab)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    pane.instantFilter().setMode(kWildcard);
    harness.type(QStringLiteral("*a"));
    harness.settle();

    pane.goToURL(QUrl::fromLocalFile(kOther));
    harness.local().answerLast(PLMFolderListing(kOther, {"x"}));
    // A folder never filtered takes the tab's state…
    EXPECT_EQ(pane.instantFilter().query(), QStringLiteral("*a"));
    // Closed for this folder only; the state kept for the first folder must stay as it was, which
    // the return below proves.
    pane.instantFilter().close();
    EXPECT_EQ(pane.tabs().filterStateOfTab(0).value_or(QVariantMap()).value("visible").toBool(), false);

    // …and coming back restores the filter the folder had.
    pane.goToURL(QUrl::fromLocalFile(kStart));
    harness.local().answerLast(PLMFolderListing(kStart, {"alpha", "beta", "gamma", "delta", "Bar-Foo.txt"}));
    EXPECT_TRUE(pane.instantFilter().isVisible());
    EXPECT_EQ(pane.instantFilter().query(), QStringLiteral("*a"));
    EXPECT_EQ(pane.instantFilter().mode(), kWildcard);
    // Four names end in "a". They come out in name order, so "delta" stands before "gamma"
    // although the listing gave them the other way round.
    EXPECT_EQ(PLMNamesOf(pane.items()), QStringList({"..", "alpha", "beta", "delta", "gamma"}));

    // The keys and value types matter, since saved state is read back by them; the mode is stored
    // as its number.
    const QVariantMap state = pane.tabs().filterStateOfTab(0).value_or(QVariantMap());
    EXPECT_EQ(state.value("query").toString(), QStringLiteral("*a"));
    EXPECT_EQ(state.value("mode").toLongLong(), qint64(kWildcard));
    EXPECT_EQ(state.value("visible").toBool(), true);
    EXPECT_EQ(state.value("subfolders").toBool(), false);
    EXPECT_EQ(state.value("baseFlatten").toBool(), false);
}

TEST(PLMInstantFilterPane, StoredModesOutOfRangeSelectContains)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    // Two numbers outside the modes and a value that is no number at all. A bad mode falls back to
    // Contains without spoiling the rest of the state, so the filter still opens.
    for (const QVariant &mode : {QVariant(7), QVariant(-1), QVariant(QStringLiteral("x"))}) {
        pane.instantFilter().applyStateDictionary({{"visible", true}, {"query", "b"}, {"mode", mode}});
        EXPECT_EQ(pane.instantFilter().mode(), kContains);
        EXPECT_TRUE(pane.instantFilter().isVisible());
    }
    // The state replaces the old one and is not merged into it: the query "b" and the visible
    // filter from the loop both go, as a number is not taken for a query and a missing "visible"
    // means hidden.
    pane.instantFilter().applyStateDictionary({{"query", 5}});
    EXPECT_TRUE(pane.instantFilter().query().isEmpty());
    EXPECT_FALSE(pane.instantFilter().isVisible());
}

TEST(PLMInstantFilterPane, SubfoldersSpringsBackWhereFlatteningIsNotPossible)
{
    FilterHarness harness;
    auto &pane = *harness.pane;
    // The process viewer cannot be flattened; local folders can.
    pane.goToURL(QUrl(QStringLiteral("plm-process:///")));
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    pane.instantFilter().setSubfolders(true);
    // The request is refused and the switch goes back to off, so the filter never claims a search
    // that the location cannot do; the status line gives the reason.
    EXPECT_FALSE(pane.instantFilter().subfolders());
    EXPECT_FALSE(pane.isFlattened());
    EXPECT_EQ(harness.view.status, QStringLiteral("Subfolder filtering is available in normal local folders."));
}
