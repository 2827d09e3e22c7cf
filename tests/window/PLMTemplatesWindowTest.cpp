// SPDX-License-Identifier: GPL-3.0-or-later
// The new-file templates editor, opened from the window's command: built-ins
// read-only, duplicating one, the two refusals, and a saved template's
// shortcut creating its file.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "features/templates/PLMTemplatesWindowController.h"
#include "pane/PLMPane.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Store = PLMNewFileTemplateStore;

// The alert's message and informative text once it shows; closes it.
QStringList takeAlert()
{
    // A timeout gives an empty list, so a caller comparing the texts fails with a readable
    // difference instead of going on with a null alert.
    if (!PLMWaitFor([] { return PLMVisibleAlert() != nullptr; })) {
        return {};
    }
    // The texts are read before the click, because the alert may not outlive being closed.
    QMessageBox *alert = PLMVisibleAlert();
    const QStringList texts = {alert->text(), alert->informativeText()};
    PLMAlertButtons(alert).first()->click();
    // Waiting until the alert is gone keeps the next call from taking the same one again, which
    // matters where one test provokes several alerts in a row.
    PLMWaitFor([] { return PLMVisibleAlert() == nullptr; });
    return texts;
}

// Runs against a real main window whose left pane shows an empty folder. The template store and
// the settings behind it are shared by the whole process, so custom templates are cleared both
// before and after a test; the counts in the tests rest on that.
class PLMTemplatesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests press keys and expect clashes with command keys, so the keymap has to be the
        // default one whatever ran before.
        PLMKeymap::resetDefaultHotkeys();
        // The saved list is cleared first and the store reloaded after it; the other way round the
        // store would reload the old templates.
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMSettingNewFileTemplatesCustom));
        Store::sharedStore().reloadForTesting();
        tree.folder("work");
        window = std::make_unique<PLMMainWindowController>();
        window->setFrameAutosaveName(QString());
        window->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("work") + u'/'));
        window->showWindow();
        // A fatal failure here keeps the test body from running, so the tests can take a listed
        // pane and a laid-out window for granted.
        ASSERT_TRUE(PLMWaitFor(
            [&] { return !window->leftPane()->isListingInProgress() && window->splits()->isPaneSplitReady(); }));
        // The shortcut test expects its file in "work", the folder of this pane.
        window->setActivePane(window->leftPane());
    }

    void TearDown() override
    {
        // The window goes before the store is reset, and takes the editor, one of its child
        // objects, with it. Neither is then left showing templates that have just been removed.
        window.reset();
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMSettingNewFileTemplatesCustom));
        Store::sharedStore().reloadForTesting();
    }

    // Opens the editor through the window's command handling and then looks it up among the
    // window's child objects. Returns null when there is no editor or it is not visible, so
    // callers assert the result before using it. It can be called again to bring a hidden editor
    // back.
    PLMTemplatesWindowController *openEditor()
    {
        window->handleCommand(PLMCommand::ManageNewFileTemplates);
        auto *editor = window->findChild<PLMTemplatesWindowController *>();
        return editor && editor->window()->isVisible() ? editor : nullptr;
    }

    PLMTestTree tree;
    std::unique_ptr<PLMMainWindowController> window;
};

} // namespace

// Follows the selection: a built-in row fills the fields but locks them, and + turns the selected
// row into an editable draft that is not stored until it is saved.
TEST_F(PLMTemplatesWindowTest, BuiltInsAreReadOnlyAndPlusDuplicatesTheSelection)
{
    PLMTemplatesWindowController *editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->window()->windowTitle(), QStringLiteral("New-File Templates"));
    // Seven is the number of built-ins, rows 0 to 6. The other tests build on it: the first saved
    // template makes eight and sits in row 7.
    EXPECT_EQ(editor->tableView()->count(), 7);
    EXPECT_EQ(editor->tableView()->currentRow(), 0);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Plain Text"));
    EXPECT_TRUE(editor->nameField()->isReadOnly());
    EXPECT_TRUE(editor->contentView()->isReadOnly());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->removeButton()->isEnabled());
    EXPECT_FALSE(editor->paletteButton()->isEnabled());
    EXPECT_EQ(editor->noteLabel()->text(),
              QStringLiteral("Built-in templates are read-only. Duplicate one with + to customize it."));
    // The same editor every time.
    EXPECT_EQ(openEditor(), editor);

    // Moving the selection is what loads a template into the fields; the checks after + compare
    // against this row, so a wrong row ends the test here.
    editor->tableView()->setCurrentRow(1);
    ASSERT_EQ(editor->nameField()->text(), QStringLiteral("Markdown"));
    editor->addButton()->click();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Markdown Copy"));
    EXPECT_EQ(editor->fileNameField()->text(), QStringLiteral("README.md"));
    EXPECT_EQ(editor->contentView()->toPlainText(), QStringLiteral("# {{name}}\n\nCreated {{date}}.\n"));
    // The copy takes over file name and content but starts without a shortcut, as a shortcut may
    // belong to one owner and saving refuses a taken one.
    EXPECT_TRUE(editor->shortcutField()->text().isEmpty());
    EXPECT_FALSE(editor->nameField()->isReadOnly());
    EXPECT_FALSE(editor->contentView()->isReadOnly());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // The three places where a template can be offered start ticked in a draft, and can be
    // changed, unlike the palette box of a built-in above.
    for (QCheckBox *box : {editor->paletteButton(), editor->fileMenuButton(), editor->contextMenuButton()}) {
        EXPECT_TRUE(box->isChecked() && box->isEnabled());
    }
    // The draft has no row of its own, so the selection is cleared. The second click on + below
    // depends on this: with a row still selected it would duplicate that row.
    EXPECT_TRUE(editor->tableView()->selectedItems().isEmpty());
    // Only saved templates are stored.
    EXPECT_EQ(Store::sharedStore().templates().size(), 7);

    // With nothing selected, + gives the defaults.
    editor->addButton()->click();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("New Template"));
    EXPECT_EQ(editor->fileNameField()->text(), QStringLiteral("new-file.txt"));
}

// Every row keeps an 18-point place for its symbol, found in the icon theme
// or not, so that the names stand in one line.
TEST_F(PLMTemplatesWindowTest, EveryRowKeepsItsSymbolsPlace)
{
    PLMTemplatesWindowController *editor = openEditor();
    ASSERT_TRUE(editor);
    // Without this an empty list would pass, as the loop would check nothing.
    ASSERT_GT(editor->tableView()->count(), 0);
    for (int row = 0; row < editor->tableView()->count(); ++row) {
        const QListWidgetItem *item = editor->tableView()->item(row);
        SCOPED_TRACE(item->text().toStdString());
        // An icon without any image gives a null pixmap, so this fails for a row whose symbol was
        // not found and got no blank placeholder.
        EXPECT_FALSE(item->icon().pixmap(18, 18).isNull());
    }
}

// Tries one draft with several bad inputs. A refused save has to explain itself, store nothing and
// leave the fields as they were typed.
TEST_F(PLMTemplatesWindowTest, SavingRefusesBadNamesAndTakenShortcuts)
{
    PLMTemplatesWindowController *editor = openEditor();
    ASSERT_TRUE(editor);
    // The editor opens on a built-in, where Save is disabled; + gives a draft that can be saved.
    editor->addButton()->click();
    const struct {
        const char *label;
        QString name;
        QString fileName;
        QString shortcut;
        QStringList alert;
    } cases[] = {
        {"empty name", QStringLiteral("  "), QStringLiteral("a.txt"), {}, {"Enter a template name.", ""}},
        {"colon",
         QStringLiteral("Report"),
         QStringLiteral("report:{{date}}.txt"),
         {},
         {"Invalid template file name", "File names cannot contain a slash or colon."}},
        {"token case",
         QStringLiteral("Report"),
         QStringLiteral("{{Date}}.txt"),
         {},
         {"Invalid template file name", "The file name contains an unknown or incomplete token."}},
        {"a command's key",
         QStringLiteral("Report"),
         QStringLiteral("r.txt"),
         QStringLiteral("ctrl+opt+v"),
         {"Shortcut already in use", "That shortcut is already assigned to a Pelmar command."}},
        {"a command's key with its modifiers in another order",
         QStringLiteral("Report"),
         QStringLiteral("r.txt"),
         QStringLiteral("Opt+Ctrl+V"),
         {"Shortcut already in use", "That shortcut is already assigned to a Pelmar command."}},
    };
    // Every field is set again in each round, so nothing carries over from the case before. A name
    // of two spaces counts as empty. That case expects two strings, the second empty, which
    // differs from the empty list takeAlert() gives when no alert came.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        editor->nameField()->setText(c.name);
        editor->fileNameField()->setText(c.fileName);
        editor->shortcutField()->setText(c.shortcut);
        editor->saveButton()->click();
        EXPECT_EQ(takeAlert(), c.alert);
        // Still the built-ins alone: the draft was not stored before the refusal.
        EXPECT_EQ(Store::sharedStore().templates().size(), 7);
        // The fields keep what the user typed.
        EXPECT_EQ(editor->fileNameField()->text(), c.fileName);
    }
    // The editor's focus is in the shortcut field (the window need not be
    // the active one here).
    EXPECT_EQ(editor->window()->focusWidget(), editor->shortcutField());
}

// Takes a template the whole way: duplicated, saved, started from its shortcut, named in the
// prompt, written to disk and finally removed.
TEST_F(PLMTemplatesWindowTest, ADuplicatedTemplateWithAShortcutCreatesItsFile)
{
    PLMTemplatesWindowController *editor = openEditor();
    ASSERT_TRUE(editor);
    editor->tableView()->setCurrentRow(1);
    editor->addButton()->click();
    editor->shortcutField()->setText(QStringLiteral("Ctrl+Opt+M"));
    // The token is expanded when a file is created, not on saving. Here it stands for the
    // template's name, so "{{name}}-notes.md" is proposed as "Markdown Copy-notes.md".
    editor->fileNameField()->setText(QStringLiteral("{{name}}-notes.md"));
    editor->saveButton()->click();
    ASSERT_EQ(Store::sharedStore().templates().size(), 8);
    // New templates are appended, so the last one is the one just saved. It is held as a copy,
    // independent of later changes to the store's list.
    const PLMNewFileTemplate saved = Store::sharedStore().templates().last();
    EXPECT_EQ(saved.name, QStringLiteral("Markdown Copy"));
    EXPECT_EQ(saved.shortcut, QStringLiteral("Ctrl+Opt+M"));
    EXPECT_FALSE(saved.isBuiltIn());
    // The list shows it at the end and selects the first row again.
    EXPECT_EQ(editor->tableView()->count(), 8);
    // Row 7 is the first after the built-ins in rows 0 to 6.
    EXPECT_EQ(editor->tableView()->item(7)->text(), QStringLiteral("Markdown Copy"));
    EXPECT_EQ(editor->tableView()->currentRow(), 0);

    // The key reaches the main window and creates the file in the pane.
    editor->window()->hide();
    window->window()->activateWindow();
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+M")));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // The shortcut does not create the file straight away: a prompt comes first, with the expanded
    // file name filled in.
    auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Markdown Copy-notes.md"));
    // The first button accepts the proposed name unchanged.
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    const QString created = tree.path("work/Markdown Copy-notes.md");
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(created); }));
    QFile file(created);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In the content {{name}} is the new file's name without its extension, "Markdown Copy-notes",
    // not the template's name. The comparison stops after "Created " because the date changes from
    // day to day.
    EXPECT_TRUE(file.readAll().startsWith("# Markdown Copy-notes\n\nCreated "));

    // Removing it takes it out of the list at once; built-ins stay.
    editor = openEditor();
    // The saved template is in row 7 again; selecting it makes Remove act on it.
    editor->tableView()->setCurrentRow(7);
    editor->removeButton()->click();
    EXPECT_EQ(Store::sharedStore().templates().size(), 7);
    EXPECT_EQ(editor->tableView()->count(), 7);
    editor->tableView()->setCurrentRow(0);
    // Clicking a disabled button does nothing in Qt, and Remove is disabled for a built-in, so
    // both this row and the count stay.
    editor->removeButton()->click();
    EXPECT_EQ(Store::sharedStore().templates().size(), 7);
}
