// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ui/PLMFeatureTheme.h"

#include "core/PLMSettingsStore.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(PLMFeatureTheme, ReadableColoursBlendsAndDarkness)
{
    struct ReadableCase {
        QColor text;
        QColor background;
        QColor expected;
    };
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
    EXPECT_EQ(PLMFeatureBlendColor(a, b, 1.5), b);
    EXPECT_EQ(PLMFeatureBlendColor(a, b, -1), a);
    EXPECT_NEAR(PLMFeatureBlendColor(a, b, 0.5).alphaF(), 0.5, 0.01);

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
    EXPECT_EQ(window.palette().color(QPalette::Window), QPalette().color(QPalette::Window));
    PLMApplyFeatureWindowTheme(nullptr);
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(QStringLiteral("System"));
}
