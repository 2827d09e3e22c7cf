// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMNewFileTemplateStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMNotificationCenter.h"

#include <gtest/gtest.h>

namespace {

using Store = PLMNewFileTemplateStore;

// The identifier stays as the constructor left it. Saving relies on that being distinct for each
// new template: two made here are stored side by side, and a copy saved again replaces its
// original.
PLMNewFileTemplate named(const QString &name, const QString &pattern)
{
    PLMNewFileTemplate entry;
    entry.name = name;
    entry.suggestedFileName = pattern;
    return entry;
}

QStringList identifiers(const QList<PLMNewFileTemplate> &templates)
{
    QStringList result;
    for (const PLMNewFileTemplate &entry : templates) {
        result.append(entry.identifier);
    }
    return result;
}

// Counts the change notifications while it lives.
struct ChangeCounter {
    // The counters are declared before the observers, so they are still alive while the observers
    // are destroyed in reverse order. The callbacks hold this, so a counter must not be copied or
    // moved.
    int count = 0;
    int settings = 0;
    PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMNewFileTemplatesDidChangeNotification), nullptr, [this](const PLMNotification &) { ++count; });
    PLMNotificationObserver settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, [this](const PLMNotification &) { ++settings; });
};

class PLMNewFileTemplateStoreTest : public ::testing::Test
{
protected:
    // The store and the settings behind it are shared by the whole process. Emptying the list
    // before and after each test leaves just the built-ins and keeps one test's templates from
    // shifting the indexes of the next.
    void SetUp() override { store(QVariantList()); }
    void TearDown() override { store(QVariantList()); }

    // The order matters: the template store works from its own copy of the list, so the settings
    // are written first and the reload then picks them up.
    static Store &store(const QVariant &stored)
    {
        PLMSettingsStore::sharedStore().setArray(stored.toList(), QLatin1String(PLMSettingNewFileTemplatesCustom));
        Store::sharedStore().reloadForTesting();
        return Store::sharedStore();
    }
};

// The order is part of the expectation, since the tests find the built-ins by index 0 to 6 and the
// first custom template at 7.
const QStringList kBuiltIns = {
    QStringLiteral("builtin.text"),          QStringLiteral("builtin.markdown"), QStringLiteral("builtin.json"),
    QStringLiteral("builtin.shell"),         QStringLiteral("builtin.html"),     QStringLiteral("builtin.config"),
    QStringLiteral("builtin.project-notes"),
};

} // namespace

TEST_F(PLMNewFileTemplateStoreTest, StoredEntriesLoadAfterTheBuiltInsAndBadOnesAreSkipped)
{
    EXPECT_EQ(identifiers(Store::sharedStore().templates()), kBuiltIns);
    // Only the first and last entries are usable. The second is no map, the third has an empty
    // file name and the fourth has no name, so 7 built-ins and 2 entries make 9. The last one also
    // carries values of the wrong type, which must not cost the whole entry.
    const QVariantList stored = {
        QVariantMap{{"id", "A"}, {"name", "Notes"}, {"fileName", "n.md"}, {"palette", false}},
        QStringLiteral("not a dictionary"),
        QVariantMap{{"id", "B"}, {"name", "No file name"}, {"fileName", ""}},
        QVariantMap{{"id", "C"}, {"fileName", "x.txt"}},
        QVariantMap{{"name", "Fresh id"}, {"fileName", "f.txt"}, {"symbol", 7}, {"fileMenu", "odd"}},
    };
    const QList<PLMNewFileTemplate> all = store(stored).templates();
    ASSERT_EQ(all.size(), 9);
    EXPECT_EQ(identifiers(all).mid(0, 7), kBuiltIns);
    const PLMNewFileTemplate &notes = all.at(7);
    EXPECT_EQ(notes.identifier, QStringLiteral("A"));
    EXPECT_FALSE(notes.showsInPalette);
    // Only the palette flag was stored, as false; the flags that are absent count as on.
    EXPECT_TRUE(notes.showsInFileMenu);
    EXPECT_TRUE(notes.showsInContextMenu);
    EXPECT_FALSE(notes.isBuiltIn());
    const PLMNewFileTemplate &fresh = all.at(8);
    // A UUID without braces has 32 hexadecimal digits and 4 hyphens, 36 characters. It is made up
    // because the entry has no id of its own.
    EXPECT_EQ(fresh.identifier.size(), 36);
    EXPECT_EQ(fresh.identifier, fresh.identifier.toUpper());
    // The stored symbol is the number 7. It is not turned into the text "7" but gives way to the
    // default symbol.
    EXPECT_EQ(fresh.symbolName, QStringLiteral("doc.text"));
    // The text "odd" is no switch value and leaves the template in the menu.
    EXPECT_TRUE(fresh.showsInFileMenu);
}

TEST_F(PLMNewFileTemplateStoreTest, TheSevenBuiltIns)
{
    const struct {
        const char *identifier;
        const char *name;
        const char *fileName;
        const char *symbol;
    } expected[] = {
        {"builtin.text", "Plain Text", "new-file.txt", "doc.text"},
        {"builtin.markdown", "Markdown", "README.md", "text.document"},
        {"builtin.json", "JSON", "data.json", "curlybraces"},
        {"builtin.shell", "Shell Script", "script.sh", "terminal"},
        {"builtin.html", "HTML Document", "index.html", "chevron.left.forwardslash.chevron.right"},
        {"builtin.config", "Configuration", "app.conf", "gearshape.2"},
        {"builtin.project-notes", "Project Notes", "PROJECT-NOTES.md", "checklist"},
    };
    const QList<PLMNewFileTemplate> all = Store::sharedStore().templates();
    // The size has to match before the loop, which uses one index for both lists.
    ASSERT_EQ(all.size(), std::size(expected));
    for (qsizetype i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].identifier);
        EXPECT_EQ(all.at(i).identifier, QString::fromUtf8(expected[i].identifier));
        EXPECT_EQ(all.at(i).name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(all.at(i).suggestedFileName, QString::fromUtf8(expected[i].fileName));
        EXPECT_EQ(all.at(i).symbolName, QString::fromUtf8(expected[i].symbol));
        EXPECT_TRUE(all.at(i).isBuiltIn());
        EXPECT_TRUE(all.at(i).shortcut.isEmpty());
    }
    // Index 3 is the shell script. The content ends in an empty line, and the comparison is exact,
    // so the line breaks count as well.
    EXPECT_EQ(all.at(3).content, QStringLiteral("#!/usr/bin/env bash\n\nset -euo pipefail\n\n"));
}

TEST_F(PLMNewFileTemplateStoreTest, SavingReplacesInPlaceAndRefusalsPostNothing)
{
    Store &templates = Store::sharedStore();
    // Created after SetUp has reset the store, so only changes made by this test are counted.
    ChangeCounter changes;
    PLMNewFileTemplate first = named(QStringLiteral("One"), QStringLiteral("one.txt"));
    templates.saveTemplate(first);
    templates.saveTemplate(named(QStringLiteral("Two"), QStringLiteral("two.txt")));
    // This edits the local copy only; the store keeps the old name until the copy, with the same
    // identifier, is saved again.
    first.name = QStringLiteral("One, renamed");
    templates.saveTemplate(first);
    // Two additions and one replacement, each posting once.
    EXPECT_EQ(changes.count, 3);
    // The list is the store's own: no settings change notice.
    EXPECT_EQ(changes.settings, 0);
    // Seven built-ins and two custom templates: the third save added no entry, and the renamed
    // template is still at index 7, ahead of "Two".
    ASSERT_EQ(templates.templates().size(), 9);
    EXPECT_EQ(templates.templates().at(7).name, QStringLiteral("One, renamed"));

    // Refused without a word.
    PLMNewFileTemplate builtIn = *templates.templateWithIdentifier(QStringLiteral("builtin.json"));
    // The copy keeps the built-in's identifier, so saving it would amount to changing a built-in.
    builtIn.name = QStringLiteral("Changed");
    templates.saveTemplate(builtIn);
    templates.saveTemplate(named(QString(), QStringLiteral("x")));
    templates.saveTemplate(named(QStringLiteral("x"), QString()));
    templates.removeTemplateWithIdentifier(QStringLiteral("builtin.text"));
    templates.removeTemplateWithIdentifier(QStringLiteral("unknown"));
    // None of the five refused calls, three saves and two removals, raised the count.
    EXPECT_EQ(changes.count, 3);
    EXPECT_EQ(templates.templateWithIdentifier(QStringLiteral("builtin.json"))->name, QStringLiteral("JSON"));

    // The list written is the one read back.
    const QString kept = templates.templates().at(7).identifier;
    Store::sharedStore().reloadForTesting();
    EXPECT_EQ(templates.templateWithIdentifier(kept)->name, QStringLiteral("One, renamed"));
    templates.removeTemplateWithIdentifier(kept);
    // One more for the removal alone, so the reload in between posted nothing. What is left is the
    // 7 built-ins and "Two".
    EXPECT_EQ(changes.count, 4);
    EXPECT_EQ(templates.templates().size(), 8);
}

TEST_F(PLMNewFileTemplateStoreTest, FileNamesExpandAndAreChecked)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7));
    struct Case {
        const char *name;
        const char *pattern;
        QString expanded;
        QString error; // empty: accepted
    };
    // U+00E9 takes two bytes in UTF-8, so 128 characters come to 256 bytes, one too many. A limit
    // that counted characters would let this name through.
    const QString tooLong = QString(128, QChar(0x00e9)); // 256 bytes
    // A slash or colon in the template's name is replaced by a hyphen, so "Notes: A/B" gives
    // "Notes- A-B.md", while one typed into the pattern itself stays and is refused. An empty name
    // becomes "File", and white space around the result is trimmed.
    const Case cases[] = {
        {"Notes: A/B", "{{name}}.md", QStringLiteral("Notes- A-B.md"), {}},
        {"", "{{name}}.txt", QStringLiteral("File.txt"), {}},
        {"Log", "log-{{date}}-{{time}}.txt", QStringLiteral("log-2024-03-05-0907.txt"), {}},
        {"Year", "  {{year}} report.txt \n", QStringLiteral("2024 report.txt"), {}},
        // One pass: a name that holds a token is not expanded again.
        {"A{{time}}", "{{name}}-{{date}}.txt", QStringLiteral("A{{time}}-2024-03-05.txt"),
         QStringLiteral("The file name contains an unknown or incomplete token.")},
        {"Case", "{{Date}}.txt", QStringLiteral("{{Date}}.txt"),
         QStringLiteral("The file name contains an unknown or incomplete token.")},
        {"Brace", "x}}.txt", QStringLiteral("x}}.txt"),
         QStringLiteral("The file name contains an unknown or incomplete token.")},
        {"Blank", "  \n", QString(), QStringLiteral("Enter a file name.")},
        {"Dot", ".", QStringLiteral("."), QStringLiteral("The file name cannot be . or ...")},
        {"Dots", "..", QStringLiteral(".."), QStringLiteral("The file name cannot be . or ...")},
        {"Colon", "a:b", QStringLiteral("a:b"), QStringLiteral("File names cannot contain a slash or colon.")},
        {"Slash", "a/b", QStringLiteral("a/b"), QStringLiteral("File names cannot contain a slash or colon.")},
        {"Longest", "", QString(255, u'a'), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMNewFileTemplate entry = named(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern));
        // Only the last row has an expectation of 255 characters. Its pattern is filled in here
        // from the expected text, as 255 letters of one byte each sit exactly on the limit.
        if (c.expanded.size() == 255) {
            entry.suggestedFileName = c.expanded;
        }
        const QString expanded = Store::expandedSuggestedFileNameForTemplate(entry, when);
        EXPECT_EQ(expanded, c.expanded);
        // Validation looks at the expanded name, not the pattern. That is why a token brought in
        // by the template's name, left as it is by the single pass, is refused afterwards. No
        // error is compared as an empty string.
        EXPECT_EQ(Store::fileNameValidationError(expanded).value_or(QString()), c.error);
    }
    EXPECT_EQ(Store::fileNameValidationError(tooLong).value_or(QString()),
              QStringLiteral("The expanded file name is longer than 255 UTF-8 bytes."));

    // The user's locale never reaches a file name.
    const QLocale previous;
    // With this default a localised date would come out as 05.03.2024. The default applies to the
    // whole process, so it is restored right after the expansion and before the check.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = Store::expandedSuggestedFileNameForTemplate(
        named(QStringLiteral("Log"), QStringLiteral("log-{{date}}-{{time}}.txt")), when);
    QLocale::setDefault(previous);
    EXPECT_EQ(german, QStringLiteral("log-2024-03-05-0907.txt"));
}

TEST_F(PLMNewFileTemplateStoreTest, ContentDatesFollowTheLocaleStyles)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7));
    PLMNewFileTemplate entry = named(QStringLiteral("x"), QStringLiteral("x"));
    // The bar occurs in none of the expected dates or times, so splitting at it gives back the
    // three tokens.
    entry.content = QStringLiteral("{{date}}|{{time}}|{{year}}");
    const struct {
        QLocale locale;
        QString date;
        QString time; // without the day period's separator
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("05.03.2024"), QStringLiteral("09:07")},
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Mar 5, 2024"), QStringLiteral("9:07AM")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // The locale is handed in, so the result does not hang on the process default. This is the
        // opposite of file names, whose dates keep one fixed form.
        const QStringList parts
            = Store::renderContentForTemplate(entry, QStringLiteral("a.txt"), when, c.locale).split(u'|');
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts.at(0), c.date);
        QString time = parts.at(1);
        // Depending on the locale data, the time and AM are parted by an ordinary space or by
        // U+202F, the narrow no-break space. Removing both turns either form into "9:07AM".
        time.remove(QChar(0x202f)).remove(u' ');
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(parts.at(2), QStringLiteral("2024"));
    }
}

TEST_F(PLMNewFileTemplateStoreTest, ContentNamesTheFileWithoutItsLastExtension)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7));
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const PLMNewFileTemplate markdown
        = *Store::sharedStore().templateWithIdentifier(QStringLiteral("builtin.markdown"));
    struct Case {
        const char *fileName;
        const char *name;
    };
    // Only the last extension goes, so archive.tar.gz becomes archive.tar. The leading dot of .env
    // does not start an extension; otherwise the name would end up empty.
    const Case cases[]
        = {{"README.md", "README"}, {".env", ".env"}, {"archive.tar.gz", "archive.tar"}, {"plain", "plain"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString rendered = Store::renderContentForTemplate(markdown, QString::fromUtf8(c.fileName), when, locale);
        EXPECT_TRUE(rendered.startsWith(QStringLiteral("# %1\n\nCreated ").arg(QString::fromUtf8(c.name))))
            << rendered.toStdString();
        // The form of the date is covered by the test above, so the year is enough here.
        EXPECT_TRUE(rendered.contains(QLatin1String("2024"))) << rendered.toStdString();
    }
    PLMNewFileTemplate lookalike = named(QStringLiteral("x"), QStringLiteral("x"));
    // Tokens have to match exactly in case and spacing. In content an unknown one stays as plain
    // text and does not stop {{year}} after it, whereas a file name with leftover braces is
    // refused.
    lookalike.content = QStringLiteral("{{Name}} {{ date }} {{year}}");
    EXPECT_EQ(Store::renderContentForTemplate(lookalike, QStringLiteral("a.txt"), when, locale),
              QStringLiteral("{{Name}} {{ date }} 2024"));
}

TEST_F(PLMNewFileTemplateStoreTest, ShortcutConflicts)
{
    Store &templates = Store::sharedStore();
    PLMNewFileTemplate first = named(QStringLiteral("First"), QStringLiteral("a.txt"));
    first.shortcut = QStringLiteral("Ctrl+Opt+K");
    // Only this template is saved. The other entries below are checked as an editor would before
    // saving, so they cannot conflict with each other.
    templates.saveTemplate(first);
    PLMQuickAction deploy;
    deploy.name = QStringLiteral("Deploy");
    deploy.identifier = QStringLiteral("deploy");
    deploy.shortcut = QStringLiteral("Ctrl+Opt+Q");
    PLMQuickActionStore::sharedStore().replaceActions({deploy});
    struct Case {
        const char *name;
        QString shortcut;
        bool sameAsFirst;
        QString expected;
    };
    // Shortcuts are compared without regard to case or surrounding spaces, so " ctrl+opt+k " meets
    // "Ctrl+Opt+K". One that is blank after trimming counts as none and conflicts with nothing,
    // although the built-ins have empty shortcuts too.
    const Case cases[] = {
        {"its own shortcut", QStringLiteral("Ctrl+Opt+K"), true, {}},
        {"another template's, in other case", QStringLiteral(" ctrl+opt+k "), false,
         QStringLiteral("That shortcut is already assigned to “First”.")},
        {"a command's", QStringLiteral("cmd+l"), false,
         QStringLiteral("That shortcut is already assigned to a Pelmar command.")},
        {"a quick action's", QStringLiteral("CTRL+OPT+Q"), false,
         QStringLiteral("That shortcut is already assigned to the quick action “Deploy”.")},
        {"none", QStringLiteral("  "), false, {}},
        {"free", QStringLiteral("Ctrl+Opt+J"), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first row reuses the saved template with its identifier, which is how the check
        // knows not to report it against itself. The others get a new identifier.
        PLMNewFileTemplate entry = c.sameAsFirst ? first : named(QStringLiteral("Other"), QStringLiteral("b.txt"));
        entry.shortcut = c.shortcut;
        // The shortcuts of the commands are passed in by the caller, here just Cmd+L; those of
        // templates and quick actions come from the two shared stores.
        EXPECT_EQ(templates.shortcutConflictForTemplate(entry, {QStringLiteral("Cmd+L")}).value_or(QString()),
                  c.expected);
    }
    // TearDown clears the templates only, so the quick action has to be removed here or it would
    // remain for later tests.
    PLMQuickActionStore::sharedStore().replaceActions({});
}
