// SPDX-License-Identifier: GPL-3.0-or-later
// The internal viewer and editor reached as a user reaches them: F3 on an
// image and on a text file, Space through the pane's images, Quick Look's
// window and Files ▸ View, and F4 with the internal editor chosen, typing and Ctrl+S.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/viewing/PLMMainWindowViewing.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "viewers/PLMImageCanvasView.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMQuickLookWindowController.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "viewers/PLMTextEditor.h"

#include <QImage>
#include <QMenu>

namespace {

// Compares the visible title: what follows a tab is the shortcut text and "&" marks the mnemonic,
// so "&View\tF3" matches "View". An entry that opens a submenu is passed over even if its title
// fits. The first match is returned, or null when there is none.
QAction *menuItem(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0).remove(u'&') == title && !action->menu()) {
            return action;
        }
    }
    return nullptr;
}

// Drives a real main window over a temporary tree. The left pane shows "files", with two texts and
// two images, and the right pane shows the empty "other". A test selects rows in the left pane,
// sends a key or triggers a menu item, and then looks up the window that opened through the
// controller's list of utility windows. Windows and their contents arrive later than the key, so
// the tests poll for them.
class PLMInternalViewerRoadTest : public PLMAppWindowTest
{
protected:
    // The keys and the viewer setting are put in place before the window opens, so a test does not
    // depend on what an earlier one left in the shared store. The files exist before the pane
    // lists its folder.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        tree.file("files/a.txt", "first\nsecond\nthird\n").file("files/c.txt", "c\n").folder("other");
        ASSERT_TRUE(picture.save(tree.path("files/b.png")));
        ASSERT_TRUE(picture.save(tree.path("files/d.png")));
        openWindow(QUrl::fromLocalFile(tree.path("files") + u'/'), QUrl::fromLocalFile(tree.path("other") + u'/'));
    }
    // The settings store is shared by the tests of this process. Putting the two values back here,
    // and not at the end of a test, covers a test that stops at a failed assertion.
    void TearDown() override
    {
        settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
        settings().setString(QString(), QLatin1String(PLMSettingEditFilesWith));
        PLMAppWindowTest::TearDown();
    }
    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // Selects by URL, so the row does not depend on the pane's sorting. The pane gets the focus
    // last, because the keys that follow are meant for it. A missing file fails here, before
    // anything is selected.
    void select(const char *name)
    {
        PLMPane &pane = *controller->leftPane();
        const qsizetype row
            = PLMTestRowForURL(pane, QUrl::fromLocalFile(tree.path("files/" + QString::fromLatin1(name))));
        ASSERT_GE(row, 0) << name;
        PLMTestUserSelectsRows(pane, {row});
        controller->leftPane()->focus();
    }
    // Triggering an item does not need its key, which may belong to another command. If nothing
    // matches, the test is marked as failed and an inert static action is returned, so a caller
    // can trigger the result without a null check.
    QAction *filesMenuItem(const char *title) const
    {
        for (QMenu *menu : delegate.commands()->menuBar()->menus()) {
            if (menu->title().remove(u'&') == QStringLiteral("Files")) {
                if (QAction *item = menuItem(menu, QString::fromUtf8(title))) {
                    return item;
                }
            }
        }
        ADD_FAILURE() << "no item " << title;
        static QAction none;
        return &none;
    }
    // All rows are looked up before the one call that selects them, so the selection arrives as a
    // whole. A missing name ends the helper with the former selection in place.
    void selectNames(std::initializer_list<const char *> names)
    {
        PLMPane &pane = *controller->leftPane();
        QList<qsizetype> rows;
        for (const char *name : names) {
            rows.append(PLMTestRowForURL(pane, QUrl::fromLocalFile(tree.path("files/" + QString::fromLatin1(name)))));
            ASSERT_GE(rows.last(), 0) << name;
        }
        PLMTestUserSelectsRows(pane, rows);
        controller->leftPane()->focus();
    }
    // Walks the utility windows and keeps the last one of the wanted type, which is the newest as
    // long as the list is in opening order. Windows already deleted are null pointers here and
    // fail the cast. Null means that no such window is open.
    template<typename Controller>
    Controller *newest() const
    {
        Controller *found = nullptr;
        for (const QPointer<PLMWindowController> &window : controller->utilityWindows()) {
            if (auto *candidate = qobject_cast<Controller *>(window.data())) {
                found = candidate;
            }
        }
        return found;
    }
    // The viewer is looked up again in each poll, since the window may not exist yet when the key
    // returns. After a timeout the result can be null, so callers assert it before use.
    PLMInternalViewerWindowController *loadedViewer() const
    {
        PLMInternalViewerWindowController *viewer = nullptr;
        EXPECT_TRUE(PLMWaitFor([&] {
            viewer = newest<PLMInternalViewerWindowController>();
            return viewer && !viewer->isLoading();
        }));
        return viewer;
    }
    // Closes all utility windows, editors too. The wait matters for tests that open a second
    // viewer: until the old one has left the list, newest() could return it and the next check
    // would look at the wrong window.
    void closeViewers()
    {
        for (const QPointer<PLMWindowController> &window : controller->utilityWindows()) {
            if (window) {
                window->window()->close();
            }
        }
        PLMWaitFor([&] { return newest<PLMInternalViewerWindowController>() == nullptr; });
    }
};

TEST_F(PLMInternalViewerRoadTest, F3ShowsImagesOnTheCanvasAndTextNumbered)
{
    using Mode = PLMInternalViewerWindowController::Mode;
    select("b.png");
    key(Qt::Key_F3);
    PLMInternalViewerWindowController *viewer = loadedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->url(), QUrl::fromLocalFile(tree.path("files/b.png")));
    EXPECT_EQ(viewer->mode(), Mode::Image);
    EXPECT_TRUE(viewer->imageView()->isVisible());
    EXPECT_TRUE(viewer->imageView()->hasImage());
    EXPECT_TRUE(viewer->window()->isFullScreen());
    // The siblings are the whole folder, texts included: a.txt, b.png, c.txt and d.png. Space
    // below still goes from b.png to d.png, past c.txt.
    EXPECT_EQ(viewer->siblingURLs().size(), 4);

    // Space, pressed in the viewer, steps to the next image.
    viewer->window()->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the key
    // clicks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The URL changes before the picture is in, hence a second wait for the loading to end.
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->url() == QUrl::fromLocalFile(tree.path("files/d.png")); }));
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }));
    EXPECT_EQ(viewer->mode(), Mode::Image);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I);
    EXPECT_TRUE(viewer->imageView()->showsInfoOverlay());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(PLMWaitFor([&] { return !viewer->window()->isVisible(); }));
    closeViewers();

    // The viewer took the activation away from the main window; the next F3 needs it back.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    select("a.txt");
    key(Qt::Key_F3);
    viewer = loadedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->mode(), Mode::Text);
    EXPECT_FALSE(viewer->window()->isFullScreen());
    EXPECT_EQ(viewer->textView()->toPlainText(), QStringLiteral("first\nsecond\nthird\n"));
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->textView()->ruler()->isVisible(); }));
    QList<quint64> numbers;
    for (const PLMLineNumberRulerView::Label &label : viewer->textView()->ruler()->visibleLabels()) {
        numbers.append(label.number);
    }
    // The text ends with a newline, and the empty line after it gets no label: three line ends,
    // labels 1 to 3.
    EXPECT_EQ(numbers, (QList<quint64>{1, 2, 3}));
    closeViewers();
}

// Quick Look shows the whole selection in one window that steps by the
// arrows and closes by Space or Escape; View with "Quick Look" chosen uses
// the same window, and Files ▸ View reaches the viewer.
TEST_F(PLMInternalViewerRoadTest, QuickLookStepsThroughTheSelectionInOneWindow)
{
    selectNames({"a.txt", "b.png", "c.txt"});
    // Its key belongs to Quick View: the Files menu reaches it.
    filesMenuItem("Quick Look")->trigger();
    PLMQuickLookWindowController *quickLook = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        quickLook = PLMMainWindowViewing::of(*controller)->quickLookWindow();
        return quickLook && quickLook->window()->isVisible();
    }));
    // Quick Look has a window of its own kind, so the search for internal viewers has to stay
    // empty.
    EXPECT_EQ(newest<PLMInternalViewerWindowController>(), nullptr);
    EXPECT_EQ(quickLook->items().size(), 3);
    EXPECT_EQ(quickLook->window()->windowTitle(), QStringLiteral("a.txt (1 of 3)"));
    // The title is there with the window, but the text is loaded afterwards and has to be waited
    // for.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return quickLook->preview()->pages()->currentText() == QStringLiteral("first\nsecond\nthird\n"); }));

    quickLook->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(quickLook->window()));
    struct Step {
        Qt::Key key;
        const char *shown;
    };
    // Each step starts where the one before it ended, so the order counts. Right and Down go
    // forward, Left and Up back, and neither end wraps: Right on item 3 stays at 3, Up on item 1
    // stays at 1. The last Down leaves b.png showing for the image check below.
    const Step steps[] = {
        {Qt::Key_Right, "b.png (2 of 3)"}, {Qt::Key_Down, "c.txt (3 of 3)"}, {Qt::Key_Right, "c.txt (3 of 3)"},
        {Qt::Key_Left, "b.png (2 of 3)"},  {Qt::Key_Up, "a.txt (1 of 3)"},   {Qt::Key_Up, "a.txt (1 of 3)"},
        {Qt::Key_Down, "b.png (2 of 3)"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.shown);
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(quickLook->window()->windowTitle(), QString::fromUtf8(step.shown));
    }
    ASSERT_TRUE(PLMWaitFor([&] { return quickLook->preview()->image()->isImageVisible(); }));
    // The window holds three items, but its preview is given just the current one.
    EXPECT_EQ(quickLook->preview()->urls(), QList<QUrl>{QUrl::fromLocalFile(tree.path("files/b.png"))});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Once this is null, the old pointer must not be used; the next part fetches the new window
    // before it reads anything.
    EXPECT_TRUE(PLMWaitFor([&] { return PLMMainWindowViewing::of(*controller)->quickLookWindow() == nullptr; }));

    // View with "Quick Look" chosen: one window again, closed by Escape.
    settings().setString(QStringLiteral("Quick Look"), QLatin1String(PLMSettingViewFilesWith));
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // A different selection from before: "1 of 2" in the title shows that the window took this one
    // and did not keep the three old items.
    selectNames({"a.txt", "c.txt"});
    key(Qt::Key_F3);
    ASSERT_TRUE(PLMWaitFor([&] {
        quickLook = PLMMainWindowViewing::of(*controller)->quickLookWindow();
        return quickLook && quickLook->window()->isVisible();
    }));
    EXPECT_EQ(quickLook->window()->windowTitle(), QStringLiteral("a.txt (1 of 2)"));
    EXPECT_EQ(newest<PLMInternalViewerWindowController>(), nullptr);
    quickLook->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(quickLook->window()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(PLMWaitFor([&] { return PLMMainWindowViewing::of(*controller)->quickLookWindow() == nullptr; }));
    // Has to be back before View is triggered below, or the menu would open Quick Look and
    // loadedViewer() would find nothing.
    settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));

    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    select("d.png");
    filesMenuItem("View")->trigger();
    PLMInternalViewerWindowController *viewer = loadedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->url(), QUrl::fromLocalFile(tree.path("files/d.png")));
    EXPECT_TRUE(viewer->imageView()->hasImage());
    closeViewers();
}

TEST_F(PLMInternalViewerRoadTest, F4OpensTheInternalEditorAndCtrlSSaves)
{
    settings().setString(QStringLiteral("Internal Editor"), QLatin1String(PLMSettingEditFilesWith));
    select("c.txt");
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F4));
    PLMInternalEditorWindowController *editor = nullptr;
    // The typing below needs the loaded text, since the "d" has to land behind a "c" that is
    // already there.
    ASSERT_TRUE(PLMWaitFor([&] {
        editor = newest<PLMInternalEditorWindowController>();
        return editor && editor->isLoaded();
    }));
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->textView()->setFocus();
    editor->textView()->moveCursor(QTextCursor::Start);
    // Puts the cursor between "c" and its newline, so typing "d" gives "cd\n". At the end of the
    // document it would give "c\nd".
    editor->textView()->moveCursor(QTextCursor::EndOfLine);
    QTest::keyClicks(editor->textView(), QStringLiteral("d"));
    EXPECT_TRUE(editor->window()->isWindowModified());
    QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return tree.read("files/c.txt") == "cd\n"; }));
    // The mark may be cleared a moment after the file is written, so it gets its own wait.
    EXPECT_TRUE(PLMWaitFor([&] { return !editor->window()->isWindowModified(); }));
    editor->window()->close();
}

} // namespace
