// SPDX-License-Identifier: GPL-3.0-or-later
// The internal viewer and editor reached as a user reaches them: F3 on an
// image and on a text file, Space through the pane's images, Quick Look and
// Files ▸ View, and F4 with the internal editor chosen, typing and Ctrl+S.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "viewers/PLMImageCanvasView.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMTextEditor.h"

#include <QImage>
#include <QMenu>

namespace {

QAction *menuItem(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0).remove(u'&') == title && !action->menu()) {
            return action;
        }
    }
    return nullptr;
}

class PLMInternalViewerRoadTest : public PLMAppWindowTest
{
protected:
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
    void TearDown() override
    {
        settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
        settings().setString(QString(), QLatin1String(PLMSettingEditFilesWith));
        PLMAppWindowTest::TearDown();
    }
    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    void select(const char *name)
    {
        PLMPane &pane = *controller->leftPane();
        const qsizetype row
            = PLMTestRowForURL(pane, QUrl::fromLocalFile(tree.path("files/" + QString::fromLatin1(name))));
        ASSERT_GE(row, 0) << name;
        PLMTestUserSelectsRows(pane, {row});
        controller->leftPane()->focus();
    }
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
    PLMInternalViewerWindowController *loadedViewer() const
    {
        PLMInternalViewerWindowController *viewer = nullptr;
        EXPECT_TRUE(PLMWaitFor([&] {
            viewer = newest<PLMInternalViewerWindowController>();
            return viewer && !viewer->isLoading();
        }));
        return viewer;
    }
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
    EXPECT_EQ(viewer->siblingURLs().size(), 4);

    // Space, pressed in the viewer, steps to the next image.
    viewer->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(PLMWaitFor([&] { return viewer->url() == QUrl::fromLocalFile(tree.path("files/d.png")); }));
    ASSERT_TRUE(PLMWaitFor([&] { return !viewer->isLoading(); }));
    EXPECT_EQ(viewer->mode(), Mode::Image);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I);
    EXPECT_TRUE(viewer->imageView()->showsInfoOverlay());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(PLMWaitFor([&] { return !viewer->window()->isVisible(); }));
    closeViewers();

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
    EXPECT_EQ(numbers, (QList<quint64>{1, 2, 3}));
    closeViewers();
}

TEST_F(PLMInternalViewerRoadTest, QuickLookAndTheFilesMenuReachTheSameViewer)
{
    select("c.txt");
    EXPECT_TRUE(PLMTestWindowPress(*controller, QStringLiteral("Ctrl+Q"))); // Quick Look
    PLMInternalViewerWindowController *viewer = loadedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->url(), QUrl::fromLocalFile(tree.path("files/c.txt")));
    EXPECT_EQ(viewer->textView()->toPlainText(), QStringLiteral("c\n"));
    closeViewers();

    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    select("d.png");
    QAction *view = nullptr;
    for (QMenu *menu : delegate.commands()->menuBar()->menus()) {
        if (menu->title().remove(u'&') == QStringLiteral("Files")) {
            view = menuItem(menu, QStringLiteral("View"));
        }
    }
    ASSERT_TRUE(view);
    view->trigger();
    viewer = loadedViewer();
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
    ASSERT_TRUE(PLMWaitFor([&] {
        editor = newest<PLMInternalEditorWindowController>();
        return editor && editor->isLoaded();
    }));
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->textView()->setFocus();
    editor->textView()->moveCursor(QTextCursor::Start);
    editor->textView()->moveCursor(QTextCursor::EndOfLine);
    QTest::keyClicks(editor->textView(), QStringLiteral("d"));
    EXPECT_TRUE(editor->window()->isWindowModified());
    QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return tree.read("files/c.txt") == "cd\n"; }));
    EXPECT_TRUE(PLMWaitFor([&] { return !editor->window()->isWindowModified(); }));
    editor->window()->close();
}

} // namespace
