// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/settings/PLMSettingsPages.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMPreviewFont.h"
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

namespace {

// The stored title of the desktop's own terminal, shown in words of this system.
constexpr char kSystemTerminalTitle[] = "Macos Terminal";

// One colour row of the main window chrome section: its label, the settings key it edits, and the
// two colours from which the page makes the well's fallback for a light or a dark palette. The
// fallback is handed to the well and not written to the store here.
struct ChromeWell {
    const char *label;
    const char *key;
    QRgb light;
    QRgb dark;
};

// The chrome colours in page order; the gradient switch comes before the
// last four.
const ChromeWell kChromeWells[] = {
    {"Window title bar", PLMSettingWindowTitleBarColor, qRgb(231, 235, 243), qRgb(29, 32, 38)},
    {"Window title text", PLMSettingWindowTitleTextColor, qRgb(31, 35, 42), qRgb(215, 218, 224)},
    {"Title bar icons", PLMSettingWindowToolbarIconColor, qRgb(80, 98, 124), qRgb(122, 162, 247)},
    {"Resource bar color", PLMSettingResourceBarColor, qRgb(241, 243, 247), qRgb(44, 44, 46)},
    {"Resource bar text", PLMSettingResourceBarTextColor, qRgb(58, 62, 72), qRgb(184, 184, 186)},
    {"Selected tab color", PLMSettingTabSelectedColor, qRgb(173, 173, 173), qRgb(44, 43, 43)},
    {"Unselected tab color", PLMSettingTabUnselectedColor, qRgb(210, 210, 210), qRgb(30, 30, 30)},
    {"Tab text color", PLMSettingTabTextColor, qRgb(58, 62, 72), qRgb(184, 184, 186)},
    {"Column header color", PLMSettingColumnHeaderBackgroundColor, qRgb(210, 214, 221), qRgb(96, 96, 96)},
    {"Column header text", PLMSettingColumnHeaderTextColor, qRgb(31, 35, 42), qRgb(255, 255, 255)},
    {"Breadcrumb bar color", PLMSettingBreadcrumbBarColor, qRgb(237, 238, 240), qRgb(43, 43, 46)},
    {"Breadcrumb text color", PLMSettingBreadcrumbTextColor, qRgb(58, 62, 72), qRgb(159, 160, 161)},
    {"Pane splitter color", PLMSettingPaneSplitterColor, qRgb(154, 167, 186), qRgb(86, 96, 108)},
    {"Stats bar color", PLMSettingStatsBarColor, qRgb(236, 238, 242), qRgb(38, 39, 43)},
    {"Stats bar text", PLMSettingStatsBarTextColor, qRgb(55, 58, 65), qRgb(230, 230, 230)},
    {"Status bar color", PLMSettingMainStatusBarColor, qRgb(236, 238, 242), qRgb(38, 39, 43)},
    {"Status bar text", PLMSettingMainStatusBarTextColor, qRgb(55, 58, 65), qRgb(230, 230, 230)},
    {"AI bar color", PLMSettingAIBarColor, qRgb(245, 246, 249), qRgb(31, 31, 34)},
    {"AI bar text", PLMSettingAIBarTextColor, qRgb(58, 62, 72), qRgb(184, 184, 186)},
    {"Buttons bar color", PLMSettingButtonBarColor, qRgb(226, 229, 236), qRgb(44, 44, 46)},
    {"Buttons bar text", PLMSettingButtonBarTextColor, qRgb(47, 53, 64), qRgb(230, 230, 230)},
    {"Output bar color", PLMSettingCommandOutputBarColor, qRgb(248, 249, 251), qRgb(20, 20, 20)},
    {"Output bar text", PLMSettingCommandOutputTextColor, qRgb(31, 35, 42), qRgb(237, 237, 237)},
};
// Counts the entries above "Buttons bar color": the table has 23 and the last four follow the
// switch, 23 - 4 = 19. An entry added or removed before that point must change this number too, or
// the switch lands between the wrong rows.
constexpr int kChromeWellsBeforeGradient = 19;

// Labels of the file type groups in group order. Groups are numbered from 1 and this array from 0,
// so it needs at least kPLMFileTypeGroupCount entries, and reordering it would put a label beside
// another group's colour and extensions.
const char *const kFileTypeGroupNames[]
    = {"Markdown", "Images", "Video", "Audio", "Config / data", "Source code", "Archives", "Documents"};

// Words the note under the editor pop-up by narrowing down: no application named, one named and
// found, one named but not found. `stored` decides the case and `shownTitle` only fills the
// sentence, so the caller must pass a pair that belongs together. An editor shown as "Foo" gives
// "F4 edits files with Foo." when found and "Foo is not installed: ..." when not.
QString PLMSettingsEditorNote(const QString &stored, const QString &shownTitle)
{
    // This has to come first: a value naming no application would otherwise reach the last case
    // and be reported as not installed.
    if (!PLMAppCatalog::namesEditorApplication(stored)) {
        return QStringLiteral("F4 edits files in the internal editor.");
    }
    // Only whether an application was found matters here. The stored value "TextEdit" stands for
    // the desktop's default text application, so the note describes it in words instead of showing
    // the title.
    if (PLMAppCatalog::editorApplicationForStoredValue(stored)) {
        return stored == QLatin1String("TextEdit")
            ? QStringLiteral("F4 edits files with the desktop's default application for text.")
            : QStringLiteral("F4 edits files with %1.").arg(shownTitle);
    }
    // For the default application, not found means that the desktop has none set for text, which
    // is a different message from a missing program.
    if (stored == QLatin1String("TextEdit")) {
        return QStringLiteral("No application is set for text files on this desktop: F4 edits files in the "
                              "internal editor.");
    }
    return QStringLiteral("%1 is not installed: F4 edits files in the internal editor.").arg(shownTitle);
}

} // namespace

// Builds the page from the top down in the order shown. Most rows need only a key and a title, as
// the controls load and store their own values; the editor note and the terminal row need work of
// their own.
QWidget *PLMSettingsGeneralPage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    page.add(controls.row(QStringLiteral("View files with"),
                          controls.appPopup(QLatin1String(PLMSettingViewFilesWith), PLMAppCatalog::viewerOptions())));
    page.add(controls.checkbox(QLatin1String(PLMSettingOpenImagesWithInternalViewer),
                               QStringLiteral("Open image files with internal viewer")));
    // Kept in a variable because the note below reads its current title and listens to it.
    QComboBox *editors = controls.appPopup(QLatin1String(PLMSettingEditFilesWith), PLMAppCatalog::editorOptions());
    page.add(controls.row(QStringLiteral("Edit files with"), editors));
    // Which editor F4 opens, in words: the choice may name nothing installed.
    auto *editorNote = new QLabel;
    editorNote->setObjectName(QStringLiteral("editorNote"));
    editorNote->setWordWrap(true);
    editorNote->setForegroundRole(QPalette::PlaceholderText);
    // Under the pop-up, beside the 190 pt labels.
    editorNote->setContentsMargins(190 + 16, 0, 0, 0);
    // The width includes the margin: 190 + 16 + 340 = 546, of which 206 is indent, leaving 340 for
    // the text to wrap in.
    editorNote->setFixedWidth(190 + 16 + 340);
    // Captures the address of the store and not `controls`, since it runs again long after this
    // call. It reads the stored value, so a new choice must already be in the store when it runs;
    // Qt calls the slots of a signal in the order they were connected, and this one is connected
    // after appPopup has returned.
    const auto describeEditor = [store = &controls.store(), editorNote, editors] {
        editorNote->setText(
            PLMSettingsEditorNote(store->stringForKey(QLatin1String(PLMSettingEditFilesWith)), editors->currentText()));
    };
    // Called once by hand, because activated is sent only when the user chooses something and the
    // note would otherwise start empty.
    describeEditor();
    // With the label as context, the connection ends when the label is destroyed, so the lambda
    // cannot write to a deleted note.
    QObject::connect(editors, &QComboBox::activated, editorNote, describeEditor);
    page.add(editorNote);
    // With nothing stored, the detected terminal is written, not merely the
    // first title, which may be no program on this system.
    const QString terminalKey = QLatin1String(PLMSettingTerminalApp);
    // Must run before the pop-up is made, which shows what is stored at that moment. Merely
    // opening this page can therefore write the terminal setting; once it holds a value, it is
    // left alone.
    if (controls.store().stringForKey(terminalKey).isEmpty()) {
        controls.store().setString(PLMAppCatalog::detectedDefaultTerminalValue(), terminalKey);
    }
    const QStringList terminals = PLMAppCatalog::terminalOptions();
    // Runs parallel to `terminals`, one title for each option in the same order. Only the shown
    // words change: choosing "Default terminal" still stores kSystemTerminalTitle.
    QStringList shown;
    for (const QString &title : terminals) {
        shown << (title == QLatin1String(kSystemTerminalTitle) ? QStringLiteral("Default terminal") : title);
    }
    page.add(controls.row(QStringLiteral("Terminal app"), controls.popup(terminalKey, terminals, shown)));
    page.add(
        controls.checkbox(QLatin1String(PLMSettingGoRootOnDriveChange), QStringLiteral("Go root when changing drive")));
    page.add(controls.checkbox(QLatin1String(PLMSettingNumericPlusSelectFilesOnly),
                               QStringLiteral("Use '+' on numeric pad to select files only")));
    page.add(controls.checkbox(QLatin1String(PLMSettingCalculateFolderSizeOnSpace),
                               QStringLiteral("Calculate folder size on Space")));
    page.add(controls.checkbox(QLatin1String(PLMSettingMoveToTrash), QStringLiteral("Move to trash")));
    return page.widget;
}

// Switches only, each tied to the store by its key, so the page keeps no state and needs no
// connections of its own. The last one is held in a variable just to give it a tool tip.
QWidget *PLMSettingsViewPage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    page.add(controls.checkbox(QLatin1String(PLMSettingAlwaysShowTabBar), QStringLiteral("Always show tab bar")));
    page.add(controls.checkbox(QLatin1String(PLMSettingShowFullFileName),
                               QStringLiteral("Use middle ellipsis for long file names")));
    page.add(controls.checkbox(QLatin1String(PLMSettingShowSidebar), QStringLiteral("Show workspace sidebar")));
    page.add(controls.checkbox(QLatin1String(PLMSettingShowSidePreview), QStringLiteral("Show side preview")));
    QCheckBox *edge = controls.checkbox(QLatin1String(PLMSettingEdgeDropTabToNewWindow),
                                        QStringLiteral("Drop tabs on a window edge to detach them"));
    edge->setToolTip(QStringLiteral("Optional: shows a subtle edge target while dragging a tab and opens it in a "
                                    "new dual-pane Pelmar window."));
    page.add(edge);
    return page.widget;
}

// Builds the longest page: list fonts and colours, the trash sound, file type colours, the
// internal editor and the window chrome. Each well gets a fallback to paint while its key holds no
// colour. Some fallbacks are fixed, some come from the application palette and the chrome ones
// from kChromeWells.
QWidget *PLMSettingsAppearancePage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    // A copy taken at build time: the fallbacks drawn from it below keep these colours until the
    // page is built again.
    const QPalette palette = QApplication::palette();
    page.add(
        controls.row(QStringLiteral("Theme"),
                     controls.popup(QLatin1String(PLMSettingColorPreset), PLMSettingsStore::appearancePresetNames())));
    page.add(controls.row(QStringLiteral("Files list font"), new QLabel(QStringLiteral("System Font Regular, 12.0"))));
    page.add(controls.row(QStringLiteral("File list font size"),
                          controls.stepper(QLatin1String(PLMSettingFileListFontSize), 8, 28)));
    // Each stored name with the family drawn for it here.
    const QStringList fontNames{QStringLiteral("SF Mono"), QStringLiteral("Menlo"), QStringLiteral("Monaco")};
    QStringList shownFonts;
    // QFontInfo reports the family really used, which differs from the requested one where that
    // font is missing. "Menlo" may thus be listed as "Menlo (DejaVu Sans Mono)" while "Menlo"
    // stays the stored name. The size 12 serves only this lookup.
    for (const QString &name : fontNames) {
        shownFonts << QStringLiteral("%1 (%2)").arg(name, QFontInfo(PLMPreviewFontForName(name, 12)).family());
    }
    page.add(controls.row(QStringLiteral("Editor/viewer font"),
                          controls.popup(QLatin1String(PLMSettingPreviewFontName), fontNames, shownFonts)));
    // Same range as the file list size, 8 to 28, but under its own key, so the two sizes change
    // independently.
    page.add(controls.row(QStringLiteral("Editor/viewer font size"),
                          controls.stepper(QLatin1String(PLMSettingPreviewFontSize), 8, 28)));
    // The four list colours fall back to fixed values and not to the palette, so an unset well
    // looks the same on a light and a dark desktop.
    page.add(controls.row(QStringLiteral("Item background color"),
                          controls.colorWell(QLatin1String(PLMSettingBackgroundColor), Qt::white)));
    page.add(
        controls.row(QStringLiteral("Text color"), controls.colorWell(QLatin1String(PLMSettingTextColor), Qt::black)));
    page.add(controls.row(QStringLiteral("Selected item color"),
                          controls.colorWell(QLatin1String(PLMSettingSelectionColor), QColor(45, 44, 44))));
    page.add(controls.row(QStringLiteral("Selected text color"),
                          controls.colorWell(QLatin1String(PLMSettingSelectionTextColor), Qt::white)));

    page.add(controls.groupLabel(QStringLiteral("Feedback")));
    QCheckBox *sound = controls.checkbox(QLatin1String(PLMSettingPlayDeleteSound),
                                         QStringLiteral("Play Trash sound after successful delete"));
    sound->setToolTip(QStringLiteral("Play one desktop trash sound after a successful delete operation. Failures "
                                     "and cancellations stay silent."));
    page.add(sound);

    page.add(controls.groupLabel(QStringLiteral("File type colors")));
    QCheckBox *byType
        = controls.checkbox(QLatin1String(PLMSettingUseFileTypeColors), QStringLiteral("Color file rows by extension"));
    byType->setToolTip(QStringLiteral("Use the eight theme-aware colors below. Turn this off to use the normal theme "
                                      "text color everywhere."));
    page.add(byType);
    auto *hint = new QLabel(QStringLiteral("Comma-separated extensions; both md and *.md work. Later matching groups "
                                           "take priority when custom rules overlap. Each theme provides eight "
                                           "distinct, contrast-safe colors."));
    hint->setWordWrap(true);
    hint->setFixedWidth(560);
    hint->setForegroundRole(QPalette::PlaceholderText);
    page.add(hint);
    // The group number goes as it is into both settings keys, while the name is found at one less:
    // group 1 uses entry 0, "Markdown". Each pass adds one row with a colour and an extension
    // list, which are stored separately.
    for (int group = 1; group <= kPLMFileTypeGroupCount; ++group) {
        const QString name = QLatin1String(kFileTypeGroupNames[group - 1]);
        // A row takes a single control, so the well and the text field share a holder widget. Its
        // margins are zero because the default ones would push the well out of line with the wells
        // of the other rows.
        auto *pair = new QWidget;
        auto *pairLayout = new QHBoxLayout(pair);
        pairLayout->setContentsMargins(0, 0, 0, 0);
        pairLayout->setSpacing(6);
        // An unset group shows the palette's ordinary window text colour.
        QPushButton *well = controls.colorWell(PLMFileTypeColorKey(group), palette.color(QPalette::WindowText));
        well->setToolTip(QStringLiteral("Custom text color for %1 files.").arg(name.toLower()));
        QLineEdit *extensions = controls.textField(PLMFileTypeExtensionsKey(group), 430);
        extensions->setPlaceholderText(QStringLiteral("md, markdown, \u2026"));
        extensions->setToolTip(
            QStringLiteral("Comma-separated file extensions. A leading dot or wildcard is optional."));
        pairLayout->addWidget(well, 0, Qt::AlignVCenter);
        pairLayout->addWidget(extensions, 0, Qt::AlignVCenter);
        page.add(controls.row(name, pair));
    }

    page.add(controls.groupLabel(QStringLiteral("Internal editor and viewer")));
    // These four wells take their fallbacks from the palette roles that Qt uses for text views:
    // Base and Text for the normal state, Highlight and HighlightedText for the selection.
    page.add(controls.row(
        QStringLiteral("Editor background"),
        controls.colorWell(QLatin1String(PLMSettingEditorBackgroundColor), palette.color(QPalette::Base))));
    page.add(controls.row(QStringLiteral("Editor text"),
                          controls.colorWell(QLatin1String(PLMSettingEditorTextColor), palette.color(QPalette::Text))));
    page.add(controls.row(
        QStringLiteral("Editor selection"),
        controls.colorWell(QLatin1String(PLMSettingEditorSelectionColor), palette.color(QPalette::Highlight))));
    page.add(controls.row(QStringLiteral("Editor selected text"),
                          controls.colorWell(QLatin1String(PLMSettingEditorSelectionTextColor),
                                             palette.color(QPalette::HighlightedText))));

    page.add(controls.groupLabel(QStringLiteral("Main window chrome")));
    page.add(controls.checkbox(QLatin1String(PLMSettingUseSystemBarColors),
                               QStringLiteral("Use system colors for stats, status, AI, and buttons bars")));
    // Position in kChromeWells, counted by hand because the range loop gives none.
    int index = 0;
    for (const ChromeWell &chrome : kChromeWells) {
        // Compares first and counts after, so the test is true once, when 19 entries have been
        // added. The gradient switch then goes in just above "Buttons bar color", the entry at
        // index 19.
        if (index++ == kChromeWellsBeforeGradient) {
            page.add(controls.checkbox(QLatin1String(PLMSettingUseButtonBarGradient),
                                       QStringLiteral("Use subtle gradient on buttons bar")));
        }
        // The label and the key come from the same table entry, so a new chrome colour needs only
        // a line in the table, plus a new count if it goes before the gradient switch.
        page.add(controls.row(
            QLatin1String(chrome.label),
            controls.colorWell(QLatin1String(chrome.key),
                               PLMSettingsAdaptiveColor(QColor::fromRgb(chrome.light), QColor::fromRgb(chrome.dark)))));
    }
    return page.widget;
}

// Builds the diagnostics switch, two explanatory paragraphs and, where there is an address for it,
// a link to the policy. What the switch does besides storing its value is decided outside this
// page, by the function given to PLMSettingsControls::setCollectionSwitch.
QWidget *PLMSettingsPrivacyPage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    QCheckBox *share = controls.checkbox(QLatin1String(PLMSettingShareAnonymousDiagnostics),
                                         QStringLiteral("Share anonymous usage analytics and crash diagnostics"));
    share->setToolTip(
        QStringLiteral("Turn off to stop future analytics and remove queued diagnostic data from this computer."));
    page.add(share);
    // Each text gets its own label, so that the column layout puts its spacing between the
    // paragraphs. The fixed width gives word wrap a line length to work with.
    for (const char *text :
         {"Helps Quillbay improve Pelmar. Diagnostics include feature use, app version, performance timings, and "
          "crash stack traces.",
          "User file names, paths, file contents, credentials, remote addresses, and command text are never "
          "collected."}) {
        auto *label = new QLabel(QString::fromUtf8(text));
        label->setWordWrap(true);
        label->setFixedWidth(560);
        label->setForegroundRole(QPalette::PlaceholderText);
        page.add(label);
    }
    // Without a configured web site there is no policy page to link to.
    if (const QString policy = PLMPrivacyPolicyURL(); !policy.isEmpty()) {
        // A flat button dressed as a link: the underline and the Link colour role give the look,
        // and being a button it can also be reached and pressed from the keyboard.
        auto *link = new QPushButton(QStringLiteral("View Privacy Policy"));
        link->setFlat(true);
        link->setToolTip(QStringLiteral("Open the Pelmar Privacy Policy in your browser."));
        // The font is copied, changed and set back, because a widget's font cannot be altered in
        // place.
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
        link->setForegroundRole(QPalette::Link);
        // The address is captured by value, since `policy` is gone when the if block ends, long
        // before a click.
        QObject::connect(link, &QPushButton::clicked, link, [policy] { QDesktopServices::openUrl(QUrl(policy)); });
        page.add(link);
    }
    return page.widget;
}

// Two pop-ups and two switches. No separate titles are passed for the pop-ups, so the words in the
// lists are the options themselves: rewording one changes the value that goes with the setting,
// not just its look.
QWidget *PLMSettingsArchivePage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    // Spellings such as "tar.gz" and "tgz" are separate options, and the list is given in the
    // order written here.
    page.add(controls.row(QStringLiteral("Default compression format"),
                          controls.popup(QLatin1String(PLMSettingArchiveFormat),
                                         {"zip", "tar",      "tar.gz", "tgz",   "tar.bz2", "tbz", "tbz2", "tar.xz",
                                          "txz", "tar.lzma", "tlz",    "tar.Z", "tz",      "taz", "cpio", "pax",
                                          "ar",  "shar",     "xar",    "iso",   "7z",      "rar"})));
    page.add(controls.row(QStringLiteral("Compression method"),
                          controls.popup(QLatin1String(PLMSettingArchiveMethod), {"Fast", "Normal", "Maximum"})));
    page.add(controls.checkbox(QLatin1String(PLMSettingArchiveEncryption), QStringLiteral("Encrypt archive")));
    page.add(controls.checkbox(QLatin1String(PLMSettingArchiveEncodeFileNames), QStringLiteral("Encode file names")));
    return page.widget;
}

// A heading with a single switch under it; a further item to save on quit would be one more
// checkbox with its own key after this one.
QWidget *PLMSettingsAdvancedPage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    page.add(controls.groupLabel(QStringLiteral("Save on quit")));
    page.add(controls.checkbox(QLatin1String(PLMSettingSaveCommandLine), QStringLiteral("Command line")));
    return page.widget;
}
