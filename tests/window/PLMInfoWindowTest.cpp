// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "features/info/PLMInfoWindowController.h"
#include "jobs/info/PLMInfoFacts.h"
#include "jobs/info/PLMInfoPermissions.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Box = PLMPermissionBox;

// Reads the entry itself with lstat, so a symbolic link reports its own mode and not its target's.
// The mask keeps the nine rwx bits plus set-uid, set-gid and sticky. On failure the result is
// 0xffffffff, which no masked mode can equal, so a missing item fails a comparison instead of
// matching by chance.
quint32 modeOf(const QString &path)
{
    struct stat status {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0xffffffff;
}

// chmod ignores the umask, so the item ends up with exactly the bits given. The assertion returns
// from this helper only; the calling test carries on after a failure here.
void setMode(const QString &path, quint32 mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Answers as pkexec would after the user authenticated, and keeps the
// commands it was given.
class RecordingRunner final : public PLMElevationRunner
{
public:
    // Runs nothing: the command is kept and a normal exit with status 0 is reported. The file
    // named in the command therefore keeps its mode, and a test has to judge by the recorded
    // arguments.
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override
    {
        commands.append(command);
        PLMIsolatedProcessResult ok;
        ok.terminationStatus = 0;
        ok.reason = PLMProcessTerminationReason::Exit;
        // The lambda holds copies of the completion and the result, as both locals may be gone by
        // the time it is called.
        PLMDispatch::async([completion, ok] { completion(ok); });
    }
    QList<QStringList> commands;
};

// Carries the folder's path from the root run of the administrator test to its unprivileged
// re-run, which is a separate run and shares no variables with it.
constexpr char kForeignFolderVariable[] = "PLM_INFO_FOREIGN_FOLDER";

} // namespace

TEST(PLMInfoPermissionsTest, TextOfModes)
{
    // The special bits appear in the octal digits alone: 04755 still reads rwxr-xr-x, without an
    // "s". The last case adds the file type bit for a folder, which must not leak into the text.
    const std::pair<quint32, const char *> cases[] = {
        {0644, "0644  rw-r--r--"},
        {04755, "4755  rwxr-xr-x"},
        {0, "0000  ---------"},
        {01777 | S_IFDIR, "1777  rwxrwxrwx"},
    };
    for (const auto &[mode, text] : cases) {
        EXPECT_EQ(PLMPermissionsText(mode), QLatin1String(text)) << std::oct << mode;
    }
}

TEST(PLMInfoPermissionsTest, OnlyTheBoxesTheUserChangedChangeAnything)
{
    struct Case {
        const char *name;
        QList<quint32> modes;
        std::map<quint32, Box> changes; // bit -> the box as the user left it
        QList<quint32> expected;
    };
    // The third case worked through: 03775 without 0200 is 03575, and with 02 added it is 03577,
    // the leading 3 untouched. In the last case the box for 040 was already on for 0640, so
    // setting it on is no difference and gives no edit.
    const Case cases[] = {
        {"a 0755 folder and a 0644 file, untouched, stay as they were", {0755, 0644}, {}, {0755, 0644}},
        {"set-uid is kept when Public Execute is cleared", {04755}, {{01, Box::Off}}, {04754}},
        {"set-gid and sticky are kept too", {03775}, {{0200, Box::Off}, {02, Box::On}}, {03577}},
        {"a box left mixed keeps each item's bit", {0644, 0600}, {{0100, Box::On}}, {0744, 0700}},
        {"a mixed box made one way applies to all", {0644, 0600}, {{040, Box::Off}}, {0604, 0600}},
        {"a box changed and changed back does nothing", {0640}, {{040, Box::On}}, {0640}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto initial = PLMPermissionBoxesForModes(c.modes);
        auto now = initial;
        for (const auto &[bit, box] : c.changes) {
            // Finds the box's index from its bit. A bit in the table above has to be one of
            // kPLMPermissionBits, or the index would point past the last box.
            const auto at = std::find(kPLMPermissionBits.begin(), kPLMPermissionBits.end(), bit);
            now[size_t(at - kPLMPermissionBits.begin())] = box;
        }
        // The edit comes from comparing the two sets of boxes, not from the final state alone.
        // That is what lets one edit serve items with different modes: a box that did not move
        // says nothing about them.
        const PLMPermissionEdit edit = PLMPermissionEditFromBoxes(initial, now);
        for (qsizetype i = 0; i < c.modes.size(); ++i) {
            EXPECT_EQ(PLMModeWithEdit(c.modes.at(i), edit), c.expected.at(i)) << std::oct << c.modes.at(i);
        }
    }
    // 0644 and 0600 have the same owner bits but differ in 040 and 04, so exactly the group and
    // public read boxes are mixed.
    const auto boxes = PLMPermissionBoxesForModes({0644, 0600});
    EXPECT_EQ(boxes[0], Box::On);
    EXPECT_EQ(boxes[2], Box::Off);
    EXPECT_EQ(boxes[3], Box::Mixed);
    EXPECT_EQ(boxes[6], Box::Mixed);
}

TEST(PLMInfoFactsTest, FactsOfItemsAndLinkTargets)
{
    PLMTestTree tree;
    // The link targets are written with "..", "." and a path that does not exist, so that
    // resolving them has to tidy the text and must not depend on the target being there.
    tree.file("dir/file.txt", "hello").folder("dir/sub").link("dir/rel", "sub/../file.txt");
    tree.link("dir/abs", QStringLiteral("/nowhere/at/all")).link("dir/up", "../dir/./sub");
    // Opening a FIFO for reading can block until a writer comes, so this item would hang a reader
    // of facts that opened it. mkfifo applies the umask; 0640 comes through whole under a common
    // one such as 022.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("dir/pipe")).constData(), 0640), 0);
    setMode(tree.path("dir/file.txt"), 04644);

    const PLMInfoFacts file = PLMReadInfoFacts(QUrl::fromLocalFile(tree.path("dir/file.txt")));
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.isFolder);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.mode, 04644u);
    EXPECT_EQ(file.name, QStringLiteral("file.txt"));
    EXPECT_EQ(file.parentPath, tree.path("dir"));
    EXPECT_TRUE(file.modified.has_value());
    EXPECT_TRUE(file.linkTarget.isEmpty());
    // New files belong to the effective user, hence geteuid and not getuid.
    const passwd *me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(file.owner, QString::fromLocal8Bit(me->pw_name));
    EXPECT_FALSE(file.group.isEmpty());
    EXPECT_FALSE(file.kind.isEmpty());

    EXPECT_TRUE(PLMReadInfoFacts(QUrl::fromLocalFile(tree.path("dir/sub") + u'/')).isFolder);
    const PLMInfoFacts pipe = PLMReadInfoFacts(QUrl::fromLocalFile(tree.path("dir/pipe")));
    EXPECT_TRUE(pipe.exists);
    EXPECT_FALSE(pipe.isRegularFile);
    EXPECT_EQ(pipe.mode, 0640u);
    EXPECT_FALSE(PLMReadInfoFacts(QUrl::fromLocalFile(tree.path("dir/gone"))).exists);

    // Relative targets count from the link's own folder: "../dir/./sub" in dir leads out and back
    // in, to dir/sub. The last entry is a plain file, for which the target is empty.
    const std::pair<const char *, QString> links[] = {
        {"dir/rel", tree.path("dir/file.txt")},
        {"dir/abs", QStringLiteral("/nowhere/at/all")},
        {"dir/up", tree.path("dir/sub")},
        {"dir/file.txt", QString()},
    };
    for (const auto &[link, target] : links) {
        EXPECT_EQ(QFile::decodeName(PLMResolvedLinkTarget(QFile::encodeName(tree.path(link)))), target) << link;
    }
    // The facts describe the link itself, with its resolved target given beside them.
    const PLMInfoFacts rel = PLMReadInfoFacts(QUrl::fromLocalFile(tree.path("dir/rel")));
    EXPECT_TRUE(rel.isSymbolicLink);
    EXPECT_FALSE(rel.isFolder);
    EXPECT_EQ(QFile::decodeName(rel.linkTarget), tree.path("dir/file.txt"));
    EXPECT_EQ(PLMInfoFormattedDate(std::nullopt), QStringLiteral("-"));
}

class PLMInfoWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        // The numbers are sizes in bytes; the totals expected below are built from them. The name
        // ".c" makes one of the files hidden.
        tree.file("src/Folder/a", 10).file("src/Folder/b", 20).file("src/Folder/.c", 30).file("src/one.txt", 5);
    }

    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        return PLMOpenTestWindow(QUrl::fromLocalFile(tree.path("src") + u'/'),
                                 QUrl::fromLocalFile(tree.path("src") + u'/'));
    }

    // Each call adds to the selection, so the old one is cleared first. The final count catches a
    // name that is not listed yet as well as one that matched more than one item.
    void selectNames(PLMPane *pane, const QStringList &names)
    {
        PLMTestDeselectAll(*pane);
        for (const QString &name : names) {
            PLMTestSelectMatching(*pane, name);
        }
        ASSERT_EQ(pane->selectedURLs().size(), names.size());
    }

    // Ctrl+I; the window is there as soon as the key has been handled.
    PLMInfoWindowController *getInfo(PLMMainWindowController &controller)
    {
        const qsizetype before = controller.utilityWindows().size();
        PLMTestWindowKeyDown(controller, Qt::Key_I, Qt::ControlModifier);
        // Exactly one more window must have appeared. Otherwise the result is null, and callers
        // assert on that before using it.
        if (controller.utilityWindows().size() != before + 1) {
            return nullptr;
        }
        auto *info = qobject_cast<PLMInfoWindowController *>(controller.utilityWindows().last().data());
        EXPECT_NE(info, nullptr);
        EXPECT_TRUE(info && info->window()->isVisible());
        // The window is visible before its facts are in. Without this wait the labels and boxes
        // could be read while still unfilled.
        EXPECT_TRUE(info && PLMWaitFor([&] { return info->isFilledIn(); }));
        return info;
    }

    // A label that is absent and one that is hidden both give "<no row>", so a test can tell a
    // missing row from an empty value. Visibility is asked relative to the info window, whatever
    // the state of the window itself.
    static QString value(PLMInfoWindowController *info, const char *label)
    {
        QLabel *shown = info->valueLabel(QLatin1String(label));
        return shown && shown->isVisibleTo(info->window()) ? shown->text() : QStringLiteral("<no row>");
    }

    PLMTestTree tree;
};

TEST_F(PLMInfoWindowTest, CtrlIShowsOneItemOrTheTotalsOfASelection)
{
    auto controller = makeWindow();
    PLMPane *pane = controller->leftPane();

    selectNames(pane, {QStringLiteral("one.txt")});
    PLMInfoWindowController *info = getInfo(*controller);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->window()->windowTitle(), QStringLiteral("File Info"));
    EXPECT_EQ(value(info, "Size:"), QStringLiteral("5 bytes (5 bytes)"));
    EXPECT_EQ(value(info, "Full Path:"), tree.path("src/one.txt"));
    EXPECT_EQ(value(info, "Link Target:"), QStringLiteral("<no row>"));
    info->window()->close();

    // A single folder is not walked: its size is its entry's.
    selectNames(pane, {QStringLiteral("Folder")});
    info = getInfo(*controller);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->window()->windowTitle(), QStringLiteral("Folder Info"));
    EXPECT_EQ(value(info, "Contents:"), QStringLiteral("<no row>"));
    info->window()->close();

    // Several: hidden items below count here.
    selectNames(pane, {QStringLiteral("Folder"), QStringLiteral("one.txt")});
    info = getInfo(*controller);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->window()->windowTitle(), QStringLiteral("Selection Info"));
    // The files are a, b, .c and one.txt; the folder counted is the selected Folder itself.
    EXPECT_EQ(value(info, "Contents:"), QStringLiteral("4 file(s), 1 folder(s)"));
    // 10 + 20 + 30 for the folder's files and 5 for one.txt make 65.
    EXPECT_EQ(value(info, "Size:"), QStringLiteral("65 bytes (65 bytes)"));
    EXPECT_EQ(value(info, "First Item:"), tree.path("src/Folder"));
    info->window()->close();
    // A closed window may leave the list a little later, so this waits for it.
    EXPECT_TRUE(PLMWaitFor([&] { return controller->utilityWindows().isEmpty(); }));
}

TEST_F(PLMInfoWindowTest, OKAppliesOnlyWhatTheUserChanged)
{
    struct Case {
        const char *name;
        std::map<QString, quint32> modes;         // item -> mode before
        std::map<quint32, Qt::CheckState> clicks; // bit -> state the user sets
        std::map<QString, quint32> expected;
    };
    // In the last case 0750 and 0644 differ in 0100, 010 and 04, so those boxes start mixed.
    // Clearing 0200 gives 0550 and 0444, with each item's differing bits as they were.
    const Case cases[] = {
        {"nothing changed: a 0755 folder and a 0644 file stay",
         {{"Folder", 0755}, {"one.txt", 0644}},
         {},
         {{"Folder", 0755}, {"one.txt", 0644}}},
        {"Public Execute cleared keeps set-uid", {{"one.txt", 04755}}, {{01, Qt::Unchecked}}, {{"one.txt", 04754}}},
        {"a mixed box stays mixed while another changes",
         {{"Folder", 0750}, {"one.txt", 0644}},
         {{0200, Qt::Unchecked}},
         {{"Folder", 0550}, {"one.txt", 0444}}},
    };
    auto controller = makeWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (const auto &[name, mode] : c.modes) {
            // The modes are set before the info window opens, because its boxes start from what it
            // reads then.
            setMode(tree.path(QStringLiteral("src/") + name), mode);
            names.append(name);
        }
        selectNames(controller->leftPane(), names);
        PLMInfoWindowController *info = getInfo(*controller);
        ASSERT_NE(info, nullptr);
        for (const auto &[bit, state] : c.clicks) {
            info->permissionBox(bit)->setCheckState(state);
        }
        info->okButton()->click();
        // The modes are read back only once the window has gone from the list. This also gives the
        // next case an empty list to count from.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->utilityWindows().isEmpty(); }));
        for (const auto &[name, mode] : c.expected) {
            EXPECT_EQ(modeOf(tree.path(QStringLiteral("src/") + name)), mode) << name.toStdString();
        }
    }
}

// The second of three items belongs to someone else: only it goes to the
// administrator, and the third keeps its bits.
TEST_F(PLMInfoWindowTest, AnItemOfAnotherUserGoesToTheAdministratorAlone)
{
    // A file of another user can only be prepared by root, while the refusal can only be met
    // without root's rights. So the root run makes the file and runs this same test again
    // unprivileged; the rest of the body belongs to that second run.
    if (::geteuid() == 0) {
        // Still being root in the re-run means the privileges were not dropped. Stopping here
        // keeps the test from starting itself over and over.
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        QByteArray folder("/tmp/plm-info-XXXXXX");
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        // mkdtemp makes the folder with 0700; the unprivileged run needs to enter it and create
        // its own files there.
        ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
        QFile foreign(QFile::decodeName(folder) + QStringLiteral("/b"));
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
        foreign.close();
        ASSERT_EQ(::chmod(QFile::encodeName(foreign.fileName()).constData(), 0644), 0);
        qputenv(kForeignFolderVariable, folder);
        // An expectation and not an assertion, so that the variable and the folder are cleaned up
        // after a failure too.
        EXPECT_EQ(
            PLMRunTestUnprivileged(QStringLiteral("PLMInfoWindowTest.AnItemOfAnotherUserGoesToTheAdministratorAlone")),
            0);
        qunsetenv(kForeignFolderVariable);
        QDir(QFile::decodeName(folder)).removeRecursively();
        return;
    }
    const QString folder = qEnvironmentVariable(kForeignFolderVariable);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "runs as a re-run of the root test";
    }
    // Made in this run, so a and c belong to the current user and sort on either side of the
    // foreign b.
    for (const char *name : {"a", "c"}) {
        QFile own(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.close();
        setMode(own.fileName(), 0644);
    }
    auto runner = std::make_shared<RecordingRunner>();
    // Has to be in place before OK is clicked, so that the command goes to the recorder.
    PLMPrivilegedFileOps::setElevationRunner(runner);
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(QUrl::fromLocalFile(folder + u'/'));
    controller->showWindow();
    // At least three, as the list may also hold a row for the parent folder.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return !controller->leftPane()->isListingInProgress() && controller->leftPane()->items().size() >= 3; }));
    selectNames(controller->leftPane(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    PLMInfoWindowController *info = getInfo(*controller);
    ASSERT_NE(info, nullptr);
    // All three items are 0644, so the box is on and clearing it asks for 0640 on each.
    info->permissionBox(04)->setCheckState(Qt::Unchecked);
    info->okButton()->click();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Administrator privileges required"));
    QAbstractButton *go = nullptr;
    for (QAbstractButton *button : PLMAlertButtons(alert)) {
        // Button texts can hold an "&" that marks the keyboard mnemonic, so it is removed before
        // comparing.
        if (button->text().remove(u'&') == QLatin1String("Continue")) {
            go = button;
        }
    }
    ASSERT_NE(go, nullptr);
    go->click();
    ASSERT_TRUE(PLMWaitFor([&] {
        return controller->statusMessage() == QLatin1String("Permissions changed with administrator privileges.");
    }));
    ASSERT_EQ(runner->commands.size(), 1);
    // The second word of the command is the mode, and the last one is the path. value() gives an
    // empty string if the command is too short, so the check fails without a crash.
    EXPECT_EQ(runner->commands.first().value(1), QStringLiteral("0640"))
        << runner->commands.first().join(u' ').toStdString();
    EXPECT_EQ(QDir::cleanPath(runner->commands.first().last()), folder + QStringLiteral("/b"));
    // Item a comes before the refused one and was changed directly. Item c comes after it and is
    // still 0644. The mode of b is not checked, as the recorder changes nothing on disk.
    EXPECT_EQ(modeOf(folder + QStringLiteral("/a")), 0640u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/c")), 0644u);
    EXPECT_TRUE(PLMWaitFor([&] { return controller->utilityWindows().isEmpty(); }));
    // The runner is set for the class and not for this window, so it is taken back before the test
    // ends.
    PLMPrivilegedFileOps::setElevationRunner(nullptr);
}
