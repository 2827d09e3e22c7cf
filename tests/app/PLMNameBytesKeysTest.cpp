// SPDX-License-Identifier: GPL-3.0-or-later
// Names that are not UTF-8, driven through a real main window by its keys:
// the item a row shows is the item every command acts on, even beside an item
// whose name reads alike. Effects are checked on disk by bytes.
#include "app/AppDelegate.h"
#include "app/PLMApplicationCommands.h"
#include "core/PLMKeymap.h"
#include "pane/PLMPane.h"
#include "pane/rename/PLMPaneRename.h"
#include "platform/PLMLocalPath.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both read as "a\uFFFD": one holds the byte 0xFF, the other U+FFFD's UTF-8.
const QByteArray kInvalid = "a\xff";
const QByteArray kReplacement = "a\xef\xbf\xbd";
// In Latin-1 0xE9 is an accented e; in UTF-8 it opens a three-byte sequence, and nothing follows
// it here.
const QByteArray kLatin1 = "caf\xe9";
// In a URL % starts an escape and # starts the fragment, so this name must be encoded on the way
// in and decoded on the way out.
const QByteArray kPercent = "50% off#1.txt";
const QByteArray kFolder = "d\xfe";

// Hands the path to open(2) as bytes, so no text conversion can turn one twin into the other. A
// file that cannot be opened reads as "<missing>", which lets a step check for absence with the
// same comparison as for content.
QByteArray contentOf(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // AutoCloseHandle makes the QFile close the descriptor once this open succeeds; if it fails,
    // the descriptor is closed by hand below.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return "<missing>";
    }
    return file.readAll();
}

void writeFile(const QByteArray &path, const QByteArray &content)
{
    // O_EXCL refuses a name that already exists, so a file system that folded the twins into one
    // name would fail here.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toHex().constData();
    EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

class PLMNameBytesKeysTest : public PLMAppWindowTest
{
public:
    // Builds the whole tree before the window opens, so the first listing can show all of it. Each
    // file's content repeats its original name, which still identifies it after a copy, move or
    // rename.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.folder(QStringLiteral("left")).folder(QStringLiteral("right"));
        for (const QByteArray &name : {kInvalid, kReplacement, kLatin1, kPercent}) {
            writeFile(left(name), "content of " + name);
        }
        ASSERT_EQ(::mkdir(left(kFolder).constData(), 0755), 0);
        writeFile(left(kFolder + "/inner\xfd"), "inner");
        openWindow(folderURL("left"), folderURL("right"));
    }

    // The root is the one part that comes from Qt text; names are appended to it as raw bytes.
    QByteArray root() const { return QFile::encodeName(tree.root()); }
    QByteArray left(const QByteArray &name) const { return root() + "/left/" + name; }
    QByteArray right(const QByteArray &name) const { return root() + "/right/" + name; }
    QUrl folderURL(const QByteArray &relative) const
    {
        return PLMFileURLFromBytes(root() + '/' + relative, PLMLocalURLKind::Folder);
    }

    // Selects the left pane's row whose item the bytes `name` name, with the
    // window active again (a transfer's progress window may have taken it).
    void select(const QByteArray &name)
    {
        QWidget *window = controller->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        PLMPane *pane = controller->leftPane();
        // A row may arrive late, after a rename or a change of folder. Its number is looked up
        // again after the wait, since it fits the current listing alone.
        ASSERT_TRUE(PLMWaitFor([&] { return PLMAppTestListed(pane) && rowOf(name) >= 0; })) << name.toHex().constData();
        PLMTestSelectRows(*pane, {rowOf(name)});
        pane->focus();
    }

    // Compares the bytes behind the item's URL, because the twins look the same as text. Returns
    // -1 when no row matches, and passes over the parent row.
    qsizetype rowOf(const QByteArray &name) const
    {
        const PLMPane *pane = controller->leftPane();
        for (qsizetype row = 0; row < pane->items().size(); ++row) {
            const PLMItemRef &item = pane->items().at(row);
            if (item->kind != PLMItemKindParent && PLMLocalFileNameBytes(item->url) == name) {
                return row;
            }
        }
        return -1;
    }
};

} // namespace

// The steps share one tree and one window, so their order matters: the second moves the U+FFFD
// twin to the right folder, where the fourth expects it, and the last copies from the folder that
// the step before it opened.
TEST_F(PLMNameBytesKeysTest, KeysActOnTheRowsOwnBytes)
{
    const struct {
        const char *what;
        std::function<void(PLMNameBytesKeysTest &)> act;
        // Polled until it returns true, so it may run many times, also before the command is done,
        // and must do nothing but read.
        std::function<bool(PLMNameBytesKeysTest &)> holds;
    } steps[] = {
        {"F5 copies the name with a byte that is not UTF-8, not its twin",
         [](PLMNameBytesKeysTest &t) {
             t.select(kInvalid);
             t.key(Qt::Key_F5);
         },
         [](PLMNameBytesKeysTest &t) {
             return contentOf(t.right(kInvalid)) == "content of " + kInvalid
                 && contentOf(t.right(kReplacement)) == "<missing>"
                 && contentOf(t.left(kInvalid)) == "content of " + kInvalid;
         }},
        {"F6 moves the twin that holds U+FFFD; the byte name stays",
         [](PLMNameBytesKeysTest &t) {
             t.select(kReplacement);
             t.key(Qt::Key_F6);
         },
         [](PLMNameBytesKeysTest &t) {
             return contentOf(t.right(kReplacement)) == "content of " + kReplacement
                 && contentOf(t.left(kReplacement)) == "<missing>"
                 && contentOf(t.left(kInvalid)) == "content of " + kInvalid;
         }},
        {"Shift+F6 renames the Latin-1 name on disk",
         [](PLMNameBytesKeysTest &t) {
             t.select(kLatin1);
             t.key(Qt::Key_F6, Qt::ShiftModifier);
             // Ctrl+A and the new name are meant for the rename field, so they wait until it is
             // active. A failure here leaves just this lambda; the loop below checks for it.
             ASSERT_TRUE(PLMWaitFor([&] { return t.controller->leftPane()->rename().isActive(); }));
             t.key(Qt::Key_A, Qt::ControlModifier);
             t.type(QStringLiteral("renamed.txt"));
             t.key(Qt::Key_Return);
         },
         [](PLMNameBytesKeysTest &t) {
             return contentOf(t.left("renamed.txt")) == "content of " + kLatin1
                 && contentOf(t.left(kLatin1)) == "<missing>";
         }},
        {"Shift+F6 renames the byte name, not its twin in the other pane's folder",
         [](PLMNameBytesKeysTest &t) {
             t.select(kInvalid);
             t.key(Qt::Key_F6, Qt::ShiftModifier);
             ASSERT_TRUE(PLMWaitFor([&] { return t.controller->leftPane()->rename().isActive(); }));
             t.key(Qt::Key_A, Qt::ControlModifier);
             t.type(QStringLiteral("was-ff"));
             t.key(Qt::Key_Return);
         },
         [](PLMNameBytesKeysTest &t) {
             // The new name still has the content written for "a\xff", which proves that the byte
             // name was renamed and not its twin.
             return contentOf(t.left("was-ff")) == "content of " + kInvalid
                 && contentOf(t.left(kInvalid)) == "<missing>"
                 && contentOf(t.right(kReplacement)) == "content of " + kReplacement;
         }},
        {"F5 copies a name with % and #",
         [](PLMNameBytesKeysTest &t) {
             t.select(kPercent);
             t.key(Qt::Key_F5);
         },
         [](PLMNameBytesKeysTest &t) { return contentOf(t.right(kPercent)) == "content of " + kPercent; }},
        {"Return opens the Latin-1 folder and lists its Latin-1 child",
         [](PLMNameBytesKeysTest &t) {
             t.select(kFolder);
             t.key(Qt::Key_Return);
         },
         [](PLMNameBytesKeysTest &t) {
             const PLMPane *pane = t.controller->leftPane();
             return PLMCleanLocalPathBytes(pane->currentURL()) == t.left(kFolder) && PLMAppTestListed(pane)
                 && t.rowOf("inner\xfd") >= 0;
         }},
        {"F5 copies the Latin-1 child out of the Latin-1 folder",
         [](PLMNameBytesKeysTest &t) {
             t.select("inner\xfd");
             t.key(Qt::Key_F5);
         },
         [](PLMNameBytesKeysTest &t) { return contentOf(t.right("inner\xfd")) == "inner"; }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*this);
        // A fatal assertion inside a step returns from that step alone. The later steps need its
        // result, so the test ends here.
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_TRUE(PLMWaitFor([&] { return step.holds(*this); })) << step.what;
        // An alert left open would stand in the way of the next step's keys, so its text is
        // reported as a failure and it is dismissed.
        if (QMessageBox *alert = PLMVisibleAlert()) {
            ADD_FAILURE() << "alert: " << alert->text().toStdString() << ' ' << alert->informativeText().toStdString();
            alert->reject();
        }
    }
}
