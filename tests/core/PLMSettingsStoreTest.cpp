// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMSettingsStore.h"

#include "platform/PLMUserDefaults.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tests the settings store over a real file: defaults, repairs at start, colours and fonts, change
// notices, presets and load problems. The file lives in a temporary tree, and start() puts new
// defaults and store objects on it, so a test can write the file first or restart on what came
// before. Writes through the store test its setters and notices, while writes through the defaults
// object plant raw values for a later start or reset. Each start() destroys the former store, and
// references to it end there.
class PLMSettingsStoreTest : public ::testing::Test
{
protected:
    QString settingsPath() const { return tree.path(QStringLiteral("config/settings.plist")); }

    // A store over a fresh defaults object on the file, as at a new start.
    PLMSettingsStore &start()
    {
        // The store goes first because it was built on the defaults object, and both old objects
        // are gone before a new one opens the same file.
        store.reset();
        defaults.reset();
        defaults = std::make_unique<PLMUserDefaults>(settingsPath());
        store = std::make_unique<PLMSettingsStore>(*defaults, center);
        return *store;
    }

    // Members are destroyed in reverse order: the store, then the defaults, then the notification
    // centre, and the tree with the settings file last. Reordering them would pull an object out
    // from under one that was built on it.
    PLMTestTree tree;
    PLMNotificationCenter center;
    std::unique_ptr<PLMUserDefaults> defaults;
    std::unique_ptr<PLMSettingsStore> store;
};

double luminance(const QColor &color)
{
    // Takes one sRGB channel from 0 to 1 to linear light, straight near black and a power curve
    // above. The weights below add up to 1, so black gives 0 and white gives 1.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking max and min makes the order of the arguments irrelevant, and 0.05 keeps the divisor
    // above zero. White on black gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST_F(PLMSettingsStoreTest, FirstStartReadsEveryDefaultAndStoresOnlyTheRepairs)
{
    PLMSettingsStore &settings = start();
    const QVariantMap registered = PLMSettingsStore::defaults();
    // A fixed count, so adding or dropping a default has to be confirmed here.
    EXPECT_EQ(registered.size(), 81);
    for (auto it = registered.begin(); it != registered.end(); ++it) {
        // This also covers the three keys that the first start writes to the file: what it stores
        // must equal the registered default.
        EXPECT_EQ(defaults->objectForKey(it.key()), defaults->registeredDefaults().value(it.key()))
            << qPrintable(it.key());
    }
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingViewFilesWith)), QStringLiteral("Internal"));
    EXPECT_TRUE(settings.boolForKey(QLatin1String(PLMSettingMoveToTrash)));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingSelectionColor)), QString());
    EXPECT_EQ(settings.stringForKey(PLMFileTypeColorKey(7)), QStringLiteral("#1D4ED8"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingAIBarColor)), QString());

    // The persistent domain holds only stored values, without the registered defaults, so any
    // further key in it would be a write the first start should not make.
    const QStringList stored = defaults->persistentDomain().keys();
    EXPECT_EQ(stored,
              (QStringList{QLatin1String(PLMSettingFileListFontSize), QLatin1String(PLMSettingPreviewFontSize),
                           QLatin1String(PLMSettingTerminalApp)}));
    EXPECT_FALSE(settings.takeLoadProblem().has_value());
}

TEST_F(PLMSettingsStoreTest, StartRemovesRetiredKeysAndRepairsInvalidValues)
{
    {
        // The block ends this object before start() opens the same file. Nothing calls
        // synchronize(), so the test relies on the values being in the file once the object is
        // gone.
        PLMUserDefaults earlier(settingsPath());
        earlier.setString(QStringLiteral("en"), QStringLiteral("general.language"));
        earlier.setBool(true, QStringLiteral("advanced.confirmDragDrop"));
        // The trailing space makes this an unknown preset name. It is repaired to "System", and
        // the stored #123456 goes along with it, so a custom colour does not outlive its broken
        // preset.
        earlier.setString(QStringLiteral("Dracula "), QLatin1String(PLMSettingColorPreset));
        earlier.setString(QStringLiteral("#123456"), QLatin1String(PLMSettingBackgroundColor));
        earlier.setString(QStringLiteral("Gone Editor"), QLatin1String(PLMSettingEditFilesWith));
        // A value that is still valid, as a counterpart to the unknown editor above: it must come
        // through the start unchanged.
        earlier.setString(QStringLiteral("Quick Look"), QLatin1String(PLMSettingViewFilesWith));
        earlier.setString(QStringLiteral("Terminal"), QLatin1String(PLMSettingTerminalApp));
        earlier.setString(QStringLiteral("Courier"), QLatin1String(PLMSettingPreviewFontName));
        earlier.setString(QStringLiteral("tar.gz"), QLatin1String(PLMSettingArchiveFormat));
        earlier.setString(QStringLiteral("Ultra"), QLatin1String(PLMSettingArchiveMethod));
        earlier.setDouble(12.5, QLatin1String(PLMSettingFileListFontSize));
        // NaN cannot be rounded or limited to a range, so the repair has to replace it; the check
        // below expects 12. The 12.5 above is simply rounded to 13.
        earlier.setDouble(std::nan(""), QLatin1String(PLMSettingPreviewFontSize));
        earlier.setBool(true, QStringLiteral("unrelated.key"));
    }
    PLMSettingsStore &settings = start();
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("general.language")));
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("advanced.confirmDragDrop")));
    // Only known retired keys are removed. A key the store has never heard of stays in the file.
    EXPECT_TRUE(defaults->hasStoredValue(QStringLiteral("unrelated.key")));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingColorPreset)), QStringLiteral("System"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingBackgroundColor)), QString());
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingEditFilesWith)), QStringLiteral("TextEdit"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingViewFilesWith)), QStringLiteral("Quick Look"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingTerminalApp)), QString());
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingPreviewFontName)), QStringLiteral("SF Mono"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingArchiveFormat)), QStringLiteral("tar.gz"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingArchiveMethod)), QStringLiteral("Normal"));
    EXPECT_EQ(settings.integerForKey(QLatin1String(PLMSettingFileListFontSize)), 13);
    EXPECT_EQ(settings.integerForKey(QLatin1String(PLMSettingPreviewFontSize)), 12);
}

TEST_F(PLMSettingsStoreTest, ColoursFontSizesAndFileTypeGroups)
{
    // Colour texts as read, against the fallback.
    struct ColorCase {
        const char *text;
        QColor expected;
    };
    // No row parses to this colour, so a fallback cannot pass for a parsed value.
    const QColor fallback(1, 2, 3);
    // The text is read as one hexadecimal number after any leading space, "#" or "0x". "#FFF" is
    // therefore 0x000FFF, that is red 0, green 15 and blue 255, and not the short form of white.
    // Text without a hexadecimal number gives the fallback.
    const ColorCase colors[] = {
        {"#2d2c2c", QColor(0x2D, 0x2C, 0x2C)},
        {"2D2C2C", QColor(0x2D, 0x2C, 0x2C)},
        {"##2D2C2C", QColor(0x2D, 0x2C, 0x2C)},
        {" 0x2D2C2C", QColor(0x2D, 0x2C, 0x2C)},
        {"#FFF", QColor(0, 15, 255)},
        {"", fallback},
        {"red", fallback},
        {"#FFFFFFFFFF", QColor(255, 255, 255)},
    };
    PLMSettingsStore &settings = start();
    for (const ColorCase &c : colors) {
        settings.setString(QLatin1String(c.text), QLatin1String(PLMSettingTextColor));
        EXPECT_EQ(settings.colorForKey(QLatin1String(PLMSettingTextColor), fallback), c.expected) << c.text;
    }
    // Colours are written as # and six upper-case digits, with leading zeros kept: blue 0x0F
    // becomes "0F".
    settings.setColor(QColor(0x2d, 0xac, 0x0f), QLatin1String(PLMSettingTextColor));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingTextColor)), QStringLiteral("#2DAC0F"));
    // An invalid QColor is stored as black, so it cannot be used to clear a setting.
    settings.setColor(QColor(), QLatin1String(PLMSettingTextColor));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingTextColor)), QStringLiteral("#000000"));

    // Font sizes as the next start repairs them.
    struct SizeCase {
        double stored;
        qint64 repaired;
    };
    // Sizes are rounded, halves upwards, and then held between 8 and 28: 7.5 gives 8, 30 gives 28
    // and -3 gives 8. Infinity is not cut to 28 but replaced by 12.
    for (const SizeCase &c :
         {SizeCase{30, 28}, SizeCase{7.5, 8}, SizeCase{12.5, 13}, SizeCase{-3, 8}, SizeCase{INFINITY, 12}}) {
        // Written past the store, saved at once and then read by a new store, because this repair
        // is the one made at start.
        defaults->setDouble(c.stored, QLatin1String(PLMSettingFileListFontSize));
        defaults->synchronize();
        EXPECT_EQ(start().integerForKey(QLatin1String(PLMSettingFileListFontSize)), c.repaired) << c.stored;
    }

    // File-type groups: the last matching group wins.
    struct GroupCase {
        const char *name;
        std::optional<QColor> color; // against the white background of "System"
    };
    // The loop above has replaced the store several times, so the reference named settings is no
    // longer valid; everything below must use this one.
    PLMSettingsStore &fresh = start();
    // Matching ignores case, as README.MD shows, and a name without a dot can match as a whole:
    // "md" gets the colour of README.MD, while "Makefile" is in no list. a.tar.gz gets #1D4ED8,
    // the default colour of group 7.
    const GroupCase groups[] = {
        {"README.MD", QColor(0x6D, 0x28, 0xD9)}, {"a.tar.gz", QColor(0x1D, 0x4E, 0xD8)}, {"Makefile", std::nullopt},
        {"photo.png", QColor(0x08, 0x7F, 0x5B)}, {"md", QColor(0x6D, 0x28, 0xD9)},       {"", std::nullopt},
    };
    for (const GroupCase &c : groups) {
        EXPECT_EQ(fresh.fileTypeTextColorForFileName(QLatin1String(c.name), false), c.color) << c.name;
    }
    // The cached lists follow a change.
    fresh.setString(QStringLiteral("pdf, png"), PLMFileTypeExtensionsKey(8));
    // png was already in another group and now stands in group 8 too. The later group wins, so
    // photo.png changes from #087F5B to #7A3E00.
    EXPECT_EQ(fresh.fileTypeTextColorForFileName(QStringLiteral("photo.png"), false), QColor(0x7A, 0x3E, 0x00));
    // Lists may be separated by commas or semicolons, and a leading "*." or "." is dropped: this
    // one reads as md and markdown.
    fresh.setString(QStringLiteral("*.md;.markdown"), PLMFileTypeExtensionsKey(1));
    EXPECT_TRUE(fresh.fileTypeTextColorForFileName(QStringLiteral("x.markdown"), false).has_value());
    EXPECT_TRUE(fresh.fileTypeTextColorForFileName(QStringLiteral("x.md"), false).has_value());
    // The switch turns off all groups whatever their lists say. It is turned on again below
    // because the contrast checks need it.
    fresh.setBool(false, QLatin1String(PLMSettingUseFileTypeColors));
    EXPECT_FALSE(fresh.fileTypeTextColorForFileName(QStringLiteral("x.md"), false).has_value());
    fresh.setBool(true, QLatin1String(PLMSettingUseFileTypeColors));

    // Unreadable colours are mixed until they read: darker on white, lighter
    // on black; a selected row is judged on the selection colour.
    fresh.setString(QStringLiteral("#FFFF99"), PLMFileTypeColorKey(1));
    const QColor onWhite = *fresh.fileTypeTextColorForFileName(QStringLiteral("a.md"), false);
    // Unmixed, #FFFF99 on white has a contrast of only about 1.05, far below the 4.5 asked for
    // here. The luminance check that follows makes sure the colour was darkened to get there.
    EXPECT_GE(contrast(onWhite, Qt::white), 4.5);
    EXPECT_LT(luminance(onWhite), luminance(QColor(0xFF, 0xFF, 0x99)));
    fresh.setString(QStringLiteral("#000000"), QLatin1String(PLMSettingBackgroundColor));
    fresh.setString(QStringLiteral("#00008B"), PLMFileTypeColorKey(1));
    const QColor onBlack = *fresh.fileTypeTextColorForFileName(QStringLiteral("a.md"), false);
    // The mirrored case: #00008B on black starts at about 1.4 and has to become lighter.
    EXPECT_GE(contrast(onBlack, Qt::black), 4.5);
    EXPECT_GT(luminance(onBlack), luminance(QColor(0x00, 0x00, 0x8B)));
    fresh.setString(QStringLiteral("#FFFFFF"), QLatin1String(PLMSettingSelectionColor));
    // On the white selection the same dark blue has a contrast of about 15, so it comes back
    // unmixed although the list background is still black.
    EXPECT_EQ(fresh.fileTypeTextColorForFileName(QStringLiteral("a.md"), true), QColor(0x00, 0x00, 0x8B));
}

TEST_F(PLMSettingsStoreTest, FontsFollowTheSettings)
{
    PLMSettingsStore &settings = start();
    settings.setInteger(16, QLatin1String(PLMSettingFileListFontSize));
    EXPECT_EQ(settings.fileListFont().pointSizeF(), 16);
    EXPECT_EQ(settings.fileListFont().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // An unknown family must lead to the system's general font, not to whatever Qt would
    // substitute for the name.
    settings.setString(QStringLiteral("No Such Font Family"), QLatin1String(PLMSettingFileListFontName));
    EXPECT_EQ(settings.fileListFont().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // The 0 is set after the start, so no repair has seen it. The font getter itself has to turn
    // it into 12.
    settings.setInteger(0, QLatin1String(PLMSettingPreviewFontSize));
    EXPECT_EQ(settings.previewTextFont().pointSizeF(), 12);
    for (const char *name : {"SF Mono", "Menlo", "Monaco"}) {
        settings.setString(QLatin1String(name), QLatin1String(PLMSettingPreviewFontName));
        // These families may not be installed. QFontInfo describes the font really used after
        // matching, so this holds only if the replacement is fixed-pitch as well.
        EXPECT_TRUE(QFontInfo(settings.previewTextFont()).fixedPitch()) << name;
    }
}

TEST_F(PLMSettingsStoreTest, WritesPostTheKeyAndPresetsResetAndRepairTogether)
{
    PLMSettingsStore &settings = start();
    int textColorChanges = 0;
    int showHiddenChanges = 0;
    PLMNotificationObserver textObserver
        = settings.observeKey(QLatin1String(PLMSettingTextColor), [&] { ++textColorChanges; });
    PLMNotificationObserver hiddenObserver
        = settings.observeKey(QLatin1String(PLMSettingShowHiddenFiles), [&] { ++showHiddenChanges; });

    settings.setBool(true, QLatin1String(PLMSettingShowHiddenFiles));
    // Only the observer of the written key is called; the text colour count stays at 0.
    EXPECT_EQ(showHiddenChanges, 1);
    EXPECT_EQ(textColorChanges, 0);
    // The setter leaves the disk to the defaults' own queue (it runs on the GUI
    // thread): the file follows about a second later.
    EXPECT_FALSE(PLMUserDefaults(settingsPath()).boolForKey(QLatin1String(PLMSettingShowHiddenFiles)));
    // Every poll builds a new defaults object on the path, so it sees what is in the file and not
    // the values the store's own object holds in memory.
    EXPECT_TRUE(
        PLMWaitFor([&] { return PLMUserDefaults(settingsPath()).boolForKey(QLatin1String(PLMSettingShowHiddenFiles)); },
                   std::chrono::seconds(10)));

    settings.applyAppearancePresetNamed(QStringLiteral("Dracula"));
    // A preset writes many keys but must reach an observer as one notice, so the count rises by 1.
    EXPECT_EQ(textColorChanges, 1);
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingBackgroundColor)), QStringLiteral("#282A36"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingColorPreset)), QStringLiteral("Dracula"));
    // Preset names are case-sensitive. This one is unknown and is applied as "System", which
    // clears Dracula's background and is the second change the text observer sees.
    settings.applyAppearancePresetNamed(QStringLiteral("dracula"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingColorPreset)), QStringLiteral("System"));
    EXPECT_EQ(settings.stringForKey(QLatin1String(PLMSettingBackgroundColor)), QString());

    // A notice without keys (the key map's) may touch anything.
    center.post(QLatin1String(PLMSettingsDidChangeNotification));
    // Still 1 until the bare notice, which shows that neither preset touched the hidden-files key.
    EXPECT_EQ(showHiddenChanges, 2);

    // The reset spares the key bindings and the saved window frames but clears other settings. One
    // value of each sort is planted here, and the checks after the reset tell them apart.
    defaults->setString(QStringLiteral("Cmd+K"), QStringLiteral("hotkeys.bindings"));
    defaults->setString(QStringLiteral("x"), QStringLiteral("terminal.shell"));
    settings.setWindowFrameForName(QByteArray("frame"), QStringLiteral("Test"));
    settings.resetDefaults();
    EXPECT_FALSE(settings.boolForKey(QLatin1String(PLMSettingShowHiddenFiles)));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("hotkeys.bindings")), QStringLiteral("Cmd+K"));
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("terminal.shell")));
    EXPECT_EQ(settings.windowFrameForName(QStringLiteral("Test")), QByteArray("frame"));
    EXPECT_EQ(textColorChanges, 4); // Dracula, the unknown name, the notice without keys, the reset
}

TEST_F(PLMSettingsStoreTest, PresetsAreCompleteAndUnknownNamesReadAsSystem)
{
    const QStringList &names = PLMSettingsStore::appearancePresetNames();
    ASSERT_EQ(names.size(), 21);
    EXPECT_EQ(names.first(), QStringLiteral("System"));
    EXPECT_EQ(names.last(), QStringLiteral("Dusk Bloom"));
    const QVariantMap system = PLMSettingsStore::appearancePresetValuesForName(QStringLiteral("System"));
    // Pinned together with the 31 empty values counted below, which leaves 8 keys that "System"
    // does set.
    EXPECT_EQ(system.size(), 39);
    int empty = 0;
    for (const QVariant &value : system) {
        empty += value.toString().isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(empty, 31); // "System" stores no list or bar colours
    for (const QString &name : names) {
        const QVariantMap values = PLMSettingsStore::appearancePresetValuesForName(name);
        // With equal key sets, changing presets replaces every value of the one before; a key
        // missing from one preset would let an old colour shine through.
        EXPECT_EQ(values.keys(), system.keys()) << qPrintable(name);
    }
    // A null name and a name in the wrong case both read as "System", so callers get a complete
    // set of values for them and never an empty map.
    EXPECT_EQ(PLMSettingsStore::appearancePresetValuesForName(QString()), system);
    EXPECT_EQ(PLMSettingsStore::appearancePresetValuesForName(QStringLiteral("dracula")), system);
    EXPECT_EQ(PLMSettingsStore::appearancePresetValuesForName(QStringLiteral("Norton Commander"))
                  .value(QLatin1String(PLMSettingWindowToolbarIconColor)),
              QStringLiteral("#FFFF55"));
}

TEST_F(PLMSettingsStoreTest, SettingsThatCannotBeReadOrSavedAreToldOnce)
{
    // A file where the settings folder belongs: nothing can be saved.
    tree.file(QStringLiteral("config"), "not a folder");
    // The settings path lies below "config", so with a plain file of that name its folder cannot
    // be created. The store must still start.
    PLMSettingsStore &blocked = start();
    std::optional<PLMSettingsLoadProblem> problem = blocked.takeLoadProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->kind, PLMSettingsLoadProblem::Kind::CannotSave);
    EXPECT_FALSE(problem->reason.isEmpty());
    // Taking the problem also clears it, so the user is told once.
    EXPECT_FALSE(blocked.takeLoadProblem().has_value());
    // The 12 bytes are the text "not a folder": the store must not replace a file that stands in
    // its way.
    EXPECT_EQ(QFile(tree.path(QStringLiteral("config"))).size(), qint64(12));

    // A folder where the settings file belongs cannot be read.
    store.reset();
    // Both objects are gone before the tree changes, so a pending save cannot write to a path that
    // is about to become a folder. The reference named blocked ends here too.
    defaults.reset();
    PLMRemoveTestTree(tree.path(QStringLiteral("config")));
    tree.folder(QStringLiteral("config/settings.plist"));
    problem = start().takeLoadProblem();
    ASSERT_TRUE(problem.has_value());
    // A settings path that exists but cannot be read is reported as such and not as a failure to
    // save.
    EXPECT_EQ(problem->kind, PLMSettingsLoadProblem::Kind::Unreadable);
    // The folder must still be there: the store may not clear the path to make room for its own
    // file.
    EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
}
