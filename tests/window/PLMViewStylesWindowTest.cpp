// SPDX-License-Identifier: GPL-3.0-or-later
// View styles saved from a pane and applied again from their keys, the
// manager sheet, the palette, and exchange files.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMViewStyleStore.h"
#include "features/palette/PLMCommandPaletteItems.h"
#include "features/palette/PLMCommandPaletteWindow.h"
#include "features/viewstyles/PLMMainWindowViewStyles.h"
#include "pane/PLMPane.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The slash is part of the address: QUrl treats "Projects" and "Projects/" as different, and a
// pane's current URL is compared with this form.
QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path + u'/');
}

PLMViewStyleStore &store()
{
    return PLMViewStyleStore::sharedStore();
}

// Keeps the store's order and repeats a name that occurs twice, so comparing this list checks
// order and duplicates as well.
QStringList styleNames()
{
    QStringList names;
    for (const PLMViewStyle &style : store().styles()) {
        names.append(style.name);
    }
    return names;
}

// The sheet showing now, once it shows, with its message.
QMessageBox *sheetTitled(const QString &message)
{
    QMessageBox *found = nullptr;
    // Another alert, or none, just means waiting on, so this can be called while one sheet is
    // being replaced by the next.
    const bool shown = PLMWaitFor([&] {
        found = PLMVisibleAlert();
        return found && found->text() == message;
    });
    // After a timeout the pointer may still hold an alert with a different message, hence the
    // check of the wait's own result.
    return shown ? found : nullptr;
}

// Buttons go by position: in the sheets here 0 carries out the action and, on the save sheet, 1
// leaves without saving. The position has to exist.
void press(QMessageBox *sheet, int button)
{
    PLMAlertButtons(sheet).at(button)->click();
}

// Picks a style and an action in the manager sheet and confirms. A failed assertion here returns
// from this helper only; the calling test goes on, so its next wait may fail too.
void choose(QMessageBox *sheet, const QString &style, const QString &action)
{
    auto *styles = sheet->findChild<QComboBox *>(QStringLiteral("PLMViewStylePopup"));
    auto *actions = sheet->findChild<QComboBox *>(QStringLiteral("PLMViewStyleActionPopup"));
    ASSERT_TRUE(styles && actions);
    // findText() looks for the exact text, so "Wide" does not find "Wide (2)", and gives -1 when
    // nothing matches.
    const int styleIndex = styles->findText(style);
    ASSERT_GE(styleIndex, 0) << style.toStdString();
    styles->setCurrentIndex(styleIndex);
    actions->setCurrentIndex(actions->findText(action));
    press(sheet, 0);
}

// Gives a test a window on a folder with one file and a store without styles. The store is shared
// by the process, so it is emptied before and after each test.
class PLMViewStylesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        // Clearing the saved styles has to come before the reload, which would otherwise bring
        // them back.
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QStringLiteral("viewStyles.items"));
        store().reloadForTesting();
        tree.folder("Projects").file("Projects/a.txt", "a");
        window = std::make_unique<PLMMainWindowController>();
        window->setFrameAutosaveName(QString());
        window->leftPane()->goToURL(folderURL(tree.path("Projects")));
        window->showWindow();
        ASSERT_TRUE(PLMWaitFor(
            [&] { return !window->leftPane()->isListingInProgress() && window->splits()->isPaneSplitReady(); }));
        // Styles are saved from and applied to the active pane, and the tests look at the left
        // one.
        window->setActivePane(window->leftPane());
    }

    void TearDown() override
    {
        // The window goes first, so it is not there to react while the styles are taken away.
        window.reset();
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QStringLiteral("viewStyles.items"));
        store().reloadForTesting();
    }

    // Stores a style with a state made up by the test, bypassing the save sheet, so it can hold
    // values out of range or of the wrong type. The returned style's identifier is what the tests
    // apply or export by, since names may repeat.
    PLMViewStyle added(const QString &name, const QVariantMap &state)
    {
        PLMViewStyle style;
        style.name = name;
        style.state = state;
        store().saveStyle(style);
        return style;
    }

    PLMTestTree tree;
    std::unique_ptr<PLMMainWindowController> window;
};

} // namespace

// Saves the pane's columns as a style, changes them, and gets them back twice: through the manager
// and through the palette.
TEST_F(PLMViewStylesWindowTest, SavedFromItsKeyAndAppliedFromTheManagerAndThePalette)
{
    PLMPane *pane = window->leftPane();
    const QStringList savedColumns = pane->columns().visibleIdentifiers();
    // With a single column, hiding the last one could not leave a different, usable set to restore
    // from.
    ASSERT_GE(savedColumns.size(), 2);

    // No style yet: View Styles goes straight to saving.
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+Shift+V")));
    QMessageBox *save = sheetTitled(QStringLiteral("Save View Style"));
    ASSERT_TRUE(save);
    auto *field = save->findChild<QLineEdit *>(QStringLiteral("PLMViewStyleNameField"));
    ASSERT_TRUE(field);
    // The proposed name comes from the folder shown, here "Projects".
    EXPECT_EQ(field->text(), QStringLiteral("Projects View"));
    // Leaving the sheet with its second button must not store anything, which the empty list of
    // names confirms.
    press(save, 1);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_TRUE(styleNames().isEmpty());

    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+V")));
    save = sheetTitled(QStringLiteral("Save View Style"));
    ASSERT_TRUE(save);
    // Spaces around the name are dropped: "  Wide " is stored, and reported, as "Wide".
    save->findChild<QLineEdit *>(QStringLiteral("PLMViewStyleNameField"))->setText(QStringLiteral("  Wide "));
    press(save, 0);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Saved view style: Wide"));
    ASSERT_EQ(styleNames(), QStringList{"Wide"});
    const QVariantMap state = store().styles().first().state;
    EXPECT_EQ(state.value("version").toInt(), 2);
    // With the preview box left alone the key is absent, rather than there with the value false.
    EXPECT_FALSE(state.contains(QLatin1String(PLMViewStylePreviewIncludedKey)));

    // The columns change, then the style brings them back.
    pane->columns().toggle(savedColumns.last());
    // Makes sure that there is something to restore; otherwise the check after applying would pass
    // without the style doing anything.
    ASSERT_NE(pane->columns().visibleIdentifiers(), savedColumns);
    const bool previewShown = window->splits()->isSidePreviewVisible();
    // The same key opened the save sheet while there was no style; now that one exists it opens
    // the manager.
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+Shift+V")));
    QMessageBox *manager = sheetTitled(QStringLiteral("View Styles"));
    ASSERT_TRUE(manager);
    choose(manager, QStringLiteral("Wide"), QStringLiteral("Apply"));
    ASSERT_TRUE(PLMWaitFor([&] { return pane->columns().visibleIdentifiers() == savedColumns; }));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Applied view style: Wide"));
    // Applying a style changes how the folder is shown, not which folder it is.
    EXPECT_EQ(pane->currentURL(), folderURL(tree.path("Projects")));
    // Saved without the preview: the preview is left alone.
    EXPECT_EQ(window->splits()->isSidePreviewVisible(), previewShown);

    // The palette lists it and applies it.
    pane->columns().toggle(savedColumns.last());
    const QString identifier = store().styles().first().identifier;
    bool listed = false;
    // Palette entries carry the prefix "viewStyle." and the style's identifier. The entry's
    // handler is called directly, as choosing it would do, and the flag catches the case where the
    // loop finds no such entry.
    for (const PLMCommandPaletteItem &item : PLMCommandPaletteItems(*window)) {
        if (item.identifier == QStringLiteral("viewStyle.") + identifier) {
            listed = true;
            EXPECT_EQ(item.title, QStringLiteral("Wide"));
            EXPECT_EQ(item.detail, QStringLiteral("Apply to active pane"));
            EXPECT_EQ(item.category, QStringLiteral("View Styles"));
            item.handler();
        }
    }
    EXPECT_TRUE(listed);
    // Read without waiting: the handler has applied the columns by the time it returns.
    EXPECT_EQ(pane->columns().visibleIdentifiers(), savedColumns);
}

// The state of a style may hold any value, so the width is limited when it is applied, not when it
// is stored.
TEST_F(PLMViewStylesWindowTest, ThePreviewWidthIsClampedWhenApplied)
{
    PLMMainWindowViewStyles &styles = PLMMainWindowViewStyles::of(*window);
    // The limits are 220 and 640: 900 comes down to 640, 100 goes up to 220, and 400.5 lies
    // between them and keeps its fraction.
    const struct {
        QVariant width;
        double expected;
    } cases[] = {{900, 640}, {100, 220}, {400.5, 400.5}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.width.toString().toStdString());
        const PLMViewStyle style
            = added(QStringLiteral("Preview"),
                    {{"previewIncluded", true}, {"previewVisible", true}, {"previewWidth", entry.width}});
        // The styles in this loop share one name, so the identifier is what selects the one just
        // added.
        styles.applyViewStyleWithIdentifier(style.identifier);
        EXPECT_TRUE(window->splits()->isSidePreviewVisible());
        EXPECT_DOUBLE_EQ(window->splits()->sidePreviewWidth(), entry.expected);
    }
    // Hidden again by a style that says so; a width of another kind is left.
    const PLMViewStyle hide = added(QStringLiteral("Hide"), {{"previewIncluded", "yes"}, {"previewVisible", 0}});
    // The flags need not be real booleans: the text "yes" counts as included and the number 0 as
    // not visible.
    styles.applyViewStyleWithIdentifier(hide.identifier);
    EXPECT_FALSE(window->splits()->isSidePreviewVisible());
    // Taken before the next style so that an unchanged width can be told from a newly set one.
    const double width = window->splits()->sidePreviewWidth();
    const PLMViewStyle odd = added(QStringLiteral("Odd"), {{"previewIncluded", 1}, {"previewWidth", "900"}});
    styles.applyViewStyleWithIdentifier(odd.identifier);
    EXPECT_FALSE(window->splits()->isSidePreviewVisible());
    // Had the text "900" been read as a number, the width would now be 640 after clamping. It is
    // ignored instead, and the earlier width stays.
    EXPECT_DOUBLE_EQ(window->splits()->sidePreviewWidth(), width);

    // With the box on, the window's preview is saved with the style.
    window->setActivePane(window->leftPane());
    styles.saveCurrentViewStyle();
    QMessageBox *save = sheetTitled(QStringLiteral("Save View Style"));
    ASSERT_TRUE(save);
    save->findChild<QLineEdit *>()->setText(QStringLiteral("With preview"));
    // Ticking this box is what puts the three preview keys into the saved state.
    save->findChild<QCheckBox *>(QStringLiteral("PLMViewStyleIncludePreview"))->setChecked(true);
    press(save, 0);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    const QVariantMap saved = store().styles().last().state;
    EXPECT_EQ(saved.value("previewIncluded"), QVariant(true));
    // The preview is hidden at this point, and that is saved as such; its width is recorded all
    // the same.
    EXPECT_EQ(saved.value("previewVisible"), QVariant(false));
    EXPECT_DOUBLE_EQ(saved.value("previewWidth").toDouble(), width);
}

// Two styles may have the same name, so the manager has to tell them apart by identifier in each
// of its actions.
TEST_F(PLMViewStylesWindowTest, TheManagerDuplicatesRenamesAndDeletesStylesOfOneName)
{
    added(QStringLiteral("Wide"), {{"viewMode", 0}});
    added(QStringLiteral("Wide"), {{"viewMode", 1}});
    PLMMainWindowViewStyles::of(*window).showViewStyles();
    QMessageBox *manager = sheetTitled(QStringLiteral("View Styles"));
    ASSERT_TRUE(manager);
    auto *popup = manager->findChild<QComboBox *>(QStringLiteral("PLMViewStylePopup"));
    ASSERT_EQ(popup->count(), 2);
    // The "(2)" belongs to the label in the list. The stored names are both still "Wide", as the
    // check after duplicating shows.
    EXPECT_EQ(popup->itemText(1), QStringLiteral("Wide (2)"));
    EXPECT_EQ(popup->itemData(1).toString(), store().styles().at(1).identifier);

    // The second style has viewMode 1 and the first 0, so the comparison of states below proves
    // that the chosen one was copied, not the first of that name.
    choose(manager, QStringLiteral("Wide (2)"), QStringLiteral("Duplicate"));
    // The manager opens again, once the old sheet is gone.
    ASSERT_TRUE(PLMWaitFor([&] {
        QMessageBox *now = PLMVisibleAlert();
        // The new manager has the same title as the old one, so the pointers are compared too; the
        // old one is not dereferenced here.
        return now && now != manager && now->text() == QStringLiteral("View Styles");
    }));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("View style duplicated"));
    EXPECT_EQ(styleNames(), (QStringList{"Wide", "Wide", "Wide Copy"}));
    EXPECT_EQ(store().styles().at(2).state, store().styles().at(1).state);

    manager = PLMVisibleAlert();
    choose(manager, QStringLiteral("Wide Copy"), QStringLiteral("Rename"));
    QMessageBox *rename = sheetTitled(QStringLiteral("Rename View Style"));
    ASSERT_TRUE(rename);
    // A name of spaces alone is not accepted: the style keeps its name and the manager comes back.
    rename->findChild<QLineEdit *>()->setText(QStringLiteral("   "));
    press(rename, 0);
    manager = sheetTitled(QStringLiteral("View Styles"));
    ASSERT_TRUE(manager);
    EXPECT_EQ(styleNames(), (QStringList{"Wide", "Wide", "Wide Copy"}));

    // Both of one name stay deletable, then the last deletion asks to save.
    for (const QString &title : {QStringLiteral("Wide (2)"), QStringLiteral("Wide"), QStringLiteral("Wide Copy")}) {
        // Fetched anew in each round, since every action closes the sheet and opens another. After
        // "Wide (2)" is deleted, the remaining one is listed as plain "Wide", which the next round
        // looks for.
        manager = sheetTitled(QStringLiteral("View Styles"));
        ASSERT_TRUE(manager);
        choose(manager, title, QStringLiteral("Delete"));
        // Between two sheets there may be no alert at all, so both conditions are needed: not the
        // old sheet, and not nothing.
        ASSERT_TRUE(PLMWaitFor([&] { return PLMVisibleAlert() != manager && PLMVisibleAlert() != nullptr; }));
        EXPECT_EQ(window->statusMessage(), QStringLiteral("View style deleted"));
    }
    EXPECT_TRUE(styleNames().isEmpty());
    QMessageBox *save = sheetTitled(QStringLiteral("Save View Style"));
    ASSERT_TRUE(save);
    // Leaves the save sheet without storing a style.
    press(save, 1);
}

// Sends a style out to a file and back in, then imports one file that is refused and one that is
// accepted but holds extreme values.
TEST_F(PLMViewStylesWindowTest, ExportedStylesImportAgainAndAHostileImportIsClamped)
{
    PLMMainWindowViewStyles &styles = PLMMainWindowViewStyles::of(*window);
    // The proposed name is the style's name with a fixed ending. A slash would split it into a
    // folder and a file, so "a/b" becomes "a-b".
    EXPECT_EQ(PLMMainWindowViewStyles::proposedExportFileName(QStringLiteral("Compact")),
              QStringLiteral("Compact.pelmar-view-styles.json"));
    EXPECT_EQ(PLMMainWindowViewStyles::proposedExportFileName(QStringLiteral("a/b")),
              QStringLiteral("a-b.pelmar-view-styles.json"));

    const PLMViewStyle wide = added(QStringLiteral("Wide"), {{"viewMode", 0}, {"version", 2}});
    // Export and import finish after the call has returned. The spy is set up before the first of
    // them, and the status line and the store are read only once the signal has come.
    QSignalSpy finished(&styles, &PLMMainWindowViewStyles::fileOperationFinished);
    const QString exported = tree.path("Wide.pelmar-view-styles.json");
    styles.exportViewStyleToFile(wide.identifier, exported);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("View style exported"));
    styles.importViewStylesFromFile(exported);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Imported 1 View Style"));
    // An import adds to the store and does not replace a style of the same name; the newcomer is
    // renamed, here to "Wide 2".
    EXPECT_EQ(styleNames(), (QStringList{"Wide", "Wide 2"}));

    // Too large: the store's message, the store unchanged.
    tree.file("big.json", QByteArray(kPLMViewStyleImportLimit + 1, ' '));
    // One byte over the limit, the smallest file that must be refused. It holds nothing but
    // spaces, yet the message is about the size, not the format.
    styles.importViewStylesFromFile(tree.path("big.json"));
    // The signal comes after a refused import as well, so waiting for it works for success and
    // failure alike.
    ASSERT_TRUE(finished.wait(10'000));
    QMessageBox *error = sheetTitled(QStringLiteral("The View Styles file is larger than the 4 MB safety limit."));
    ASSERT_TRUE(error);
    press(error, 0);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_EQ(styleNames().size(), 2);

    // Any numbers and columns: applying clamps them.
    tree.file("hostile.json", R"({"format": "com.quillbay.pelmar.view-styles", "version": 1, "styles": [
        {"name": "Hostile", "state": {"listRowHeight": 1e308, "iconScale": -5, "viewMode": 3,
         "columnOrder": ["nope", "name", 7], "visibleColumns": [], "columnWidths": {"name": 1e12, "x": 5}}},
        {"name": "Second", "state": {}}]})");
    styles.importViewStylesFromFile(tree.path("hostile.json"));
    ASSERT_TRUE(finished.wait(10'000));
    // The import takes both styles, strange values included; the limits are enforced when a style
    // is applied.
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Imported 2 View Styles"));
    PLMPane *pane = window->leftPane();
    // "Wide" and "Wide 2" are at 0 and 1, so the first style of this file is at 2.
    styles.applyViewStyleWithIdentifier(store().styles().at(2).identifier);
    // The row height of 1e308 has to come down to 34 or less, and the icon scale of -5 has to end
    // up above zero.
    EXPECT_LE(pane->viewStyle().listRowHeight(), 34);
    EXPECT_GT(pane->viewStyle().iconScale(), 0);
    // The style asks for no visible columns at all; the pane keeps at least one, so the list can
    // still be used.
    EXPECT_FALSE(pane->columns().visibleIdentifiers().isEmpty());
    // A column name the pane does not know is dropped from the order instead of being kept.
    EXPECT_FALSE(pane->columns().order().contains(QStringLiteral("nope")));
}
