// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/settings/PLMSettingsWindowController.h"

#include "core/PLMAnalytics.h"
#include "core/PLMAppCatalog.h"
#include "core/PLMCommandLabels.h"
#include "core/PLMKeymap.h"
#include "core/PLMPreviewFont.h"
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMDispatch.h"
#include "ui/PLMAlert.h"
#include "ui/PLMApplicationChooser.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMKeyCapture.h"
#include "ui/PLMMenuItems.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the settings window: a section list on the left and, on the right, a page of controls
// made anew whenever a section is shown. Most controls load their value from the settings store,
// carry the store key as their object name and write back as soon as the user changes them, so
// there is no apply step. The hotkey table works on the keymap and the quick actions instead.
// There beginLearningRow starts a capture, captureKey turns a press into text, learnShortcut
// settles conflicts and finishLearning ends it.
constexpr char kChooseOther[] = "Choose Other...";
constexpr char kPressKeys[] = "Press keys...";
// Column of the shortcut text in the hotkey table. reloadHotkeyRows fills it by the plain number 2
// and the model's headers name it third, so these must change together.
constexpr int kKeysColumn = 2;
// The stored title of the desktop's own terminal, shown in words of this system.
constexpr char kSystemTerminalTitle[] = "Macos Terminal";

// Item data of column 0 in the hotkey table, from which beginLearningRow finds out what a row
// stands for. A command's row has its number and an empty identifier; a quick action's row has 0
// and its identifier. storeShortcut looks at the identifier first, so that 0 is not used as a
// command.
enum HotkeyRole { CommandRole = Qt::UserRole + 1, QuickActionRole };

// Joins a command's shortcuts for display: two become one text with a comma between them, and an
// empty list becomes "Unassigned". The result is for reading and is not parsed back.
QString keysText(const QStringList &shortcuts)
{
    QStringList named;
    for (const QString &shortcut : shortcuts) {
        named << PLMKeyText(shortcut);
    }
    return named.isEmpty() ? QStringLiteral("Unassigned") : named.join(QStringLiteral(", "));
}

// Every page is a column of controls from the top.
struct Page {
    // Members are initialised in the order they are declared, so widget must stay above layout,
    // whose constructor installs it on that widget. Page deletes nothing: the widget goes out by
    // pointer and gets its owner when showSection hands it to the scroll area.
    QWidget *widget = new QWidget;
    QVBoxLayout *layout = new QVBoxLayout(widget);
    Page()
    {
        layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        layout->setSpacing(10);
        layout->setContentsMargins(26, 10, 26, 26);
    }
    // The left alignment leaves a control at its own width instead of spreading it over the page.
    void add(QWidget *control) { layout->addWidget(control, 0, Qt::AlignLeft); }
};

// One colour button of the main window group: its label, its store key and a fallback each for a
// light and a dark palette. The texts are held as bare pointers, so they have to outlive the
// table, as literals do.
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
// Index in kChromeWells of the first entry after the gradient switch. Nineteen entries, 0 to 18,
// come before it and "Buttons bar color" is number 19, so an entry added above that one needs this
// number raised by one.
constexpr int kChromeWellsBeforeGradient = 19;

// Row labels of the file type groups. Groups count from 1 and this array from 0, so group 1 is
// "Markdown" and group 8 is "Documents". appearancePage indexes it up to kPLMFileTypeGroupCount,
// so a further group needs a name here or the loop reads past the end.
const char *const kFileTypeGroupNames[]
    = {"Markdown", "Images", "Video", "Audio", "Config / data", "Source code", "Archives", "Documents"};

// Shows a colour on its button and keeps the same colour in the "color" property. colorWell's
// click handler reads that property as the dialog's starting colour and as the one to restore on
// Cancel, so picture and property must be set together.
void paintWell(QPushButton *well, const QColor &color)
{
    QPixmap swatch(40, 14);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(well->palette().color(QPalette::Mid));
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height.
    // For the 40 by 14 swatch the rectangle is cut to 39 by 13, which puts the right and bottom
    // lines on the last pixels, 39 and 13.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
    well->setProperty("color", color);
}

} // namespace

// Picks by the application palette at the moment of the call. The result does not follow a later
// change, which is why eventFilter rebuilds the appearance page when the palette changes.
QColor PLMSettingsAdaptiveColor(const QColor &light, const QColor &dark)
{
    return PLMApplicationPaletteIsDark() ? dark : light;
}

// The position in this list is the row number in the section list, and the first entry is what
// showSection falls back to. The identifier chooses the page in buildPage, so a new section
// without a branch there would show the general page under its own title.
const QList<PLMSettingsWindowController::Section> &PLMSettingsWindowController::sections()
{
    static const QList<Section> list{
        {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("sidebar.left")},
        {QStringLiteral("view"), QStringLiteral("View"), QStringLiteral("list.bullet.rectangle")},
        {QStringLiteral("hotkeys"), QStringLiteral("Hotkeys"), QStringLiteral("command")},
        {QStringLiteral("appearance"), QStringLiteral("Appearance"), QStringLiteral("paintpalette")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy"), QStringLiteral("hand.raised")},
        {QStringLiteral("archive"), QStringLiteral("Archive tool"), QStringLiteral("archivebox")},
        {QStringLiteral("advanced"), QStringLiteral("Advanced"), QStringLiteral("gearshape.2")},
    };
    return list;
}

// buildUI already shows the first section before the observer and the event filter are added. The
// observer reloads rows only while the hotkey page exists; on other pages the table pointer is
// null, and a later visit reads the quick actions afresh.
PLMSettingsWindowController::PLMSettingsWindowController(QObject *parent)
    : PLMWindowController(new QWidget, parent), m_store(PLMSettingsStore::sharedStore())
{
    buildUI();
    PLMApplySystemWindowAppearance(window());
    m_actionsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMQuickActionsDidChangeNotification), nullptr, [this](const PLMNotification &) {
            if (m_hotkeyTable) {
                reloadHotkeyRows();
            }
        });
    // This filter stays on the window for palette changes, hiding and loss of activation. The one
    // on the application comes and goes with learning.
    window()->installEventFilter(this);
}

// The key capture is registered outside this object, so it has to be withdrawn if learning is
// still on. finishLearning would also refill the hotkey table, which teardown has no need of.
PLMSettingsWindowController::~PLMSettingsWindowController()
{
    if (isLearning()) {
        qApp->removeEventFilter(this);
        PLMClearKeyCapture(this);
    }
}

void PLMSettingsWindowController::buildUI()
{
    QWidget *w = window();
    w->setWindowTitle(QStringLiteral("Pelmar Settings"));
    // Wide enough for the widest page (the hotkey table, the extension
    // fields) beside the sections, without a horizontal scroll bar.
    w->resize(1040, 640);
    w->setMinimumSize(760, 500);
    auto *split = new QSplitter(Qt::Horizontal, w);
    auto *outer = new QHBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    m_sectionList = new QListWidget;
    m_sectionList->setFixedWidth(230);
    for (const Section &section : sections()) {
        auto *item = new QListWidgetItem(QIcon::fromTheme(PLMIconNameForSymbol(section.symbolName)), section.title);
        item->setData(Qt::UserRole, section.identifier);
        item->setSizeHint(QSize(220, 30));
        m_sectionList->addItem(item);
    }
    split->addWidget(m_sectionList);

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 26, 0, 0);
    rightLayout->setSpacing(16);
    m_title = new QLabel(QStringLiteral("General"));
    QFont heading = m_title->font();
    heading.setPointSize(24);
    heading.setWeight(QFont::DemiBold);
    m_title->setFont(heading);
    m_title->setContentsMargins(26, 0, 26, 0);
    rightLayout->addWidget(m_title);
    m_host = new QWidget;
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_host, 1);
    split->addWidget(right);
    split->setStretchFactor(1, 1);

    connect(m_sectionList, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when nothing is current, which leaves the shown page as it is.
        if (row >= 0 && row < sections().size()) {
            showSection(sections().at(row).identifier);
        }
    });
    // Selecting the first row is what builds the first page: the signal connected above runs
    // showSection. It therefore has to come after the connection and after m_title and m_host
    // exist, both of which showSection uses.
    m_sectionList->setCurrentRow(0);
}

// Keeps to one settings controller per main window by looking for a direct child before making
// one. The main window's controller is the parent and so deletes the settings with itself. A
// further call brings up the same object with the section it showed last.
PLMSettingsWindowController *PLMSettingsWindowController::showForWindow(PLMWindowController &mainWindow)
{
    auto *settings = mainWindow.findChild<PLMSettingsWindowController *>(QString(), Qt::FindDirectChildrenOnly);
    if (!settings) {
        settings = new PLMSettingsWindowController(&mainWindow);
    }
    settings->showWindow();
    return settings;
}

// center() runs on every showing, also when the window is open already, so a place the user
// dragged it to is not kept.
void PLMSettingsWindowController::showWindow()
{
    PLMWindowController::showWindow();
    center();
}

// Replaces the page on the right and brings the title, the list and m_current in line with it. It
// is also the way to refresh: called with m_current it builds the same page again from the store,
// which the theme pop-up, the application chooser and a palette change rely on. An identifier that
// is not in the list leaves index at 0 and shows General.
void PLMSettingsWindowController::showSection(const QString &identifier)
{
    qsizetype index = 0;
    for (qsizetype i = 0; i < sections().size(); ++i) {
        if (sections().at(i).identifier == identifier) {
            index = i;
        }
    }
    const Section &section = sections().at(index);
    // Learning ends before the old page goes, while the table is still there to have its keys put
    // back. Showing the hotkey page again keeps learning on, since reloadHotkeyRows finds the
    // waiting row from the learning fields.
    if (section.identifier != QLatin1String("hotkeys") && isLearning()) {
        finishLearning();
    }
    m_current = section.identifier;
    m_title->setText(section.title);
    if (m_sectionList->currentRow() != index) {
        // Without the blocker the row change would call showSection a second time and build the
        // page twice. After a click in the list the row matches already and this is skipped.
        const QSignalBlocker blocker(m_sectionList);
        m_sectionList->setCurrentRow(int(index));
    }
    if (m_page) {
        // Table and model belong to the old page and die with it. The pointers are cleared before
        // the new page is built, because buildPage sets them again for the hotkey section and the
        // rest of the code takes null to mean that this page is not shown.
        m_hotkeyTable = nullptr;
        m_hotkeyModel = nullptr;
        // Later: a page may be rebuilt from one of its own controls' signals.
        m_page->hide();
        // Until the event loop deletes it the old page is still in the host's layout; being
        // hidden, it takes no room beside the new one.
        m_page->deleteLater();
    }
    m_page = new QScrollArea;
    m_page->setFrameShape(QFrame::NoFrame);
    m_page->setWidgetResizable(true);
    // The scroll area takes ownership of the page widget here, so deleting m_page later deletes
    // the controls with it.
    m_page->setWidget(buildPage(section.identifier));
    m_host->layout()->addWidget(m_page);
}

// An identifier without a branch here, "general" among them, gets the general page, so there is a
// widget to show in any case. hotkeysPage also sets m_hotkeyTable and m_hotkeyModel on its way.
QWidget *PLMSettingsWindowController::buildPage(const QString &identifier)
{
    if (identifier == QLatin1String("view")) {
        return viewPage();
    }
    if (identifier == QLatin1String("hotkeys")) {
        return hotkeysPage();
    }
    if (identifier == QLatin1String("appearance")) {
        return appearancePage();
    }
    if (identifier == QLatin1String("privacy")) {
        return privacyPage();
    }
    if (identifier == QLatin1String("archive")) {
        return archivePage();
    }
    if (identifier == QLatin1String("advanced")) {
        return advancedPage();
    }
    return generalPage();
}

// ---- Factories ----

QWidget *PLMSettingsWindowController::row(const QString &label, QWidget *control)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *text = new QLabel(label);
    // The fixed width lines up the controls of the rows on a page. generalPage indents its editor
    // note by the same 190 plus the spacing of 16, so these numbers go together.
    text->setFixedWidth(190);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setBuddy(control);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return line;
}

QLabel *PLMSettingsWindowController::groupLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Makes a box bound to a boolean setting. The value is loaded before the signal is connected, so
// opening a page stores nothing; after that a toggle is stored at once. The slot reads the key
// back from the object name, so that name must not be changed.
QCheckBox *PLMSettingsWindowController::checkbox(const QString &key, const QString &title)
{
    auto *box = new QCheckBox(title);
    box->setObjectName(key);
    box->setChecked(m_store.boolForKey(key));
    connect(box, &QCheckBox::toggled, this, [this, box](bool on) {
        const QString key = box->objectName();
        m_store.setBool(on, key);
        // The diagnostics setting has an effect beyond the store: collection is switched along
        // with it. If m_collectionSwitch is set it is called in place of the shared analytics
        // object, not in addition to it.
        if (key == QLatin1String(PLMSettingShareAnonymousDiagnostics)) {
            if (m_collectionSwitch) {
                m_collectionSwitch(on);
            } else {
                PLMAnalytics::sharedAnalytics().setCollectionEnabled(on);
            }
        }
    });
    return box;
}

// Makes a pop-up bound to a text setting. An item shows a title and carries the option as its
// data, and the data is what gets stored. shownTitles may be shorter than options or empty: with
// three options and one title, the last two items show the option itself.
QComboBox *PLMSettingsWindowController::popup(const QString &key, const QStringList &options,
                                              const QStringList &shownTitles)
{
    auto *menu = new QComboBox;
    menu->setObjectName(key);
    menu->setMinimumWidth(260);
    for (qsizetype i = 0; i < options.size(); ++i) {
        menu->addItem(i < shownTitles.size() ? shownTitles.at(i) : options.at(i), options.at(i));
    }
    QString stored = m_store.stringForKey(key);
    // A stored value that is not on offer is replaced by the first option, in the store as well,
    // so that menu and setting agree. For the archive format an unknown text becomes "zip".
    // Opening a page can therefore change a setting.
    if (!options.contains(stored)) {
        stored = options.value(0);
        m_store.setString(stored, key);
    }
    menu->setCurrentIndex(int(options.indexOf(stored)));
    // activated comes from the user's choice and not from setCurrentIndex, so filling the menu
    // does not run this.
    connect(menu, &QComboBox::activated, this, [this, menu](int index) {
        const QString value = menu->itemData(index).toString();
        if (menu->objectName() == QLatin1String(PLMSettingColorPreset)) {
            // Building the page again loads its other controls from the store as the theme has
            // left it. That retires this very menu, hence the return right after.
            m_store.applyAppearancePresetNamed(value);
            showSection(m_current);
            return;
        }
        m_store.setString(value, menu->objectName());
    });
    return menu;
}

// Makes a pop-up of applications bound to a text setting. Options without a URL carry their title
// as data, applications carry their local path, and the last item, "Choose Other...", carries
// none. The stored text is looked up first among the titles and then among the data, so a built-in
// title and a path both find their item.
QComboBox *PLMSettingsWindowController::appPopup(const QString &key, const QList<PLMAppOption> &options)
{
    auto *menu = new QComboBox;
    menu->setObjectName(key);
    menu->setMinimumWidth(280);
    const QIcon applicationIcon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    for (const PLMAppOption &option : options) {
        // "Choose Other..." is the menu's own last item, listed once.
        if (option.title == QLatin1String(kChooseOther) && option.url.isEmpty()) {
            continue;
        }
        if (option.url.isEmpty()) {
            menu->addItem(option.title, option.title);
        } else {
            menu->addItem(applicationIcon, option.title, option.url.toLocalFile());
        }
    }
    // This item must stay last, because the click handler knows it by its position. The insertions
    // further down go in front of it for that reason.
    menu->addItem(QLatin1String(kChooseOther));
    const int chooseOther = menu->count() - 1;
    const QString stored = m_store.stringForKey(key);
    int index = menu->findText(stored);
    // A stored text equal to the last item's own title must not select that item, so such a match
    // counts as none and the data is searched.
    if (index < 0 || index == chooseOther) {
        index = menu->findData(stored);
    }
    if (index < 0) {
        // A stored application that the options do not list still gets an item. With four items
        // the last is at 3; the new one goes in at 3 and moves "Choose Other..." to 4, where
        // count() - 1 finds it.
        if (std::optional<QUrl> url = PLMAppCatalog::applicationURLForStoredValue(stored)) {
            index = chooseOther;
            menu->insertItem(index, applicationIcon, url->fileName(), url->toLocalFile());
        } else {
            // A value that leads to no application is replaced in the store, by "Internal" for the
            // viewer and by the catalogue's default editor for any other key.
            const QString fallback = key == QLatin1String(PLMSettingViewFilesWith)
                ? QStringLiteral("Internal")
                : PLMAppCatalog::defaultEditorValue();
            m_store.setString(fallback, key);
            index = menu->findText(fallback);
            if (index < 0) {
                // The fallback names no installed application either ("TextEdit"
                // on a desktop without a default for text): it is still what is
                // stored, so the menu says so.
                index = menu->count() - 1;
                menu->insertItem(index, QStringLiteral("Other: %1").arg(fallback), fallback);
            }
        }
    }
    menu->setCurrentIndex(index);
    connect(menu, &QComboBox::activated, this, [this, menu](int chosen) {
        const QString key = menu->objectName();
        if (chosen == menu->count() - 1) {
            // The chooser answers later, when this window may be gone, so the callback holds a
            // guarded pointer and its own copy of the key. It writes to the store and touches no
            // control, as the menu may have been replaced by then.
            QPointer<PLMSettingsWindowController> self(this);
            PLMApplicationChooser *chooser = PLMApplicationChooser::choose(window(), [self, key](const QString &path) {
                if (self) {
                    self->m_store.setString(PLMAppCatalog::storedValueForApplicationURL(QUrl::fromLocalFile(path)),
                                            key);
                }
            });
            // Whatever the answer, the menu shows the stored choice again.
            connect(chooser, &QObject::destroyed, this, [this] { showSection(m_current); });
            return;
        }
        const QVariant data = menu->itemData(chosen);
        m_store.setString(data.isValid() ? data.toString() : menu->itemText(chosen), key);
    });
    return menu;
}

// Makes a number box bound to a stored double. The number is clamped first and then rounded: for a
// range of 8 to 28 a stored 12.6 shows as 13 and 40 as 28, while infinity and NaN show the
// minimum. Clamping before the conversion keeps huge values within int. The corrected number is
// not written back by itself, since the signal is connected after the value is set.
QSpinBox *PLMSettingsWindowController::stepper(const QString &key, int minimum, int maximum)
{
    auto *box = new QSpinBox;
    box->setObjectName(key);
    box->setRange(minimum, maximum);
    box->setKeyboardTracking(false);
    const double stored = m_store.doubleForKey(key);
    box->setValue(std::isfinite(stored) ? int(std::lround(std::clamp(stored, double(minimum), double(maximum))))
                                        : minimum);
    box->setFixedWidth(80);
    // With keyboard tracking off, valueChanged comes from Return, the end of
    // editing and the arrows; the value is already clamped to the range.
    connect(box, &QSpinBox::valueChanged, this,
            [this, box](int value) { m_store.setDouble(value, box->objectName()); });
    return box;
}

// Makes a text field bound to a text setting. The store is written at the end of editing and not
// on each change, so a half-typed list of extensions does not reach it.
QLineEdit *PLMSettingsWindowController::textField(const QString &key, int width)
{
    auto *field = new QLineEdit(m_store.stringForKey(key));
    field->setObjectName(key);
    field->setFixedWidth(width);
    // A list longer than the field shows its beginning, not its end.
    field->setCursorPosition(0);
    // Return and the end of editing both store the text as typed.
    connect(field, &QLineEdit::editingFinished, this,
            [this, field] { m_store.setString(field->text(), field->objectName()); });
    return field;
}

// Makes a colour button whose choice can be seen while the dialog is still open: a colour being
// tried is painted on the button and scheduled for the store. Accepting stores the final colour,
// and Cancel stores the one from before.
QPushButton *PLMSettingsWindowController::colorWell(const QString &key, const QColor &fallback)
{
    auto *well = new QPushButton;
    well->setObjectName(key);
    well->setFixedWidth(58);
    paintWell(well, m_store.colorForKey(key, fallback));
    connect(well, &QPushButton::clicked, this, [this, well] {
        const QString key = well->objectName();
        // Taken from the button and not from the store, so it is the colour the user saw when
        // clicking.
        const QColor before = well->property("color").value<QColor>();
        auto *dialog = new QColorDialog(before, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The three handlers below share this throttle, and their captures keep it alive as long
        // as the dialog's connections last.
        auto throttle = std::make_shared<PLMThrottle>(10);
        // The page, and the button with it, may be rebuilt while the dialog is open, so painting
        // goes through a guarded pointer. The key is a copy, so storing works without the button.
        QPointer<QPushButton> target(well);
        connect(dialog, &QColorDialog::currentColorChanged, this, [this, throttle, key, target](const QColor &color) {
            if (target) {
                paintWell(target, color);
            }
            throttle->schedule([this, key, color] { m_store.setColor(color, key); });
        });
        connect(dialog, &QColorDialog::rejected, this, [this, throttle, key, before, target] {
            // A colour still waiting in the throttle would otherwise be stored after the old one
            // and undo the Cancel.
            throttle->cancel();
            m_store.setColor(before, key);
            if (target) {
                paintWell(target, before);
            }
        });
        connect(dialog, &QColorDialog::colorSelected, this, [this, throttle, key](const QColor &color) {
            // The waiting trial colour is dropped first, so that the chosen one is stored last.
            throttle->cancel();
            m_store.setColor(color, key);
        });
        // open() returns at once; what follows from the choice happens in the handlers above, and
        // the dialog deletes itself when closed.
        dialog->open();
    });
    return well;
}

// ---- Pages ----

namespace {

// Says in words which editor F4 will open for a stored choice. A value that names no editor
// application means the internal editor, and so does one that is not installed. "TextEdit" stands
// for the desktop's default application for text, so it has its own wording both when there is one
// and when there is none. shownTitle is the pop-up's text and names any other application.
QString PLMSettingsEditorNote(const QString &stored, const QString &shownTitle)
{
    if (!PLMAppCatalog::namesEditorApplication(stored)) {
        return QStringLiteral("F4 edits files in the internal editor.");
    }
    if (PLMAppCatalog::editorApplicationForStoredValue(stored)) {
        return stored == QLatin1String("TextEdit")
            ? QStringLiteral("F4 edits files with the desktop's default application for text.")
            : QStringLiteral("F4 edits files with %1.").arg(shownTitle);
    }
    if (stored == QLatin1String("TextEdit")) {
        return QStringLiteral("No application is set for text files on this desktop: F4 edits files in the "
                              "internal editor.");
    }
    return QStringLiteral("%1 is not installed: F4 edits files in the internal editor.").arg(shownTitle);
}

} // namespace

QWidget *PLMSettingsWindowController::generalPage()
{
    Page page;
    page.add(row(QStringLiteral("View files with"),
                 appPopup(QLatin1String(PLMSettingViewFilesWith), PLMAppCatalog::viewerOptions())));
    page.add(checkbox(QLatin1String(PLMSettingOpenImagesWithInternalViewer),
                      QStringLiteral("Open image files with internal viewer")));
    QComboBox *editors = appPopup(QLatin1String(PLMSettingEditFilesWith), PLMAppCatalog::editorOptions());
    page.add(row(QStringLiteral("Edit files with"), editors));
    // Which editor F4 opens, in words: the choice may name nothing installed.
    auto *editorNote = new QLabel;
    editorNote->setObjectName(QStringLiteral("editorNote"));
    editorNote->setWordWrap(true);
    editorNote->setForegroundRole(QPalette::PlaceholderText);
    // Under the pop-up, beside the 190 pt labels.
    editorNote->setContentsMargins(190 + 16, 0, 0, 0);
    editorNote->setFixedWidth(190 + 16 + 340);
    // The note reads the store, so on a change it must run after the pop-up's own handler has
    // written the new choice. Qt calls slots in the order they were connected, and appPopup
    // connected its handler first.
    const auto describeEditor = [this, editorNote, editors] {
        editorNote->setText(PLMSettingsEditorNote(m_store.stringForKey(QLatin1String(PLMSettingEditFilesWith)),
                                                  editors->currentText()));
    };
    describeEditor();
    connect(editors, &QComboBox::activated, editorNote, describeEditor);
    page.add(editorNote);
    // With nothing stored, the detected terminal is written, not merely the
    // first title, which may be no program on this system.
    const QString terminalKey = QLatin1String(PLMSettingTerminalApp);
    // This has to come before popup(), which would find the empty text not on offer and store the
    // first title in its place.
    if (m_store.stringForKey(terminalKey).isEmpty()) {
        m_store.setString(PLMAppCatalog::detectedDefaultTerminalValue(), terminalKey);
    }
    const QStringList terminals = PLMAppCatalog::terminalOptions();
    QStringList shown;
    for (const QString &title : terminals) {
        // popup() pairs titles and options by position, so this list needs one title per terminal
        // in the same order. The changed title is for display; "Macos Terminal" is still what gets
        // stored.
        shown << (title == QLatin1String(kSystemTerminalTitle) ? QStringLiteral("Default terminal") : title);
    }
    page.add(row(QStringLiteral("Terminal app"), popup(terminalKey, terminals, shown)));
    page.add(checkbox(QLatin1String(PLMSettingGoRootOnDriveChange), QStringLiteral("Go root when changing drive")));
    page.add(checkbox(QLatin1String(PLMSettingNumericPlusSelectFilesOnly),
                      QStringLiteral("Use '+' on numeric pad to select files only")));
    page.add(checkbox(QLatin1String(PLMSettingCalculateFolderSizeOnSpace),
                      QStringLiteral("Calculate folder size on Space")));
    page.add(checkbox(QLatin1String(PLMSettingMoveToTrash), QStringLiteral("Move to trash")));
    return page.widget;
}

QWidget *PLMSettingsWindowController::viewPage()
{
    Page page;
    page.add(checkbox(QLatin1String(PLMSettingAlwaysShowTabBar), QStringLiteral("Always show tab bar")));
    page.add(
        checkbox(QLatin1String(PLMSettingShowFullFileName), QStringLiteral("Use middle ellipsis for long file names")));
    page.add(checkbox(QLatin1String(PLMSettingShowSidebar), QStringLiteral("Show workspace sidebar")));
    page.add(checkbox(QLatin1String(PLMSettingShowSidePreview), QStringLiteral("Show side preview")));
    QCheckBox *edge = checkbox(QLatin1String(PLMSettingEdgeDropTabToNewWindow),
                               QStringLiteral("Drop tabs on a window edge to detach them"));
    edge->setToolTip(QStringLiteral("Optional: shows a subtle edge target while dragging a tab and opens it in a "
                                    "new dual-pane Pelmar window."));
    page.add(edge);
    return page.widget;
}

QWidget *PLMSettingsWindowController::privacyPage()
{
    Page page;
    QCheckBox *share = checkbox(QLatin1String(PLMSettingShareAnonymousDiagnostics),
                                QStringLiteral("Share anonymous usage analytics and crash diagnostics"));
    share->setToolTip(
        QStringLiteral("Turn off to stop future analytics and remove queued diagnostic data from this computer."));
    page.add(share);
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
        auto *link = new QPushButton(QStringLiteral("View Privacy Policy"));
        link->setFlat(true);
        link->setToolTip(QStringLiteral("Open the Pelmar Privacy Policy in your browser."));
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
        link->setForegroundRole(QPalette::Link);
        // The address is copied into the handler, since policy itself ends with the if statement.
        connect(link, &QPushButton::clicked, this, [policy] { QDesktopServices::openUrl(QUrl(policy)); });
        page.add(link);
    }
    return page.widget;
}

QWidget *PLMSettingsWindowController::archivePage()
{
    Page page;
    // The menu stores these texts as they stand. Changing the spelling of one would make a setting
    // stored earlier unknown, and popup() would turn it into the first, "zip".
    page.add(
        row(QStringLiteral("Default compression format"),
            popup(QLatin1String(PLMSettingArchiveFormat),
                  {"zip",   "tar", "tar.gz", "tgz",  "tar.bz2", "tbz", "tbz2", "tar.xz", "txz", "tar.lzma", "tlz",
                   "tar.Z", "tz",  "taz",    "cpio", "pax",     "ar",  "shar", "xar",    "iso", "7z",       "rar"})));
    page.add(row(QStringLiteral("Compression method"),
                 popup(QLatin1String(PLMSettingArchiveMethod), {"Fast", "Normal", "Maximum"})));
    page.add(checkbox(QLatin1String(PLMSettingArchiveEncryption), QStringLiteral("Encrypt archive")));
    page.add(checkbox(QLatin1String(PLMSettingArchiveEncodeFileNames), QStringLiteral("Encode file names")));
    return page.widget;
}

QWidget *PLMSettingsWindowController::advancedPage()
{
    Page page;
    page.add(groupLabel(QStringLiteral("Save on quit")));
    page.add(checkbox(QLatin1String(PLMSettingSaveCommandLine), QStringLiteral("Command line")));
    return page.widget;
}

QWidget *PLMSettingsWindowController::appearancePage()
{
    Page page;
    // Supplies the fallbacks for the file type and editor colours as they are when the page is
    // built. A palette change builds the page again, so they do not go stale.
    const QPalette palette = QApplication::palette();
    page.add(row(QStringLiteral("Theme"),
                 popup(QLatin1String(PLMSettingColorPreset), PLMSettingsStore::appearancePresetNames())));
    page.add(row(QStringLiteral("Files list font"), new QLabel(QStringLiteral("System Font Regular, 12.0"))));
    page.add(row(QStringLiteral("File list font size"), stepper(QLatin1String(PLMSettingFileListFontSize), 8, 28)));
    // Each stored name with the family drawn for it here.
    const QStringList fontNames{QStringLiteral("SF Mono"), QStringLiteral("Menlo"), QStringLiteral("Monaco")};
    QStringList shownFonts;
    // Title and value differ here: the menu shows "Menlo" with a family in brackets after it,
    // while "Menlo" alone is stored. QFontInfo reports the family the system really matched, not
    // the one asked for.
    for (const QString &name : fontNames) {
        shownFonts << QStringLiteral("%1 (%2)").arg(name, QFontInfo(PLMPreviewFontForName(name, 12)).family());
    }
    page.add(row(QStringLiteral("Editor/viewer font"),
                 popup(QLatin1String(PLMSettingPreviewFontName), fontNames, shownFonts)));
    page.add(row(QStringLiteral("Editor/viewer font size"), stepper(QLatin1String(PLMSettingPreviewFontSize), 8, 28)));
    page.add(
        row(QStringLiteral("Item background color"), colorWell(QLatin1String(PLMSettingBackgroundColor), Qt::white)));
    page.add(row(QStringLiteral("Text color"), colorWell(QLatin1String(PLMSettingTextColor), Qt::black)));
    page.add(row(QStringLiteral("Selected item color"),
                 colorWell(QLatin1String(PLMSettingSelectionColor), QColor(45, 44, 44))));
    page.add(
        row(QStringLiteral("Selected text color"), colorWell(QLatin1String(PLMSettingSelectionTextColor), Qt::white)));

    page.add(groupLabel(QStringLiteral("Feedback")));
    QCheckBox *sound = checkbox(QLatin1String(PLMSettingPlayDeleteSound),
                                QStringLiteral("Play Trash sound after successful delete"));
    sound->setToolTip(QStringLiteral("Play one desktop trash sound after a successful delete operation. Failures "
                                     "and cancellations stay silent."));
    page.add(sound);

    page.add(groupLabel(QStringLiteral("File type colors")));
    QCheckBox *byType
        = checkbox(QLatin1String(PLMSettingUseFileTypeColors), QStringLiteral("Color file rows by extension"));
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
    // Group numbers start at 1 and the names at 0, hence the minus one. A row holds two
    // independent settings, the colour and the extension list, so both go into one widget that
    // row() can take as a single control.
    for (int group = 1; group <= kPLMFileTypeGroupCount; ++group) {
        const QString name = QLatin1String(kFileTypeGroupNames[group - 1]);
        auto *pair = new QWidget;
        auto *pairLayout = new QHBoxLayout(pair);
        pairLayout->setContentsMargins(0, 0, 0, 0);
        pairLayout->setSpacing(6);
        QPushButton *well = colorWell(PLMFileTypeColorKey(group), palette.color(QPalette::WindowText));
        well->setToolTip(QStringLiteral("Custom text color for %1 files.").arg(name.toLower()));
        QLineEdit *extensions = textField(PLMFileTypeExtensionsKey(group), 430);
        extensions->setPlaceholderText(QStringLiteral("md, markdown, \u2026"));
        extensions->setToolTip(
            QStringLiteral("Comma-separated file extensions. A leading dot or wildcard is optional."));
        pairLayout->addWidget(well, 0, Qt::AlignVCenter);
        pairLayout->addWidget(extensions, 0, Qt::AlignVCenter);
        page.add(row(name, pair));
    }

    page.add(groupLabel(QStringLiteral("Internal editor and viewer")));
    page.add(row(QStringLiteral("Editor background"),
                 colorWell(QLatin1String(PLMSettingEditorBackgroundColor), palette.color(QPalette::Base))));
    page.add(row(QStringLiteral("Editor text"),
                 colorWell(QLatin1String(PLMSettingEditorTextColor), palette.color(QPalette::Text))));
    page.add(row(QStringLiteral("Editor selection"),
                 colorWell(QLatin1String(PLMSettingEditorSelectionColor), palette.color(QPalette::Highlight))));
    page.add(
        row(QStringLiteral("Editor selected text"),
            colorWell(QLatin1String(PLMSettingEditorSelectionTextColor), palette.color(QPalette::HighlightedText))));

    page.add(groupLabel(QStringLiteral("Main window chrome")));
    page.add(checkbox(QLatin1String(PLMSettingUseSystemBarColors),
                      QStringLiteral("Use system colors for stats, status, AI, and buttons bars")));
    int index = 0;
    for (const ChromeWell &chrome : kChromeWells) {
        // The old index is compared and then raised, so the switch is added just before the well
        // with that index and on no other turn.
        if (index++ == kChromeWellsBeforeGradient) {
            page.add(checkbox(QLatin1String(PLMSettingUseButtonBarGradient),
                              QStringLiteral("Use subtle gradient on buttons bar")));
        }
        // The table's light or dark value is chosen now and handed over as the fallback: for the
        // title bar 231, 235, 243 on a light palette and 29, 32, 38 on a dark one.
        page.add(row(QLatin1String(chrome.label),
                     colorWell(QLatin1String(chrome.key),
                               PLMSettingsAdaptiveColor(QColor::fromRgb(chrome.light), QColor::fromRgb(chrome.dark)))));
    }
    return page.widget;
}

// ---- Hotkeys ----

QWidget *PLMSettingsWindowController::hotkeysPage()
{
    Page page;
    page.add(
        checkbox(QStringLiteral("hotkeys.ignoreSystemFKeys"), QStringLiteral("Ignore system settings for F1-F12")));
    auto *presets = new QComboBox;
    presets->addItems(PLMKeymap::presetNames());
    presets->setMinimumWidth(260);
    connect(presets, &QComboBox::activated, this, [this, presets](int index) {
        // Learning stops first, so that no row still waits for a key when its shortcuts are
        // replaced. The table shows the new ones only after it has been read again.
        finishLearning();
        PLMKeymap::applyPreset(presets->itemText(index));
        reloadHotkeyRows();
    });
    page.add(row(QStringLiteral("Preset"), presets));

    // The model is a child of the page widget and so goes with the page. It starts without rows;
    // reloadHotkeyRows gives it as many as there are commands and quick actions.
    m_hotkeyModel = new QStandardItemModel(0, 3, page.widget);
    m_hotkeyModel->setHorizontalHeaderLabels(
        {QStringLiteral("Group"), QStringLiteral("Action"), QStringLiteral("Keys")});
    m_hotkeyTable = new QTableView;
    m_hotkeyTable->setObjectName(QStringLiteral("hotkeys"));
    m_hotkeyTable->setModel(m_hotkeyModel);
    // Otherwise Qt's own editing in the cell would answer F2 and the double click, which are meant
    // to start learning.
    m_hotkeyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_hotkeyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_hotkeyTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_hotkeyTable->setAlternatingRowColors(true);
    m_hotkeyTable->verticalHeader()->hide();
    m_hotkeyTable->verticalHeader()->setDefaultSectionSize(24);
    m_hotkeyTable->setColumnWidth(0, 150);
    m_hotkeyTable->setColumnWidth(1, 260);
    m_hotkeyTable->horizontalHeader()->setStretchLastSection(true);
    m_hotkeyTable->setFixedSize(700, 360);
    connect(m_hotkeyTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // A double click counts in the Keys column alone, while the action below works from
        // whichever cell of the row is current.
        if (index.isValid() && index.column() == kKeysColumn) {
            beginLearningRow(index.row());
        }
    });
    // Return and F2 on the current row start learning, as a double click on
    // its Keys cell does; once learning, every key is the one learned.
    auto *learn = new QAction(QStringLiteral("Change Shortcut"), m_hotkeyTable);
    learn->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F2)});
    // The shortcut holds only while the table itself has the focus, so Return keeps its use in the
    // rest of the window.
    learn->setShortcutContext(Qt::WidgetShortcut);
    m_hotkeyTable->addAction(learn);
    connect(learn, &QAction::triggered, this, [this] {
        const QModelIndex current = m_hotkeyTable->currentIndex();
        if (current.isValid()) {
            beginLearningRow(current.row());
        }
    });
    page.add(m_hotkeyTable);
    reloadHotkeyRows();

    auto *reset = new QPushButton(QStringLiteral("Reset keyboard shortcuts"));
    connect(reset, &QPushButton::clicked, this, [this] {
        // Ends learning before the keymap changes, as for a preset.
        finishLearning();
        PLMKeymap::resetDefaultHotkeys();
        reloadHotkeyRows();
    });
    page.add(reset);
    return page.widget;
}

// Brings the table in line with the keymap and the quick actions, commands first. With 60 commands
// and 5 quick actions there are 65 rows, and the quick actions start at row 60. Items are kept and
// changed in place rather than rebuilt, so the current row survives a reload. Does nothing while
// the hotkey page is not shown.
void PLMSettingsWindowController::reloadHotkeyRows()
{
    if (!m_hotkeyModel) {
        return;
    }
    const QList<PLMCommand> &commands = PLMKeymap::editableCommands();
    const QList<PLMQuickAction> actions = PLMQuickActionStore::sharedStore().actions();
    const int rows = int(commands.size() + actions.size());
    if (m_hotkeyModel->rowCount() != rows) {
        // Shrinking drops the surplus rows at the end; growing adds rows whose cells hold no item
        // yet, which set() then creates.
        m_hotkeyModel->setRowCount(rows);
    }
    auto set = [this](int row, int column, const QString &text) {
        QStandardItem *item = m_hotkeyModel->item(row, column);
        if (!item) {
            m_hotkeyModel->setItem(row, column, new QStandardItem(text));
        } else if (item->text() != text) {
            item->setText(text);
        }
    };
    int row = 0;
    // The row being learned shows the prompt in place of its keys. The quick action identifier is
    // tested too, because while a quick action is learned m_learningCommand is just the 0 read
    // from its row and must not mark a command.
    for (PLMCommand command : commands) {
        set(row, 0, PLMKeymap::groupForCommand(command));
        set(row, 1, PLMKeymap::titleForCommand(command));
        set(row, 2,
            m_learningQuickAction.isEmpty() && command == m_learningCommand
                ? QLatin1String(kPressKeys)
                : keysText(PLMKeymap::hotkeysForCommand(command)));
        m_hotkeyModel->item(row, 0)->setData(int(command), CommandRole);
        m_hotkeyModel->item(row, 0)->setData(QString(), QuickActionRole);
        ++row;
    }
    // A quick action has a single shortcut, and without one its cell stays empty where a command's
    // reads "Unassigned".
    for (const PLMQuickAction &action : actions) {
        set(row, 0, QStringLiteral("Quick Actions"));
        set(row, 1, action.name);
        set(row, 2,
            action.identifier == m_learningQuickAction
                ? QLatin1String(kPressKeys)
                : (action.shortcut.isEmpty() ? QString() : PLMKeyText(action.shortcut)));
        // Both roles are written on every reload, because after a quick action is added or removed
        // the same row may belong to another entry.
        m_hotkeyModel->item(row, 0)->setData(0, CommandRole);
        m_hotkeyModel->item(row, 0)->setData(action.identifier, QuickActionRole);
        ++row;
    }
}

// Starts learning for a row, or moves learning to it if another row was waiting. A row outside the
// table, a hotkey page that is not shown and an open Move question all leave things as they are.
void PLMSettingsWindowController::beginLearningRow(int row)
{
    if (!m_hotkeyModel || row < 0 || row >= m_hotkeyModel->rowCount() || m_asking) {
        return;
    }
    const QStandardItem *item = m_hotkeyModel->item(row, 0);
    // Asked before the two fields are overwritten, so the answer is about the state so far. Filter
    // and capture are set up once and stay when only the row changes.
    const bool wasLearning = isLearning();
    m_learningCommand = PLMCommand(item->data(CommandRole).toInt());
    m_learningQuickAction = item->data(QuickActionRole).toString();
    if (!wasLearning) {
        // Keys can arrive in two ways, through the registered capture or through this filter on
        // the application, and both end in captureKey. The filter on the window alone would miss
        // keys sent to its child widgets, such as the table.
        qApp->installEventFilter(this);
        QPointer<PLMSettingsWindowController> self(this);
        PLMSetKeyCapture(this,
                         [self](QWidget *target, QKeyEvent *key) { return self && self->captureKey(target, key); });
    }
    reloadHotkeyRows();
}

// Ends learning without storing anything; learnShortcut stores first and calls this afterwards. It
// may be called when nothing is being learned, and then just clears the fields and refreshes the
// table. isLearning() is asked before the fields are cleared, or the filter and the capture would
// stay in place.
void PLMSettingsWindowController::finishLearning()
{
    if (isLearning()) {
        qApp->removeEventFilter(this);
        PLMClearKeyCapture(this);
    }
    m_learningCommand = PLMCommand::None;
    m_learningQuickAction.clear();
    reloadHotkeyRows();
}

// Serves two registrations, one on the window at all times and one on the application while
// learning. The second brings events of objects all over the program, so the window's own events
// are told apart by watched, and captureKey checks which window a key is aimed at.
bool PLMSettingsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == window()) {
        // The rebuild is queued so that the page is not replaced while the palette change is still
        // being delivered. It shows m_current as it is by then, even if the user has changed the
        // section meanwhile.
        if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange)
            && m_current == QLatin1String("appearance")) {
            // The wells' fallbacks follow light and dark.
            QMetaObject::invokeMethod(
                this, [this] { showSection(m_current); }, Qt::QueuedConnection);
        }
        // Learning ends with the window's activation.
        if (isLearning() && !m_asking && (type == QEvent::Hide || type == QEvent::WindowDeactivate)) {
            // Opening the Move question can take the activation from this window. m_asking is set
            // before that, so it does not count as leaving, and the answer ends learning itself.
            finishLearning();
        }
    }
    // Where no key routing runs first, the keys come here.
    if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
        // Key events also go to objects that are not widgets, such as the QWindow behind the
        // window. Those pass, so a press is learned when it reaches a widget.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && captureKey(widget, static_cast<QKeyEvent *>(event))) {
            // An accepted ShortcutOverride tells Qt to deliver the key as an ordinary press
            // instead of running a shortcut. Returning true keeps the event from the control it
            // was meant for.
            event->accept();
            return true;
        }
    }
    return PLMWindowController::eventFilter(watched, event);
}

// Decides on one key event: true uses it up, false lets it go on. For Ctrl+K the press of Ctrl is
// swallowed as a bare modifier, the override for K is claimed, and then the press of K, which
// carries Ctrl as its modifier, goes to learnShortcut.
bool PLMSettingsWindowController::captureKey(QWidget *target, QKeyEvent *key)
{
    // Only keys aimed at this window are learned; a key pressed elsewhere,
    // or one answering the Move question, goes its usual way.
    if (!isLearning() || m_asking || !target || target->window() != window()) {
        return false;
    }
    if (key->type() == QEvent::ShortcutOverride) {
        return true; // claimed, so that no shortcut takes it; it comes back as a press
    }
    if (key->type() != QEvent::KeyPress) {
        return false;
    }
    // Repeats of a held key are swallowed. If the Return that started learning is held down, its
    // repeats would otherwise be learned as the new shortcut.
    if (key->isAutoRepeat()) {
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
        return true; // a modifier alone is no shortcut yet
    default:
        break;
    }
    learnShortcut(PLMKeymap::shortcutStringForEvent(*key));
    return true;
}

// Settles what happens to a learned key. If it is free it is stored at once; if a command or a
// quick action holds it the user is asked, and Move takes it away there before storing it here. On
// either way finishLearning comes last.
void PLMSettingsWindowController::learnShortcut(const QString &shortcut)
{
    if (!isLearning() || m_asking) {
        return;
    }
    // Escape ends learning with nothing changed and so cannot be learned itself. A key that yields
    // no text ends it the same way.
    if (shortcut.isEmpty() || shortcut == QLatin1String("Escape")) {
        finishLearning();
        return;
    }
    // Copies, because the answer to the question comes later and must not depend on what the
    // fields hold by then. For a quick action learnedCommand is just the 0 of its row, hence None
    // in the search below.
    const PLMCommand learnedCommand = m_learningCommand;
    const QString learnedAction = m_learningQuickAction;
    const PLMCommand otherCommand
        = PLMKeymap::commandForShortcut(shortcut, learnedAction.isEmpty() ? learnedCommand : PLMCommand::None);
    QString otherAction;
    QString otherActionName;
    // The quick actions are searched even when a command was found, so a key may turn out to have
    // two holders. The action being learned is passed over, so giving it its own key again is no
    // conflict. Comparing canonical texts without regard to case also finds a shortcut that was
    // stored in another spelling.
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        if (action.identifier != learnedAction && !action.shortcut.isEmpty()
            && PLMKeymap::canonicalShortcutString(action.shortcut.trimmed())
                    .compare(PLMKeymap::canonicalShortcutString(shortcut), Qt::CaseInsensitive)
                == 0) {
            otherAction = action.identifier;
            otherActionName = action.name;
            break;
        }
    }
    // A named command's fixed key (Ctrl+C copies) would yield to the learned
    // one without a word; it is asked about like a binding. Moving it needs
    // nothing more: a bound key answers first.
    const PLMCommand fixedHolder = otherCommand == PLMCommand::None && otherAction.isEmpty()
        ? PLMKeymap::namedCommandForShortcut(shortcut)
        : PLMCommand::None;
    // The question names one holder, a bound command before a fixed key's command and that before
    // a quick action.
    const QString holder = otherCommand != PLMCommand::None ? PLMKeymap::titleForCommand(otherCommand)
        : fixedHolder != PLMCommand::None                   ? PLMCommandTitle(fixedHolder)
                                                            : otherActionName;
    if (holder.isEmpty()) {
        storeShortcut(learnedCommand, learnedAction, shortcut);
        finishLearning();
        return;
    }
    // Keys answer the question meanwhile; its answer applies to the row
    // learned when it opened.
    m_asking = true;
    QMessageBox *alert = PLMAlert(QStringLiteral("%1 is already assigned to %2.").arg(PLMKeyText(shortcut), holder),
                                  QStringLiteral("Move this shortcut to the selected action?"));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Move"), QStringLiteral("Cancel")});
    // The window may be gone when the answer comes, so the handler goes through a guarded pointer.
    QPointer<PLMSettingsWindowController> self(this);
    PLMBeginAlertSheet(
        alert, window(),
        [self, shortcut, learnedCommand, learnedAction, otherCommand, otherAction](PLMAlertAnswer answer) {
            if (!self) {
                return;
            }
            self->m_asking = false;
            if (answer == PLMAlertAnswer::FirstButton) {
                // Both holders give up the key before it is stored for the learned row. The
                // question may have named the command alone, yet a quick action with the same key
                // loses it too.
                if (otherCommand != PLMCommand::None) {
                    // Only the moved text leaves the other command.
                    QStringList kept;
                    // A command may have several shortcuts. If the other command has F5 and Ctrl+K
                    // and Ctrl+K is moved, F5 is kept and written back alone.
                    for (const QString &text : PLMKeymap::hotkeysForCommand(otherCommand)) {
                        if (PLMKeymap::canonicalShortcutString(text) != PLMKeymap::canonicalShortcutString(shortcut)) {
                            kept << text;
                        }
                    }
                    PLMKeymap::setHotkeys(kept, otherCommand);
                }
                if (!otherAction.isEmpty()) {
                    // Looked up afresh by its identifier, as the quick action may have been
                    // changed or removed while the question was open.
                    if (std::optional<PLMQuickAction> action
                        = PLMQuickActionStore::sharedStore().actionWithIdentifier(otherAction)) {
                        action->shortcut.clear();
                        PLMQuickActionStore::sharedStore().saveAction(*action);
                    }
                }
                self->storeShortcut(learnedCommand, learnedAction, shortcut);
            }
            // Cancel comes here as well: nothing was stored, and the row goes back to showing the
            // keys it had.
            self->finishLearning();
        });
}

// Writes a learned key for one row. The identifier is tested first, because a quick action's row
// passes a command value that is not to be used. A quick action has one shortcut, so the new one
// replaces the old; a command collects them, so learning Ctrl+K on a command with F5 gives it
// both. A quick action that no longer exists is passed over.
void PLMSettingsWindowController::storeShortcut(PLMCommand command, const QString &quickAction, const QString &shortcut)
{
    if (!quickAction.isEmpty()) {
        PLMQuickActionStore &store = PLMQuickActionStore::sharedStore();
        if (std::optional<PLMQuickAction> action = store.actionWithIdentifier(quickAction)) {
            action->shortcut = shortcut;
            store.saveAction(*action);
        }
        return;
    }
    if (command == PLMCommand::None) {
        return;
    }
    QStringList keys = PLMKeymap::hotkeysForCommand(command);
    // A key the command already has is neither added twice nor saved again.
    if (!keys.contains(shortcut)) {
        keys << shortcut;
        PLMKeymap::setHotkeys(keys, command);
    }
}
