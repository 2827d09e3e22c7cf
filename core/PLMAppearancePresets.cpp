// SPDX-License-Identifier: GPL-3.0-or-later
// The appearance presets as data: one table per group of colour keys, each
// looked up by preset name on its own, so a preset missing from one table
// takes that group from "System". "System" stores no list or bar colours:
// an empty value makes every reader take the desktop palette's colour, so
// the panes follow a dark or light desktop.
#include "core/PLMSettingsStore.h"

#include <array>
#include <string_view>

namespace {

// One preset's colours for one group of N setting keys. Position is the only link between a value
// and its key: rowFor finds the row by preset name, and addValues then pairs values[i] with entry
// i of the key list. The compiler rejects a row with more than N values, but a row with fewer
// still compiles and ends in empty strings, which stand for the palette's colours. A new key
// therefore needs the key list, the N of its table and each row of that table changed together, at
// the same position.
template<std::size_t N>
struct PresetRowOf {
    // Compared exactly, case included. Renaming a preset means changing the name in all four
    // tables: a table left with the old name no longer matches and silently gives its first row
    // for that group.
    std::string_view name;
    // Colours as "#RRGGBB" text, or empty. The views point at string literals, which live as long
    // as the program, so a row owns nothing and can be handed around by reference.
    std::array<std::string_view, N> values;
};

// The order here is the column order of kPaneColors. In the "Dark Vibe" row value 0, "#282C34",
// belongs to PLMSettingBackgroundColor and value 12, "#56B6C2", to PLMSettingPaneSplitterColor.
// Only the count of 13 is checked when compiling, so swapping two keys without swapping their
// columns still builds and exchanges the two colours in the presets.
const char *const kPaneKeys[] = {
    PLMSettingBackgroundColor,       PLMSettingTextColor,          PLMSettingSelectionColor,
    PLMSettingSelectionTextColor,    PLMSettingResourceBarColor,   PLMSettingTabSelectedColor,
    PLMSettingTabUnselectedColor,    PLMSettingTabTextColor,       PLMSettingColumnHeaderBackgroundColor,
    PLMSettingColumnHeaderTextColor, PLMSettingBreadcrumbBarColor, PLMSettingBreadcrumbTextColor,
    PLMSettingPaneSplitterColor,
};
// The resource bar is split over two lists: its own colour is fifth in kPaneKeys, while its text
// colour comes first here. After that come pairs of bar colour and text colour, and the toolbar
// icon colour stands alone at the end. Keep this in mind when counting columns in kBarColors.
const char *const kBarKeys[] = {
    PLMSettingResourceBarTextColor,  PLMSettingStatsBarColor,          PLMSettingStatsBarTextColor,
    PLMSettingMainStatusBarColor,    PLMSettingMainStatusBarTextColor, PLMSettingAIBarColor,
    PLMSettingAIBarTextColor,        PLMSettingButtonBarColor,         PLMSettingButtonBarTextColor,
    PLMSettingCommandOutputBarColor, PLMSettingCommandOutputTextColor, PLMSettingWindowTitleBarColor,
    PLMSettingWindowTitleTextColor,  PLMSettingWindowToolbarIconColor,
};
// Background, text and selection have separate keys for the editor, so a preset can colour it
// differently from the panes. The order is that of the four columns in kEditorColors.
const char *const kEditorKeys[] = {
    PLMSettingEditorBackgroundColor,
    PLMSettingEditorTextColor,
    PLMSettingEditorSelectionColor,
    PLMSettingEditorSelectionTextColor,
};

// clang-format off
const PresetRowOf<13> kPaneColors[] = {
    {"System", {"", "", "", "", "", "", "", "", "", "", "", "", ""}},
    {"Pelmar Light", {"#FFFFFF", "#171A20", "#2F6FED", "#FFFFFF", "#F1F3F7", "#ADADAD", "#D2D2D2", "#2F3540", "#D2D6DD", "#1F232A", "#EDEEF0", "#3A3E48", "#9AA7BA"}},
    {"Commander Light", {"#FAFAFA", "#101010", "#1F5FBF", "#FFFFFF", "#DDDDDD", "#ADADAD", "#C9C9C9", "#222222", "#B8B8B8", "#111111", "#D6D6D6", "#262626", "#8A98A8"}},
    {"Norton Commander", {"#0000AA", "#FFFF55", "#00AAAA", "#000000", "#000080", "#00AAAA", "#000080", "#FFFF55", "#00AAAA", "#000000", "#000080", "#FFFFFF", "#00AAAA"}},
    {"Dark Vibe", {"#282C34", "#ABB2BF", "#3F4451", "#FFFFFF", "#21252B", "#3F4451", "#282C34", "#D7DAE0", "#3F4451", "#D7DAE0", "#21252B", "#ABB2BF", "#56B6C2"}},
    {"Tokyo Night", {"#1A1B26", "#A9B1D6", "#33467C", "#FFFFFF", "#24283B", "#3B4261", "#1F2335", "#C0CAF5", "#414868", "#C0CAF5", "#24283B", "#A9B1D6", "#7AA2F7"}},
    {"Material", {"#292D3E", "#A6ACCD", "#414863", "#FFFFFF", "#303348", "#414863", "#292D3E", "#EEFFFF", "#414863", "#EEFFFF", "#303348", "#A6ACCD", "#89DDFF"}},
    {"Solarized Light", {"#FDF6E3", "#586E75", "#268BD2", "#FDF6E3", "#EEE8D5", "#ADADAD", "#D8D1BF", "#586E75", "#93A1A1", "#002B36", "#EEE8D5", "#657B83", "#2AA198"}},
    {"Solarized Dark", {"#002B36", "#839496", "#268BD2", "#FDF6E3", "#073642", "#586E75", "#002B36", "#93A1A1", "#586E75", "#FDF6E3", "#073642", "#839496", "#2AA198"}},
    {"Dracula", {"#282A36", "#F8F8F2", "#44475A", "#F8F8F2", "#21222C", "#44475A", "#282A36", "#F8F8F2", "#44475A", "#F8F8F2", "#21222C", "#BD93F9", "#FF79C6"}},
    {"Night Owl", {"#001122", "#D6DEEB", "#1D3B53", "#FFFFFF", "#000C1D", "#102A44", "#001122", "#D6DEEB", "#102A44", "#D6DEEB", "#000C1D", "#8BADC1", "#C792EA"}},
    {"Monokai", {"#272822", "#F8F8F2", "#49483E", "#F8F8F2", "#1E1F1C", "#49483E", "#272822", "#F8F8F2", "#49483E", "#F8F8F2", "#1E1F1C", "#A6E22E", "#FD971F"}},
    {"Mariana", {"#303842", "#D6DCE8", "#4A5560", "#FFFFFF", "#2A313A", "#4A5560", "#303842", "#D6DCE8", "#46515E", "#D6DCE8", "#2A313A", "#A9B7C9", "#6699CC"}},
    {"Spacegray", {"#20242D", "#BFC7D5", "#3A4050", "#FFFFFF", "#1B1E26", "#3A4050", "#20242D", "#D2D9E6", "#343B4A", "#D2D9E6", "#1B1E26", "#A7B2C4", "#6D8FB3"}},
    {"Breakers", {"#FCFCFC", "#333333", "#6699CC", "#FFFFFF", "#EEF3F5", "#D9E2E7", "#EFF4F6", "#30353A", "#DDE6EA", "#333333", "#F0F4F6", "#49545D", "#6699CC"}},
    {"Celeste", {"#FFFFFF", "#000000", "#E87457", "#FFFFFF", "#F1F1F1", "#E7E7E7", "#F5F5F5", "#202020", "#E3E3E3", "#111111", "#F3F3F3", "#444444", "#D9684C"}},
    {"Quiet Harbor", {"#F7FAFC", "#25313D", "#2E6F9E", "#FFFFFF", "#E5EEF5", "#C7DCEB", "#EAF3F8", "#25313D", "#D6E5EE", "#1F2C36", "#EDF4F8", "#3B4A56", "#6FA6C8"}},
    {"Parchment Glow", {"#F4EBDD", "#34291E", "#7A5A33", "#FFFFFF", "#E8DED0", "#DCCCB6", "#F0E7DA", "#3A2E22", "#E4D7C2", "#2C231A", "#EEE6D8", "#4B3C2B", "#B79A6A"}},
    {"Sage Garden", {"#F8FAF6", "#26352B", "#3F7B5F", "#FFFFFF", "#E8F0E7", "#C9DDC7", "#EEF5EC", "#26352B", "#D8E7D5", "#233329", "#EDF4EA", "#425447", "#76A786"}},
    {"Aurora Slate", {"#18212B", "#DCE7EF", "#255F70", "#FFFFFF", "#121A22", "#263848", "#1B2733", "#E2EEF5", "#2F4354", "#E2EEF5", "#121A22", "#B8CAD6", "#61C2B8"}},
    {"Dusk Bloom", {"#221D2A", "#EEE7F2", "#5C477A", "#FFFFFF", "#1B1722", "#3A2F49", "#261F31", "#F0E8F5", "#443657", "#F0E8F5", "#1B1722", "#D3C3DF", "#D490B8"}},
};
// Fourteen values a row, in the order of kBarKeys. In "Dark Vibe" the first, "#ABB2BF", is the
// resource bar's text, the next two, "#21252B" and "#C8CCD4", are the stats bar and its text, and
// the last, "#61AFEF", is the toolbar icon colour.
const PresetRowOf<14> kBarColors[] = {
    {"System", {"", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
    {"Pelmar Light", {"#47505D", "#ECEEF2", "#373A41", "#F1F2F5", "#3A3E48", "#F7F8FA", "#3A3E48", "#E2E5EC", "#2F3540", "#F8F9FB", "#1F232A", "#E7EBF3", "#1F232A", "#50627C"}},
    {"Commander Light", {"#303030", "#DCDCDC", "#202020", "#E6E6E6", "#222222", "#F2F2F2", "#222222", "#CCCCCC", "#111111", "#F7F7F7", "#111111", "#D6D6D6", "#202020", "#303030"}},
    {"Norton Commander", {"#FFFFFF", "#000080", "#FFFF55", "#000066", "#FFFFFF", "#0000AA", "#FFFF55", "#00AAAA", "#000000", "#000080", "#FFFF55", "#000080", "#FFFF55", "#FFFF55"}},
    {"Dark Vibe", {"#ABB2BF", "#21252B", "#C8CCD4", "#1D2026", "#ABB2BF", "#282C34", "#D7DAE0", "#3F4451", "#FFFFFF", "#1B1D23", "#D7DAE0", "#1D2026", "#D7DAE0", "#61AFEF"}},
    {"Tokyo Night", {"#A9B1D6", "#1F2335", "#C0CAF5", "#16161E", "#A9B1D6", "#24283B", "#C0CAF5", "#3B4261", "#FFFFFF", "#11121A", "#C0CAF5", "#16161E", "#C0CAF5", "#7AA2F7"}},
    {"Material", {"#A6ACCD", "#292D3E", "#C792EA", "#25293A", "#A6ACCD", "#303348", "#EEFFFF", "#414863", "#FFFFFF", "#202331", "#EEFFFF", "#25293A", "#EEFFFF", "#89DDFF"}},
    {"Solarized Light", {"#657B83", "#EEE8D5", "#586E75", "#F2ECD8", "#657B83", "#FDF6E3", "#586E75", "#D8D1BF", "#073642", "#FDF6E3", "#586E75", "#EEE8D5", "#586E75", "#268BD2"}},
    {"Solarized Dark", {"#839496", "#073642", "#93A1A1", "#002B36", "#839496", "#073642", "#93A1A1", "#586E75", "#FDF6E3", "#002B36", "#93A1A1", "#002B36", "#93A1A1", "#2AA198"}},
    {"Dracula", {"#BD93F9", "#21222C", "#F8F8F2", "#1E1F29", "#F8F8F2", "#282A36", "#F8F8F2", "#44475A", "#F8F8F2", "#1E1F29", "#F8F8F2", "#1E1F29", "#F8F8F2", "#BD93F9"}},
    {"Night Owl", {"#8BADC1", "#000C1D", "#D6DEEB", "#000816", "#8BADC1", "#001122", "#D6DEEB", "#102A44", "#FFFFFF", "#000816", "#D6DEEB", "#000816", "#D6DEEB", "#82AAFF"}},
    {"Monokai", {"#A6E22E", "#1E1F1C", "#F8F8F2", "#1A1B18", "#F8F8F2", "#272822", "#F8F8F2", "#49483E", "#F8F8F2", "#1A1B18", "#F8F8F2", "#1A1B18", "#F8F8F2", "#A6E22E"}},
    {"Mariana", {"#A9B7C9", "#2A313A", "#D6DCE8", "#252D35", "#A9B7C9", "#303842", "#D6DCE8", "#4A5560", "#FFFFFF", "#252D35", "#D6DCE8", "#252D35", "#D6DCE8", "#6699CC"}},
    {"Spacegray", {"#A7B2C4", "#1B1E26", "#D2D9E6", "#181B22", "#A7B2C4", "#20242D", "#D2D9E6", "#3A4050", "#FFFFFF", "#181B22", "#D2D9E6", "#181B22", "#D2D9E6", "#6D8FB3"}},
    {"Breakers", {"#49545D", "#EEF3F5", "#333333", "#F4F7F8", "#49545D", "#F8FAFA", "#333333", "#D9E2E7", "#30353A", "#FFFFFF", "#333333", "#E4ECEF", "#333333", "#4F83B5"}},
    {"Celeste", {"#444444", "#F1F1F1", "#202020", "#F7F7F7", "#444444", "#FFFFFF", "#202020", "#E7E7E7", "#202020", "#FFFFFF", "#111111", "#EFEFEF", "#202020", "#D9684C"}},
    {"Quiet Harbor", {"#3B4A56", "#E8F1F6", "#2D3A45", "#F1F6F9", "#3B4A56", "#F8FBFD", "#25313D", "#D9E8F1", "#25313D", "#FFFFFF", "#25313D", "#DCEAF2", "#25313D", "#2E6F9E"}},
    {"Parchment Glow", {"#4B3C2B", "#E5D8C4", "#3E3226", "#F0E8DB", "#4E4130", "#F7F0E7", "#34281D", "#DDD0BB", "#31261C", "#FCF8F2", "#31261C", "#EFE7D8", "#3B2F21", "#9A7A4E"}},
    {"Sage Garden", {"#425447", "#EAF2E8", "#2D3D32", "#F1F6EF", "#425447", "#FBFCFA", "#26352B", "#DCEBDA", "#26352B", "#FFFFFF", "#26352B", "#DFEBDE", "#26352B", "#3F7B5F"}},
    {"Aurora Slate", {"#B8CAD6", "#121A22", "#DCE7EF", "#0F161D", "#B8CAD6", "#18212B", "#E2EEF5", "#263848", "#FFFFFF", "#0F161D", "#E2EEF5", "#101820", "#E2EEF5", "#61C2B8"}},
    {"Dusk Bloom", {"#D3C3DF", "#1B1722", "#EEE7F2", "#18131F", "#D3C3DF", "#221D2A", "#F0E8F5", "#3A2F49", "#FFFFFF", "#18131F", "#F0E8F5", "#18131F", "#F0E8F5", "#D490B8"}},
};
// Many rows repeat the first four pane colours, but they are separate copies: a change in
// kPaneColors does not reach the editor. Some differ on purpose of the data, as in "Pelmar Light",
// where the pane selection is "#2F6FED" with white text and the editor selection "#BBD7FF" with
// black text, or "Parchment Glow", whose editor background is "#FCF7EE" against "#F4EBDD" in the
// panes.
const PresetRowOf<4> kEditorColors[] = {
    {"System", {"", "", "", ""}},
    {"Pelmar Light", {"#FFFFFF", "#171A20", "#BBD7FF", "#000000"}},
    {"Commander Light", {"#FAFAFA", "#101010", "#C8DCF8", "#000000"}},
    {"Norton Commander", {"#0000AA", "#FFFF55", "#00AAAA", "#000000"}},
    {"Dark Vibe", {"#282C34", "#ABB2BF", "#3F4451", "#FFFFFF"}},
    {"Tokyo Night", {"#1A1B26", "#A9B1D6", "#33467C", "#FFFFFF"}},
    {"Material", {"#292D3E", "#A6ACCD", "#414863", "#FFFFFF"}},
    {"Solarized Light", {"#FDF6E3", "#586E75", "#268BD2", "#FDF6E3"}},
    {"Solarized Dark", {"#002B36", "#839496", "#268BD2", "#FDF6E3"}},
    {"Dracula", {"#282A36", "#F8F8F2", "#44475A", "#F8F8F2"}},
    {"Night Owl", {"#001122", "#D6DEEB", "#1D3B53", "#FFFFFF"}},
    {"Monokai", {"#272822", "#F8F8F2", "#49483E", "#F8F8F2"}},
    {"Mariana", {"#303842", "#D6DCE8", "#4A5560", "#FFFFFF"}},
    {"Spacegray", {"#20242D", "#BFC7D5", "#3A4050", "#FFFFFF"}},
    {"Breakers", {"#FCFCFC", "#333333", "#E0E3E4", "#1F232A"}},
    {"Celeste", {"#FFFFFF", "#000000", "#F0F0F0", "#000000"}},
    {"Quiet Harbor", {"#F7FAFC", "#25313D", "#C7DCEB", "#17232D"}},
    {"Parchment Glow", {"#FCF7EE", "#34291E", "#7A5A33", "#1E150D"}},
    {"Sage Garden", {"#F8FAF6", "#26352B", "#C9DDC7", "#18251D"}},
    {"Aurora Slate", {"#18212B", "#DCE7EF", "#255F70", "#FFFFFF"}},
    {"Dusk Bloom", {"#221D2A", "#EEE7F2", "#5C477A", "#FFFFFF"}},
};
// Column i is the colour of file type group i + 1. Unlike the other tables, the "System" row holds
// real colours here, so falling back to it still gives each of the eight listed groups a visible
// colour of its own. The row length follows kPLMFileTypeGroupCount: lowering that below eight
// stops the build, while raising it leaves the added groups empty until each row gets another
// value.
const PresetRowOf<kPLMFileTypeGroupCount> kFileTypeColors[] = {
    {"System", {"#6D28D9", "#087F5B", "#B45309", "#39714D", "#526170", "#BE185D", "#1D4ED8", "#7A3E00"}},
    {"Pelmar Light", {"#6548B8", "#14796F", "#B65316", "#347651", "#526477", "#B22D64", "#2B61AD", "#7C3F18"}},
    {"Commander Light", {"#5B3BA8", "#086E62", "#A84B12", "#2D6A46", "#4B5B68", "#A52858", "#24569E", "#793D15"}},
    {"Norton Commander", {"#FFAAAA", "#55FFFF", "#FFFF55", "#55FF55", "#DDDDDD", "#FF55FF", "#55AAFF", "#FFCC99"}},
    {"Dark Vibe", {"#C792EA", "#56B6C2", "#E5C07B", "#98C379", "#ABB2BF", "#E06C75", "#61AFEF", "#D19A66"}},
    {"Tokyo Night", {"#BB9AF7", "#73DACA", "#E0AF68", "#9ECE6A", "#A9B1D6", "#F7768E", "#7AA2F7", "#FF9E64"}},
    {"Material", {"#C792EA", "#89DDFF", "#F78C6C", "#C3E88D", "#A6ACCD", "#FF5370", "#82AAFF", "#D7BA7D"}},
    {"Solarized Light", {"#6C71C4", "#2AA198", "#CB4B16", "#778B00", "#657B83", "#D33682", "#268BD2", "#8B5A00"}},
    {"Solarized Dark", {"#B6A8FF", "#47D7C5", "#FF9D70", "#B4C95A", "#B0C3C8", "#FF7BB8", "#65BFFF", "#D6B48A"}},
    {"Dracula", {"#BD93F9", "#8BE9FD", "#FFB86C", "#50FA7B", "#C7C7C2", "#FF79C6", "#75AFFF", "#D7B07A"}},
    {"Night Owl", {"#C792EA", "#7FDBCA", "#F78C6C", "#C5E478", "#ADDBE6", "#EF5350", "#82AAFF", "#D6B88A"}},
    {"Monokai", {"#AE81FF", "#66D9EF", "#FD971F", "#A6E22E", "#CFCFC2", "#F92672", "#5CA8FF", "#D5B47A"}},
    {"Mariana", {"#C695C6", "#5FB3B3", "#F99157", "#99C794", "#ABADB1", "#EC5F67", "#6699CC", "#C9A27E"}},
    {"Spacegray", {"#B294BB", "#8ABEB7", "#DE935F", "#B5BD68", "#BFC7D5", "#CC6666", "#81A2BE", "#D0A47E"}},
    {"Breakers", {"#7456A4", "#26766D", "#AD581E", "#467342", "#586872", "#A83761", "#356A9B", "#7A4421"}},
    {"Celeste", {"#7651A8", "#22776E", "#B55224", "#3E7548", "#59636D", "#B22E55", "#3562A0", "#7C4425"}},
    {"Quiet Harbor", {"#6552A3", "#24746F", "#A85A25", "#3E7455", "#536572", "#A63D64", "#336A9C", "#78502B"}},
    {"Parchment Glow", {"#76519B", "#26736B", "#A75522", "#4F7042", "#645747", "#A23E5D", "#3B6091", "#7E4C20"}},
    {"Sage Garden", {"#6B4F91", "#287567", "#A25724", "#3F754C", "#536459", "#A43E60", "#3E6695", "#7C4A22"}},
    {"Aurora Slate", {"#C2A0F2", "#61C2B8", "#F0A36A", "#8DCD9C", "#C0CED8", "#F080A6", "#79B8FF", "#D7B48F"}},
    {"Dusk Bloom", {"#D2A8EF", "#72C7C0", "#F0A06A", "#95C98C", "#CEC3D4", "#EE8BB7", "#82B7F4", "#DDB392"}},
};
// clang-format on

template<std::size_t N, std::size_t R>
const PresetRowOf<N> &rowFor(const PresetRowOf<N> (&table)[R], const QString &name)
{
    // The table is taken by reference to an array, so its length R is deduced and a preset can be
    // added without updating a count. The scan runs from the top and the first match wins, so a
    // second row with the same name would never be reached.
    for (const PresetRowOf<N> &row : table) {
        // The view is wrapped with its stored length, so the comparison neither searches for a
        // terminating zero nor builds a temporary QString. It is case-sensitive: "dracula" does
        // not find "Dracula".
        if (QLatin1String(row.name.data(), qsizetype(row.name.size())) == name) {
            return row;
        }
    }
    // An unknown or empty name ends here too, so callers always get a usable row and need no error
    // path. This relies on "System" staying the first row of each table; sorting the rows by name
    // would change the fallback.
    return table[0]; // "System"
}

// Adds one group of settings to the map. N is deduced from both the key list and the row, so
// passing kBarKeys with a row of kPaneColors (14 against 13) does not compile. That is the guard
// against mixing up groups; the order inside a group has none.
template<std::size_t N>
void addValues(QVariantMap &values, const char *const (&keys)[N], const PresetRowOf<N> &row)
{
    for (std::size_t i = 0; i < N; ++i) {
        // Empty values are inserted as well, not skipped. The map for "System" thus has the same
        // keys as that for any other preset, and a caller that stores the whole map overwrites the
        // colours an earlier preset left behind. A key already in the map would have its value
        // replaced.
        values.insert(QLatin1String(keys[i]),
                      QString::fromLatin1(row.values[i].data(), qsizetype(row.values[i].size())));
    }
}

} // namespace

// The names come from the pane table alone, in its row order, so "System" is first. A preset added
// only to another table is not listed here, although appearancePresetValuesForName would still
// find its colours by name.
const QStringList &PLMSettingsStore::appearancePresetNames()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The language makes this initialisation safe when several threads make the first
    // call together.
    static const QStringList names = [] {
        QStringList list;
        for (const auto &row : kPaneColors) {
            list.append(QString::fromLatin1(row.name.data(), qsizetype(row.name.size())));
        }
        return list;
    }();
    return names;
}

// Gathers the four groups into one map from setting key to colour text: 13 pane, 14 bar and 4
// editor values, then one for each file type group. Each group is looked up separately, so a name
// unknown to all tables gives the full "System" set and not an empty map; the result cannot tell a
// caller whether the preset exists.
QVariantMap PLMSettingsStore::appearancePresetValuesForName(const QString &name)
{
    QVariantMap values;
    addValues(values, kPaneKeys, rowFor(kPaneColors, name));
    addValues(values, kBarKeys, rowFor(kBarColors, name));
    addValues(values, kEditorKeys, rowFor(kEditorColors, name));
    // File type keys are made from a number and not listed in an array, so this group cannot go
    // through addValues and has its own loop.
    const auto &fileTypes = rowFor(kFileTypeColors, name);
    for (std::size_t i = 0; i < fileTypes.values.size(); ++i) {
        // Group numbers start at 1 while the array starts at 0. For "Norton Commander", i = 0
        // stores "#FFAAAA" under the key of group 1 and i = 7 stores "#FFCC99" under that of group
        // 8. Dropping the + 1 would shift each colour to the wrong group.
        values.insert(PLMFileTypeColorKey(i + 1),
                      QString::fromLatin1(fileTypes.values[i].data(), qsizetype(fileTypes.values[i].size())));
    }
    return values;
}
