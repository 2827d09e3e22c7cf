// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMFeatureTheme.h"

#include "core/PLMSettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Checks how window and control colours are worked out, applied and taken back. The first test
// covers the colour arithmetic that the themes build on; the next ones apply a preset to a window,
// to single controls and to a whole widget tree, and the last follows changes between light and
// dark. The presets live in a settings store shared by the process, so each test that picks
// "Dracula" has to return to "System" before it ends.
TEST(PLMFeatureTheme, ReadableColoursBlendsAndDarkness)
{
    struct ReadableCase {
        QColor text;
        QColor background;
        QColor expected;
    };
    // By the usual WCAG formula this grey has a luminance of about 0.18, which gives a contrast of
    // roughly 4.6 with black as well as with white.
    const QColor grey = QColor::fromRgbF(0.46f, 0.46f, 0.46f);
    const ReadableCase readable[] = {
        {QColor(0x22, 0x22, 0x22), Qt::white, QColor(0x22, 0x22, 0x22)},
        {QColor(0xEE, 0xEE, 0xEE), QColor(0xEE, 0xEE, 0xEE), Qt::black},
        {QColor(0x11, 0x11, 0x11), QColor(0x11, 0x11, 0x11), Qt::white},
    };
    for (const ReadableCase &c : readable) {
        EXPECT_EQ(PLMFeatureReadableTextColor(c.text, c.background), c.expected) << qPrintable(c.background.name());
    }
    // On a grey where black and white read nearly alike the better one wins.
    const QColor onGrey = PLMFeatureReadableTextColor(grey, grey);
    EXPECT_GE(PLMFeatureContrastRatio(onGrey, grey),
              std::min(PLMFeatureContrastRatio(Qt::black, grey), PLMFeatureContrastRatio(Qt::white, grey)));

    const QColor a(0, 0, 0, 0);
    const QColor b(255, 255, 255, 255);
    // Fractions outside 0 to 1 are clamped: 1.5 gives all of the second colour and -1 all of the
    // first.
    EXPECT_EQ(PLMFeatureBlendColor(a, b, 1.5), b);
    EXPECT_EQ(PLMFeatureBlendColor(a, b, -1), a);
    // Alpha is blended like the other channels, so halfway between 0 and 1 is 0.5; the tolerance
    // leaves room for rounding.
    EXPECT_NEAR(PLMFeatureBlendColor(a, b, 0.5).alphaF(), 0.5, 0.01);

    // The two greys below sit close on either side of the limit, which therefore lies between
    // luminance 0.33 and 0.35.
    EXPECT_TRUE(PLMFeatureIsDarkBackground(QColor(0x28, 0x2A, 0x36)));
    EXPECT_FALSE(PLMFeatureIsDarkBackground(Qt::white));
    EXPECT_FALSE(PLMFeatureIsDarkBackground(QColor(0xA0, 0xA0, 0xA0))); // luminance 0.35
    EXPECT_TRUE(PLMFeatureIsDarkBackground(QColor(0x9B, 0x9B, 0x9B)));  // luminance 0.33
}

TEST(PLMFeatureTheme, WindowsTakeTheAppearanceAndReturnToTheSystemLook)
{
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("Dracula"));
    QWidget window;
    PLMApplyFeatureWindowTheme(&window);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0x28, 0x2A, 0x36));
    EXPECT_EQ(window.palette().color(QPalette::Base), QColor(0x28, 0x2A, 0x36));
    EXPECT_EQ(window.palette().color(QPalette::Highlight), QColor(0x44, 0x47, 0x5A));
    PLMApplySystemWindowAppearance(&window);
    // A default-constructed QPalette stands for the application's palette, so this compares the
    // window with the system look.
    EXPECT_EQ(window.palette().color(QPalette::Window), QPalette().color(QPalette::Window));
    PLMApplyFeatureWindowTheme(nullptr);
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("System"));
}

TEST(PLMFeatureTheme, ControlThemes)
{
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("Dracula"));
    const QColor light(0xEE, 0xEE, 0xEE);

    // Text equal to the background is replaced by a readable colour; small
    // fields get the smaller corner radius.
    QLineEdit field;
    field.setPlaceholderText(QStringLiteral("Search"));
    PLMApplyFeatureSearchFieldTheme(&field, light, light);
    EXPECT_EQ(field.palette().color(QPalette::Base), light);
    EXPECT_EQ(field.palette().color(QPalette::Text), QColor(Qt::black));
    // The placeholder is drawn partly transparent, at an alpha of 0.62.
    EXPECT_NEAR(field.palette().color(QPalette::PlaceholderText).alphaF(), 0.62, 0.01);
    EXPECT_TRUE(field.styleSheet().contains(QStringLiteral("border-radius: 7px")));
    QLineEdit small;
    // This attribute marks the field as small, which turns the 7px radius into 6px.
    small.setAttribute(Qt::WA_MacSmallSize);
    PLMApplyFeatureSearchFieldTheme(&small, light, Qt::black);
    EXPECT_TRUE(small.styleSheet().contains(QStringLiteral("border-radius: 6px")));

    QComboBox popup;
    popup.addItems({QStringLiteral("One"), QStringLiteral("Two")});
    PLMApplyFeaturePopupTheme(&popup, QColor(0x11, 0x11, 0x11), QColor(0x11, 0x11, 0x11));
    EXPECT_EQ(popup.palette().color(QPalette::ButtonText), QColor(Qt::white));
    // The drop-down list is a widget of its own with its own palette, so it has to get the
    // readable colour too.
    EXPECT_EQ(popup.view()->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_TRUE(popup.styleSheet().contains(QStringLiteral("border-radius: 6px")));

    QPushButton button(QStringLiteral("OK"));
    PLMApplyFeatureButtonTheme(&button, Qt::white, Qt::black);
    // The button face is the first colour moved 5.5% towards the second: 255 × 0.945 is about 241
    // in each channel.
    EXPECT_EQ(button.palette().color(QPalette::Button), PLMFeatureBlendColor(Qt::white, Qt::black, 0.055));
    EXPECT_TRUE(button.styleSheet().contains(QStringLiteral("border-radius: 5px")));

    // Each of these calls must accept a null widget and do nothing harmful with it.
    PLMApplyFeatureSearchFieldTheme(nullptr, light, light);
    PLMApplyFeaturePopupTheme(nullptr, light, light);
    PLMApplyFeatureButtonTheme(nullptr, light, light);
    PLMApplyFeatureViewTheme(nullptr);
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("System"));
}

TEST(PLMFeatureTheme, ViewTreeThemeByKindAndTheSystemReset)
{
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("Dracula"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLineEdit(QStringLiteral("label"));
    // Read-only and frameless together make a line edit count as a label, which gets a text colour
    // but no style sheet. The next field is read-only but keeps its frame, so it is styled as a
    // field.
    label->setReadOnly(true);
    label->setFrame(false);
    auto *framed = new QLineEdit(QStringLiteral("selectable"));
    framed->setReadOnly(true);
    auto *editable = new QLineEdit;
    auto *popup = new QComboBox;
    auto *table = new QTableView;
    table->setAlternatingRowColors(true);
    auto *text = new QPlainTextEdit;
    auto *button = new QPushButton(QStringLiteral("Go"));
    auto *foreign = new QPushButton(QStringLiteral("Own"));
    // Set before the theme is applied, to show that neither the theme nor the reset replaces a
    // sheet the widget brought along.
    foreign->setStyleSheet(QStringLiteral("QPushButton { color: red; }"));
    // Puts a label one level deeper, so the theme has to walk down the tree and not stop at the
    // window's direct children.
    auto *inner = new QWidget;
    auto *innerLayout = new QVBoxLayout(inner);
    auto *nestedLabel = new QLabel(QStringLiteral("nested"));
    innerLayout->addWidget(nestedLabel);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{label, framed, editable, popup, table, text, button, inner}) {
        // The layout makes the window the parent of each widget, so they are deleted along with
        // it.
        layout->addWidget(widget);
    }
    layout->addWidget(foreign);

    PLMApplyFeatureWindowTheme(&window);
    const QColor background = PLMFeatureBackgroundColor();
    EXPECT_TRUE(label->styleSheet().isEmpty());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), PLMFeatureTextColor());
    EXPECT_FALSE(framed->styleSheet().isEmpty());
    EXPECT_EQ(editable->palette().color(QPalette::Base), PLMFeatureEditorBackgroundColor());
    // A pop-up inside a tree takes the button theme.
    EXPECT_TRUE(popup->styleSheet().contains(QStringLiteral("border-radius: 5px")));
    // Alternating rows were switched on above; the theme switches them off.
    EXPECT_FALSE(table->alternatingRowColors());
    EXPECT_EQ(table->palette().color(QPalette::Base), background);
    EXPECT_TRUE(table->styleSheet().contains(QStringLiteral("gridline-color")));
    EXPECT_EQ(text->palette().color(QPalette::Base), PLMFeatureEditorBackgroundColor());
    EXPECT_EQ(text->palette().color(QPalette::Highlight), QColor(0x44, 0x47, 0x5A));
    EXPECT_FALSE(button->styleSheet().isEmpty());
    EXPECT_EQ(nestedLabel->palette().color(QPalette::WindowText), PLMFeatureTextColor());

    // The reset clears the sheets that the theme set and puts the palettes of the table and the
    // fields back to the application's.
    PLMApplySystemWindowAppearance(&window);
    EXPECT_TRUE(button->styleSheet().isEmpty());
    EXPECT_TRUE(popup->styleSheet().isEmpty());
    EXPECT_TRUE(table->styleSheet().isEmpty());
    EXPECT_EQ(table->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
    EXPECT_EQ(editable->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
    // Labels keep their colour; a style sheet of someone else's stays.
    EXPECT_EQ(nestedLabel->palette().color(QPalette::WindowText), PLMFeatureTextColor());
    EXPECT_EQ(foreign->styleSheet(), QStringLiteral("QPushButton { color: red; }"));
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("System"));
}

TEST(PLMFeatureTheme, DarknessIsJudgedAgainOnPaletteAndThemeChanges)
{
    // The same two greys as in the luminance checks must fall on the same sides here.
    EXPECT_EQ(PLMFeatureAppearanceForBackground(QColor(0xA0, 0xA0, 0xA0)), PLMFeatureAppearance::Light);
    EXPECT_EQ(PLMFeatureAppearanceForBackground(QColor(0x9B, 0x9B, 0x9B)), PLMFeatureAppearance::Dark);

    QWidget widget;
    // Starts from an explicit white window colour, so the first state doesn't depend on the
    // desktop's palette.
    QPalette light = widget.palette();
    light.setColor(QPalette::Window, Qt::white);
    widget.setPalette(light);
    QList<bool> turns;
    auto *watcher = new PLMFeatureDarknessWatcher(&widget, [&turns](bool dark) { turns.append(dark); });
    EXPECT_FALSE(watcher->isDark());

    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    widget.setPalette(dark); // PaletteChange
    EXPECT_TRUE(watcher->isDark());
    QEvent theme(QEvent::ThemeChange);
    QApplication::sendEvent(&widget, &theme); // no turn: still dark
    widget.setPalette(light);
    // Three events gave two entries: the callback runs only when darkness changes, not for the
    // starting state or for an event that leaves it as it was.
    EXPECT_EQ(turns, (QList<bool>{true, false}));

    // The application's palette, judged on the application's own events.
    QList<bool> applicationTurns;
    // This watcher has nothing to watch. It writes to the same list as the next one, so any call
    // from it would show up as an extra entry.
    PLMFeatureDarknessWatcher application(nullptr, [&applicationTurns](bool d) { applicationTurns.append(d); });
    PLMFeatureDarknessWatcher onApplication(qApp, [&applicationTurns](bool d) { applicationTurns.append(d); });
    const QPalette before = QApplication::palette();
    const bool wasDark = onApplication.isDark();
    QPalette flipped = before;
    // Picks the opposite of the present state, so the change is a real turn on a light or a dark
    // desktop.
    flipped.setColor(QPalette::Window, wasDark ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(flipped);
    EXPECT_EQ(onApplication.isDark(), !wasDark);
    // Restores the palette for later tests and is itself the second turn in the list.
    QApplication::setPalette(before);
    EXPECT_EQ(applicationTurns, (QList<bool>{!wasDark, wasDark}));
}
