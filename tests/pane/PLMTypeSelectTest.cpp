// SPDX-License-Identifier: GPL-3.0-or-later
// Type-to-select in the list and the grids: folding, the pause that starts a new text,
// modifiers, and keys the key map binds.
#include "pane/selection/PLMTypeSelect.h"
#include "core/PLMKeymap.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/widgets/PLMIconCollectionView.h"
#include "pane/widgets/PLMTableView.h"
#include "tests/pane/PLMSelectionHost.h"

#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

// The typed text has to be a prefix of the name once both are folded. Each pair is tried as a list
// of its own, so a failure message names exactly one pair.
TEST(PLMTypeSelect, FoldsCaseAndAccentsOnlyAsFarAsItCompares)
{
    struct Case {
        const char *name;
        const char *typed;
        bool matches;
    };
    // Folding works across forms: "ecl" finds a precomposed É, and a precomposed é finds an E
    // followed by a combining accent. A prefix is enough, so "file1" matches "file10" but not
    // "file2". Empty text matches nothing, although it is formally a prefix of every name.
    const Case cases[] = {
        {"Apple", "ap", true},
        {"apple", "AP", true},
        {"\u00c9clair", "ecl", true},       // É precomposed
        {"E\u0301clair", "\u00e9cl", true}, // decomposed name, precomposed text
        {"Zo\u00eb.txt", "zoe", true},
        {"Stra\u00dfe", "stra\u00df", true},
        {"file10", "file1", true},
        {"file2", "file1", false},
        {"ap", "apple", false},                     // a name shorter than the text
        {"\U0001F600 smile", "\U0001F600 s", true}, // outside the basic plane
        {"banana", "", false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // With a single row the search becomes a yes-or-no question: row 0 means a match, and any
        // other result counts as none.
        EXPECT_EQ(PLMTypeSelect::firstMatchingRow(
                      1, [&](qsizetype) { return name; }, QString::fromUtf8(c.typed))
                      == 0,
                  c.matches)
            << c.name << " / " << c.typed;
    }
}

namespace {

// A list of names in a real table, its selection kept as the pane keeps it,
// and a clock the test moves.
struct TypeSelectFixture {
    // The model is filled before the selection is reset, because the reset takes the row count
    // from it.
    TypeSelectFixture()
    {
        // Neighbours share beginnings on purpose. "ap" fits both Apple and apricot, "ecl" both
        // Éclair and eclipse, and "x" both x2 and x10, so a further letter has to move the
        // selection down.
        for (const char *name : {"..", "Apple", "apricot", "Banana", "\u00c9clair", "eclipse", "x2", "x10"}) {
            model.appendRow(new QStandardItem(QString::fromUtf8(name)));
        }
        table.setModel(&model);
        selection.reset(model.rowCount());
        host.shown = &selection;
        table.setHost(&host);
        QObject::connect(&table, &PLMTableView::selectionChangeRequested,
                         [this](const QList<qsizetype> &rows) { selection.setRows(rows); });
        // The clock reads `now` through `this` at each call, so a test moves time by changing the
        // field. The fixture therefore has to stay where it was built.
        table.setTypeSelectClock([this] { return now; });
        table.resize(400, 300);
    }

    QString selectedName() const
    {
        return selection.count() == 1 ? model.item(int(selection.firstRow()))->text() : QStringLiteral("<none>");
    }

    // The table is declared after the model, selection and host it is given, so it is destroyed
    // before them.
    QStandardItemModel model;
    PLMPaneSelection selection;
    PLMSelectionHost host;
    PLMTableView table;
    std::chrono::milliseconds now{100'000};
};

} // namespace

TEST(PLMTypeSelect, TypedLettersSelectTheFirstMatchingRowUntilAPause)
{
    TypeSelectFixture f;
    // Taken from the table itself, so the steps keep their meaning if the interval changes.
    const auto interval = f.table.typeSelect().interval();
    const auto quick = interval / 4;
    // One millisecond past the interval is enough to make the next letter start a new text.
    const auto pause = interval + std::chrono::milliseconds(1);
    struct Step {
        std::chrono::milliseconds after;
        Qt::Key key;
        const char *text;
        Qt::KeyboardModifiers modifiers;
        const char *selected;
    };
    // The steps build on each other. "a" and "ap" stay on Apple and "apr" moves to apricot; "Ecl"
    // stays on Éclair until "i" leaves only eclipse. After Down, a quick "x" gives x2; had it been
    // added to the old text, "xx" would match nothing and x10 would stay selected.
    const Step steps[] = {
        {pause, Qt::Key_A, "a", Qt::NoModifier, "Apple"},
        {quick, Qt::Key_P, "p", Qt::NoModifier, "Apple"},
        {quick, Qt::Key_R, "r", Qt::NoModifier, "apricot"},
        {pause, Qt::Key_B, "b", Qt::NoModifier, "Banana"}, // a new text after the pause
        {pause, Qt::Key_E, "E", Qt::ShiftModifier, "\u00c9clair"},
        {quick, Qt::Key_C, "c", Qt::NoModifier, "\u00c9clair"},
        {quick, Qt::Key_L, "l", Qt::NoModifier, "\u00c9clair"},
        {quick, Qt::Key_I, "i", Qt::NoModifier, "eclipse"},
        {pause, Qt::Key_Q, "q", Qt::NoModifier, "eclipse"}, // no match: nothing changes
        {pause, Qt::Key_B, "b", Qt::AltModifier, "eclipse"},
        {pause, Qt::Key_B, "b", Qt::MetaModifier, "eclipse"},
        {pause, Qt::Key_X, "x", Qt::NoModifier, "x2"},
        {quick, Qt::Key_Down, "", Qt::NoModifier, "x10"},
        {quick, Qt::Key_X, "x", Qt::NoModifier, "x2"}, // a named key started a new text
        {quick, Qt::Key_1, "1", Qt::NoModifier, "x10"},
    };
    for (const Step &step : steps) {
        // The clock moves before the key is sent, so `after` is the gap since the previous key.
        f.now += step.after;
        // QTest makes the typed character from the key; `text` serves only the failure message.
        QTest::keyClick(&f.table, step.key, step.modifiers);
        EXPECT_EQ(f.selectedName(), QString::fromUtf8(step.selected)) << step.text << " after " << step.after.count();
    }
}

TEST(PLMTypeSelect, KeysOfTheKeyMapAreNotTaken)
{
    TypeSelectFixture f;
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // The binding is built from a key event, so it is spelled the way the key map spells that
    // press.
    const QString shortcut = PLMKeymap::shortcutString(PLMKeyDescriptionFromEvent(b));
    const PLMCommand command = PLMCommand::CalculateFolderSize;
    // Hotkeys are set through static calls and so outlast this test. The old ones are kept here to
    // be put back.
    const QStringList before = PLMKeymap::hotkeysForCommand(command);
    PLMKeymap::setHotkeys(QStringList{shortcut}, command);
    QTest::keyClick(&f.table, Qt::Key_B);
    // A failed EXPECT does not end the test, so the hotkeys are restored below in either case.
    EXPECT_EQ(f.selectedName(), QStringLiteral("<none>"));
    PLMKeymap::setHotkeys(before, command);
    f.now += std::chrono::seconds(5);
    // The same key now selects Banana, which shows that the binding, and nothing else about the
    // key, held it back before.
    QTest::keyClick(&f.table, Qt::Key_B);
    EXPECT_EQ(f.selectedName(), QStringLiteral("Banana"));
}

TEST(PLMTypeSelect, TheGridsTypeAsTheListDoes)
{
    QStandardItemModel model;
    for (const char *name : {"..", "Apple", "apricot", "Banana", "\u00c9clair", "eclipse"}) {
        model.appendRow(new QStandardItem(QString::fromUtf8(name)));
    }
    struct Step {
        bool pause;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *selected;
    };
    const Step steps[] = {
        {true, Qt::Key_A, Qt::NoModifier, "Apple"},
        {false, Qt::Key_P, Qt::NoModifier, "Apple"},
        {false, Qt::Key_R, Qt::NoModifier, "apricot"},
        {true, Qt::Key_E, Qt::ShiftModifier, "\u00c9clair"},
        {false, Qt::Key_C, Qt::NoModifier, "\u00c9clair"},
        {false, Qt::Key_L, Qt::NoModifier, "\u00c9clair"},
        {false, Qt::Key_I, Qt::NoModifier, "eclipse"},
        {true, Qt::Key_Q, Qt::NoModifier, "eclipse"}, // no match: nothing changes
        {true, Qt::Key_B, Qt::AltModifier, "eclipse"},
    };
    // Both kinds run the same steps on the same model, each with a new selection and clock, so
    // nothing carries over from the first grid to the second.
    for (const auto kind : {PLMIconCollectionView::Kind::Icons, PLMIconCollectionView::Kind::Columns}) {
        PLMIconCollectionView grid(kind);
        grid.setModel(&model);
        grid.resize(400, 300);
        PLMPaneSelection selection;
        selection.reset(model.rowCount());
        PLMSelectionHost host;
        host.shown = &selection;
        grid.setHost(&host);
        QObject::connect(&grid, &PLMIconCollectionView::selectionChangeRequested,
                         [&selection](const QList<qsizetype> &rows) { selection.setRows(rows); });
        std::chrono::milliseconds now{100'000};
        grid.setTypeSelectClock([&now] { return now; });
        // Used only for its interval, so the steps assume that the grid keeps the default one.
        const PLMTypeSelect reference;
        for (const Step &step : steps) {
            now += step.pause ? reference.interval() + std::chrono::milliseconds(1) : reference.interval() / 4;
            QTest::keyClick(&grid, step.key, step.modifiers);
            const QString selected
                = selection.count() == 1 ? model.item(int(selection.firstRow()))->text() : QStringLiteral("<none>");
            EXPECT_EQ(selected, QString::fromUtf8(step.selected)) << int(kind) << " " << step.key;
            // The current index has to move together with the selection, also on steps that leave
            // the row unchanged.
            EXPECT_EQ(grid.currentIndex().row(), selection.firstRow());
        }
    }
}
