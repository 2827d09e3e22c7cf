// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/rename/PLMBatchRenameEngine.h"

#include "platform/PLMFileReplacing.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

// Tests batch renaming in three stages: changing a single name, planning the new names of a
// selection, and applying a plan on disk. Each test builds its files in a PLMTestTree and compares
// names, statuses and contents afterwards. Plans are checked with few and with many items, as the
// engine looks up existing names differently for each. For the apply stage, a replaced renameat2
// fails at chosen calls, which shows whether every file gets back to its old name or is named in
// the error.
QUrl url(const PLMTestTree &tree, const QString &name)
{
    return QUrl::fromLocalFile(tree.path(name));
}

// Hidden entries are listed too, so a temporary name left behind by a failed rename shows up in
// the comparison. Sorting by name lets the result be compared with a plain list.
QStringList names(const PLMTestTree &tree)
{
    QStringList entries
        = QDir(tree.root()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return entries;
}

QString fileName(const QUrl &url)
{
    return QString::fromUtf8(PLMLocalFileNameBytes(url));
}

// Enough more selected files in the tree's folder that a plan reads the
// folder's names once instead of asking per item; each plan below runs
// both ways. Their extension keeps their new names apart from the others'.
void addFillers(PLMTestTree &tree, QList<QUrl> &urls)
{
    // The fillers go after the case's own files, so those keep their indexes in the plan and their
    // {n} numbers.
    constexpr int kFillers = 70;
    for (int i = 0; i < kFillers; ++i) {
        const QString name = QStringLiteral("filler-%1.bin").arg(i);
        tree.file(name, "f");
        urls.append(url(tree, name));
    }
}

} // namespace

TEST(PLMBatchRenameEngine, TransformedNames)
{
    struct Case {
        const char *what;
        QString name;
        QString find;
        QString replacement;
        bool regularExpression;
        bool caseSensitive;
        // 1 makes lower case, 2 upper case and 3 capitalized words; 0 and unknown values such as 9
        // keep the name.
        qint64 caseTransform;
        QString expected;
    };
    const Case cases[] = {
        {"no find", "Report", "", "x", false, false, 0, "Report"},
        {"plain find ignores case", "aXbxc", "x", "-", false, false, 0, "a-b-c"},
        {"plain find with case", "aXbxc", "x", "-", false, true, 0, "aXb-c"},
        {"plain find treats $ literally", "a.b", ".", "$1", false, false, 0, "a$1b"},
        {"groups", "IMG_1234", "([a-z]+)_([0-9]+)", "$2-$1", true, false, 0, "1234-IMG"},
        {"escaped dollar and backslash", "ab", "(a)", "\\$1\\\\", true, false, 0, "$1\\b"},
        {"a dollar that starts no group", "ab", "a", "$x", true, false, 0, "$xb"},
        {"every match", "a1b22c333", "[0-9]+", "#", true, false, 0, "a#b#c#"},
        {"expression with case", "Aa", "a", "x", true, true, 0, "Ax"},
        {"lower", "ÀBC Déf", "", "", false, false, 1, "àbc déf"},
        {"upper", "àbc déf", "", "", false, false, 2, "ÀBC DÉF"},
        {"capitalized words", "hELLO wORLD-again 2nd", "", "", false, false, 3, "Hello World-Again 2nd"},
        {"capitalized sharp s grows", "ßa", "", "", false, false, 3, "SSa"},
        {"unknown transform keeps", "aB", "", "", false, false, 9, "aB"},
    };
    for (const Case &c : cases) {
        PLMBatchRenameOptions options;
        options.findText = c.find;
        options.replacementText = c.replacement;
        options.regularExpression = c.regularExpression;
        options.caseSensitive = c.caseSensitive;
        options.caseTransform = c.caseTransform;
        const PLMResult<QString> result = PLMBatchRenameEngine::transformedName(c.name, options);
        // Stops the test here on an error, as the next line needs a result that holds a value.
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result.value(), c.expected) << c.what;
    }

    // An unclosed group has to come back as an error that tells the position in the expression,
    // not as an unchanged name.
    PLMBatchRenameOptions broken;
    broken.findText = QStringLiteral("(");
    broken.regularExpression = true;
    const PLMResult<QString> failed = PLMBatchRenameEngine::transformedName(QStringLiteral("a"), broken);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().localizedDescription().contains(QLatin1String("offset 1")))
        << failed.error().localizedDescription().toStdString();
}

TEST(PLMBatchRenameEngine, PlansOfTheRenameWindow)
{
    // Every file and folder of the cases gets this time, so {date} has the known value 2024-03-09.
    const QDateTime day(QDate(2024, 3, 9), QTime(12, 0));
    struct Case {
        const char *what;
        QStringList files; // "name/" is a folder; "" stands for a non-file URL
        QString pattern;
        qint64 padding;
        bool preserveExtension;
        QStringList expected; // new name or status of each item
    };
    // The numbering follows the position in the selection: in the second row the web address uses
    // up 2, so b.txt becomes b-003.txt. Padding is kept within 1 to 12 digits, so 0 gives "1" and
    // 20 gives "000000000001". In the last row 2.txt becomes 1.txt and 1.txt becomes 2.txt; both
    // targets exist, but their holders are renamed as well, so neither is in the way.
    const Case cases[] = {
        {"defaults keep the name", {"Report.PDF"}, "{name}", 2, true, {"Unchanged"}},
        {"numbers count every URL",
         {"a.txt", "", "b.txt"},
         "{name}-{n}",
         3,
         true,
         {"a-001.txt", "Local files only", "b-003.txt"}},
        {"padding at least one digit", {"a.txt"}, "{n}", 0, true, {"1.txt"}},
        {"padding at most twelve digits", {"a.txt"}, "{n}", 20, true, {"000000000001.txt"}},
        {"{ext} placed: no second extension", {"a.txt"}, "{name}.{ext}.bak", 2, true, {"a.txt.bak"}},
        {"extension dropped on request", {"a.txt"}, "{name}", 2, false, {"a"}},
        {"date token", {"a.txt"}, "{date}_{name}", 2, true, {"2024-03-09_a.txt"}},
        {"a folder keeps its dots", {"my.dir/"}, "{name}-x", 2, true, {"my.dir-x"}},
        {"a hidden file has no extension", {".profile"}, "{name}1", 2, true, {".profile1"}},
        {"tokens inside names are not expanded", {"x{n}.txt"}, "{name}", 2, true, {"Unchanged"}},
        {"unknown tokens pass", {"a.txt"}, "{N}{name}", 2, true, {"{N}a.txt"}},
        {"colon is a Linux name", {"a.txt"}, "{name}:1", 2, true, {"a:1.txt"}},
        {"leading dash and inner newline", {"a.txt"}, "-{name}\nb", 2, true, {"-a\nb.txt"}},
        {"trimmed at both ends", {"a.txt"}, "  {name} \n", 2, false, {"a"}},
        {"slash is invalid", {"a.txt"}, "x/{name}", 2, true, {"Invalid filename"}},
        {"blanks are invalid", {"a.txt"}, "   ", 2, false, {"Invalid filename"}},
        {"empty name before the extension", {"a.txt"}, " ", 2, true, {"Invalid filename"}},
        {"dot dot is invalid", {"a"}, "..", 2, true, {"Invalid filename"}},
        {"two to one name", {"a.txt", "b.txt"}, "same", 2, true, {"Duplicate result", "Duplicate result"}},
        {"a kept name joins the duplicates",
         {"a.txt", "b.txt", "same.txt"},
         "same",
         2,
         true,
         {"Duplicate result", "Duplicate result", "Duplicate result"}},
        {"an outside item is in the way", {"a.txt", "taken.txt*"}, "taken", 2, true, {"Already exists"}},
        {"a swap within the selection", {"2.txt", "1.txt"}, "{n}", 1, true, {"1.txt", "2.txt"}},
    };
    for (const bool manyItems : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(manyItems ? "many items" : "few items");
            // A new tree for each case and run, so that files of an earlier case cannot collide
            // with the names of this one.
            PLMTestTree tree;
            QList<QUrl> urls;
            for (QString file : c.files) {
                if (file.isEmpty()) {
                    urls.append(QUrl(QStringLiteral("https://example.com/x.txt")));
                    continue;
                }
                // "*" marks a file that exists but is not selected.
                const bool selected = !file.endsWith(u'*');
                // The mark has to go before the test for a folder and before the file is made, or
                // it would become part of the name.
                file.remove(u'*');
                if (file.endsWith(u'/')) {
                    file.chop(1);
                    tree.folder(file, {std::nullopt, day});
                } else {
                    tree.file(file, "x", {std::nullopt, day});
                }
                if (selected) {
                    urls.append(url(tree, file));
                }
            }
            if (manyItems) {
                addFillers(tree, urls);
            }
            PLMBatchRenameOptions options;
            options.pattern = c.pattern;
            options.sequencePadding = c.padding;
            options.preserveExtension = c.preserveExtension;
            const QList<PLMBatchRenameItem> plan = PLMBatchRenameEngine::planForURLs(urls, options);
            ASSERT_EQ(plan.size(), urls.size());
            // Only the case's own items are checked. With a pattern such as "same" the fillers
            // collide with each other, which does not matter here.
            for (qsizetype i = 0; i < c.expected.size(); ++i) {
                const PLMBatchRenameItem &item = plan.at(i);
                EXPECT_EQ(item.sourceURL, urls.at(i));
                // An expected entry is a new name or a status. Should an item that was to be
                // refused turn out ready, its new name is compared with the status text and the
                // test fails.
                if (item.status == QLatin1String(kPLMBatchRenameReady)) {
                    EXPECT_TRUE(item.valid);
                    EXPECT_EQ(fileName(item.destinationURL), c.expected.at(i));
                    // A rename changes the name only; the item has to stay in its folder.
                    EXPECT_EQ(PLMLocalParentPathBytes(item.destinationURL), PLMLocalParentPathBytes(item.sourceURL));
                } else {
                    EXPECT_EQ(item.status, c.expected.at(i));
                    // Of the statuses other than ready, unchanged alone counts as valid, so items
                    // that keep their names do not block a plan.
                    EXPECT_EQ(item.valid, item.status == QLatin1String(kPLMBatchRenameUnchanged));
                    // A name that could not be made leaves the source as the
                    // destination; colliding items keep the name they would get.
                    const bool collides = item.status == QLatin1String(kPLMBatchRenameDuplicateResult)
                        || item.status == QLatin1String(kPLMBatchRenameAlreadyExists);
                    if (!collides) {
                        EXPECT_EQ(item.destinationURL, item.sourceURL);
                    }
                }
            }
        }
    }
}

TEST(PLMBatchRenameEngine, BadExpressionsAndOddNames)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").file("b.txt", "b");
    PLMBatchRenameOptions options;
    options.findText = QStringLiteral("(");
    options.regularExpression = true;
    const QList<PLMBatchRenameItem> plan
        = PLMBatchRenameEngine::planForURLs({url(tree, "a.txt"), url(tree, "b.txt")}, options);
    // The expression belongs to the whole selection, so each item carries its error as the status.
    for (const PLMBatchRenameItem &item : plan) {
        EXPECT_FALSE(item.valid);
        EXPECT_TRUE(item.status.contains(QLatin1String("missing closing parenthesis"))) << item.status.toStdString();
    }
    // One refusal for the whole plan, made before anything is renamed; the caller gets a general
    // message instead of the expression's error.
    const PLMResult<void> refused = PLMBatchRenameEngine::applyPlan(plan);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(PLMBatchRenameErrorDomain, 1));
    EXPECT_EQ(refused.error().localizedDescription(), QStringLiteral("Resolve all rename conflicts before applying."));

    // A name that is not UTF-8 keeps its bytes through find and replace.
    const QByteArray odd = QFile::encodeName(tree.root()) + "/caf\xe9-old.txt";
    // The byte E9 followed by "-" is not valid UTF-8. The dash also ends the hex escape in the
    // literal; a hex digit in its place would be read as part of the escape.
    ASSERT_EQ(::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    PLMBatchRenameOptions replace;
    // The capitals still match "-old", as this search ignores case.
    replace.findText = QStringLiteral("-OLD");
    replace.replacementText = QStringLiteral("-new");
    const QList<PLMBatchRenameItem> oddPlan = PLMBatchRenameEngine::planForURLs({PLMFileURLFromBytes(odd)}, replace);
    ASSERT_EQ(oddPlan.size(), 1);
    EXPECT_EQ(oddPlan[0].status, QLatin1String(kPLMBatchRenameReady));
    // Compared as bytes, because decoding to a QString would replace the invalid byte and hide a
    // damaged name.
    EXPECT_EQ(PLMLocalFileNameBytes(oddPlan[0].destinationURL), QByteArray("caf\xe9-new.txt"));
    ASSERT_TRUE(PLMBatchRenameEngine::applyPlan(oddPlan));
    EXPECT_EQ(::access(QByteArray(QFile::encodeName(tree.root()) + "/caf\xe9-new.txt").constData(), F_OK), 0);
}

// Lower case turns Photo.JPG into photo.JPG, with the extension kept. That name exists but is the
// same inode, so the item is ready. Other.JPG becomes other.JPG, which is a separate file, so that
// item must be refused.
TEST(PLMBatchRenameEngine, TheSameItemUnderAnotherSpellingIsNotInTheWay)
{
    // A case-folding folder is not available everywhere; a hard link stands
    // for "another spelling of the same item" (same device and inode).
    for (const bool manyItems : {false, true}) {
        PLMTestTree tree;
        tree.file("Photo.JPG", "p").file("Other.JPG", "o");
        ASSERT_EQ(::link(QFile::encodeName(tree.path("Photo.JPG")).constData(),
                         QFile::encodeName(tree.path("photo.JPG")).constData()),
                  0);
        tree.file("other.JPG", "not the same item");
        QList<QUrl> urls{url(tree, "Photo.JPG"), url(tree, "Other.JPG")};
        if (manyItems) {
            addFillers(tree, urls);
        }
        PLMBatchRenameOptions lower;
        lower.caseTransform = 1;
        const QList<PLMBatchRenameItem> plan = PLMBatchRenameEngine::planForURLs(urls, lower);
        ASSERT_EQ(plan.size(), urls.size());
        EXPECT_TRUE(plan[0].valid) << plan[0].status.toStdString();
        EXPECT_EQ(plan[0].status, QLatin1String(kPLMBatchRenameReady));
        EXPECT_EQ(plan[1].status, QLatin1String(kPLMBatchRenameAlreadyExists));
    }
}

namespace {

// The calls to renameat2 that fail (counting from 1, at most 63); 0 for none.
std::atomic<int> renameCalls{0};
// Bit k stands for call k, so failing calls 5 and 6 give 32 + 64 = 96. Bit 0 stays unused, since
// calls count from 1.
std::atomic<quint64> failingCalls{0};

// Stands in for renameat2 and counts every call, including those that undo earlier moves. A chosen
// call fails with EIO without touching the disk; the others go to the system.
int renameAt2Failing(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    const int call = renameCalls.fetch_add(1) + 1;
    // The limit comes first because shifting a 64-bit value by 64 or more is undefined.
    if (call < 64 && (failingCalls & (quint64(1) << call)) != 0) {
        errno = EIO;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFd, from, toFd, to, flags);
}

// Puts the failing renameat2 in place for as long as the object lives. The file system layer is
// handed a pointer to the member `calls`, so the object must stay where it is until its destructor
// has taken that pointer back. Counter and mask are shared globals, so only one such object may
// exist at a time.
struct FailingRenames {
    PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
    FailingRenames(const std::vector<int> &failing)
    {
        renameCalls = 0;
        quint64 mask = 0;
        for (const int call : failing) {
            // A 0 adds no bit, so {0} means that every call goes through.
            mask |= call > 0 ? quint64(1) << call : 0;
        }
        failingCalls = mask;
        // Only renameat2 is replaced; the other entries remain the system's own.
        calls.renameat2 = renameAt2Failing;
        PLMSetFileSystemCallsForTesting(&calls);
    }
    ~FailingRenames() { PLMSetFileSystemCallsForTesting(nullptr); }
};

} // namespace

// Whichever single move fails, all files must be back under their old names with their old
// contents. Only that one call fails, so the moves that undo the earlier ones succeed.
TEST(PLMBatchRenameEngine, SwapsCyclesAndAFailureAtEveryMoveLeaveEveryFileAsItWas)
{
    struct Case {
        const char *what;
        QList<std::pair<const char *, const char *>> renames;
    };
    const Case cases[] = {
        {"a swap", {{"a", "b"}, {"b", "a"}}},
        {"a three-cycle", {{"a", "b"}, {"b", "c"}, {"c", "a"}}},
        {"a chain into a free name", {{"a", "b"}, {"b", "c"}, {"c", "d"}}},
        {"four items", {{"a", "w"}, {"b", "x"}, {"c", "y"}, {"d", "z"}}},
    };
    for (const Case &c : cases) {
        // Each item moves twice: to a hidden name in phase one, then to its new name in phase two.
        // This is what lets a swap work without overwriting. A three-cycle thus takes 6 moves and
        // is run 7 times, with `failing` from 0 to 6.
        const int moves = int(c.renames.size()) * 2;
        // 0: nothing fails; k: the k-th move fails (phase one, then phase two).
        for (int failing = 0; failing <= moves; ++failing) {
            SCOPED_TRACE(std::string(c.what) + ", failing move " + std::to_string(failing));
            PLMTestTree tree;
            QList<PLMBatchRenameItem> plan;
            for (const auto &[from, to] : c.renames) {
                tree.file(QLatin1String(from), QByteArray("content of ") + from);
                // The plan is written by hand and marked valid, so the apply stage is tested apart
                // from the planning.
                plan.append({url(tree, QLatin1String(from)), url(tree, QLatin1String(to)), true, {}});
            }
            const QStringList before = names(tree);
            PLMResult<void> applied = PLMResult<void>::success();
            {
                // The inner block limits the failures to applyPlan.
                FailingRenames injected({failing});
                applied = PLMBatchRenameEngine::applyPlan(plan);
            }
            if (failing == 0) {
                ASSERT_TRUE(applied);
                for (const auto &[from, to] : c.renames) {
                    EXPECT_EQ(tree.read(QLatin1String(to)), QByteArray("content of ") + from);
                }
                continue;
            }
            ASSERT_FALSE(applied);
            // This phrase names an item that could not be brought back, so it must be absent after
            // a complete undo.
            EXPECT_EQ(applied.error().localizedDescription().contains(QLatin1String("was left as")), false);
            EXPECT_EQ(names(tree), before);
            for (const auto &[from, to] : c.renames) {
                EXPECT_EQ(tree.read(QLatin1String(from)), QByteArray("content of ") + from);
            }
        }
    }
}

TEST(PLMBatchRenameEngine, AnItemThatCannotGoBackIsNamed)
{
    // Three renames; the fifth move (second of phase two) fails and so does
    // the next one, which should bring the first item back to its hidden name.
    PLMTestTree tree;
    tree.file("a", "A").file("b", "B").file("c", "C");
    const QList<PLMBatchRenameItem> plan{{url(tree, "a"), url(tree, "x"), true, {}},
                                         {url(tree, "b"), url(tree, "y"), true, {}},
                                         {url(tree, "c"), url(tree, "z"), true, {}}};
    PLMResult<void> applied = PLMResult<void>::success();
    {
        // Calls 1 to 3 hide a, b and c, and call 4 moves the first to x. Call 5, b to y, fails,
        // and so does call 6, which should take x back. The later calls work, so b and c regain
        // their names and only a stays displaced.
        FailingRenames injected({5, 6});
        applied = PLMBatchRenameEngine::applyPlan(plan);
    }
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().localizedDescription().endsWith(QLatin1String("a was left as x.")))
        << applied.error().localizedDescription().toStdString();
    EXPECT_EQ(tree.read("x"), "A");
    EXPECT_EQ(tree.read("b"), "B");
    EXPECT_EQ(tree.read("c"), "C");
    EXPECT_EQ(names(tree), (QStringList{"b", "c", "x"}));

    // A phase-one failure whose way back is blocked: the item goes to its
    // planned name while that is free, else it keeps the hidden name and the
    // error says in which folder.
    struct Blocked {
        std::vector<int> failing;
        const char *said;
        // Empty when the item ends under a hidden name, which the test cannot know beforehand.
        QStringList names;
    };
    for (const Blocked &c :
         {Blocked{{2, 3}, "a was left as x.", {"b", "x"}}, Blocked{{2, 3, 4}, "a was left as .plm-rename-", {}}}) {
        SCOPED_TRACE(c.said);
        PLMTestTree second;
        second.file("a", "A").file("b", "B");
        {
            // Call 1 hides a, call 2 fails to hide b, and call 3 fails to bring a back. Call 4
            // then tries the planned name x: it works in the first case and fails in the second,
            // which leaves a hidden.
            FailingRenames injected(c.failing);
            applied = PLMBatchRenameEngine::applyPlan(
                {{url(second, "a"), url(second, "x"), true, {}}, {url(second, "b"), url(second, "y"), true, {}}});
        }
        ASSERT_FALSE(applied);
        const QString message = applied.error().localizedDescription();
        EXPECT_TRUE(message.contains(QLatin1String(c.said))) << message.toStdString();
        // Both files must still exist, whatever name the first one ended up with.
        EXPECT_EQ(names(second).size(), 2);
        if (c.names.isEmpty()) {
            EXPECT_TRUE(message.endsWith(QStringLiteral(" in %1.").arg(QDir::cleanPath(second.root()))))
                << message.toStdString();
        } else {
            EXPECT_EQ(names(second), c.names);
        }
    }
}

// The plan is a three-cycle, so each name is both a source and a target. The error must give the
// missing item's own path, not a hidden name, and items already moved must return.
TEST(PLMBatchRenameEngine, ASourceGoneSincePlanningIsNamedAndTheOthersStay)
{
    // The vanished item is the first, a middle or the last one moved.
    for (const char *gone : {"a", "b", "c"}) {
        SCOPED_TRACE(gone);
        PLMTestTree tree;
        tree.file("a", "A").file("b", "B").file("c", "C");
        const QList<PLMBatchRenameItem> plan{{url(tree, "a"), url(tree, "b"), true, {}},
                                             {url(tree, "b"), url(tree, "c"), true, {}},
                                             {url(tree, "c"), url(tree, "a"), true, {}}};
        // Removed only after the plan is made, as when another program deletes a file in between.
        ASSERT_TRUE(QFile::remove(tree.path(QLatin1String(gone))));
        const PLMResult<void> applied = PLMBatchRenameEngine::applyPlan(plan);
        ASSERT_FALSE(applied);
        const PLMErrorValue &error = applied.error();
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("The file “%1” doesn’t exist.").arg(QLatin1String(gone)));
        EXPECT_EQ(error.filePath(), tree.path(QLatin1String(gone)));
        EXPECT_EQ(PLMPOSIXCodeOfError(error), ENOENT);
        QStringList left{"a", "b", "c"};
        left.removeAll(QLatin1String(gone));
        EXPECT_EQ(names(tree), left);
        for (const QString &name : left) {
            // Each file holds its own name in upper case, so a file that came back under another's
            // name is noticed.
            EXPECT_EQ(tree.read(name), name.toUpper().toLatin1());
        }
    }
}

TEST(PLMBatchRenameEngine, AReadOnlyFolderRefusesAndKeepsEverything)
{
    // Root passes the folder's permission check, so the renames would succeed and there would be
    // no refusal to test.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may rename in read-only folders";
    }
    PLMTestTree tree;
    tree.folder("ro").file("ro/a", "A").file("ro/b", "B");
    // Without the write bit, entries of the folder cannot be renamed, though its files can still
    // be read.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("ro")).constData(), 0555), 0);
    const PLMResult<void> applied = PLMBatchRenameEngine::applyPlan(
        {{url(tree, "ro/a"), url(tree, "ro/b"), true, {}}, {url(tree, "ro/b"), url(tree, "ro/a"), true, {}}});
    ::chmod(QFile::encodeName(tree.path("ro")).constData(), 0755);
    // The write permission is back by now. A failing ASSERT leaves the test at once, and the tree
    // could not be removed with its folder still read-only.
    ASSERT_FALSE(applied);
    EXPECT_EQ(tree.read("ro/a"), "A");
    EXPECT_EQ(tree.read("ro/b"), "B");
}
