// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/foldersync/PLMFolderSyncWindowController.h"

#include "core/PLMErrors.h"
#include "core/PLMHumanSize.h"
#include "core/PLMSettingsStore.h"
#include "jobs/foldersync/PLMSyncPresetStore.h"
#include "platform/PLMLocalPath.h"
#include "transfer/PLMTransferEngine.h"
#include "ui/PLMAlert.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <numeric>

namespace {

// Compares two folders, lets the user adjust the planned copies and deletes in a table, and hands
// the confirmed plan to a job. compare() scans on a worker and delivers the result to the
// controller, which owns it in m_result; the table model points into that result and maps rows to
// entry indexes. Changed folders, options or filters need a new scan, while mode and row choices
// alter the entries in place. A generation counter drops outdated scans. startSync() fixes the
// work before asking, enqueue() runs it, and the end of the run starts another compare.
const QColor kSystemRed(255, 59, 48);
const QColor kSystemGreen(52, 199, 89);
const QColor kSystemBlue(0, 122, 255);
const QColor kSystemOrange(255, 149, 0);

// Read from the palette at each call, so repainting after a theme change picks up the new
// highlight colour.
QColor accentColor()
{
    return QApplication::palette().color(QPalette::Highlight);
}

// Differences without a colour of their own, such as Equal, use the normal text colour and so stay
// quiet beside the marked rows.
QColor differenceColor(PLMFolderSyncDifference difference)
{
    switch (difference) {
    case PLMFolderSyncDifferenceOnlyLeft:
        return kSystemGreen;
    case PLMFolderSyncDifferenceOnlyRight:
        return kSystemBlue;
    case PLMFolderSyncDifferenceChanged:
        return kSystemOrange;
    case PLMFolderSyncDifferenceConflict:
    case PLMFolderSyncDifferenceUnreadable:
        return kSystemRed;
    default:
        return QApplication::palette().color(QPalette::Text);
    }
}

// In the Action column a planned delete or copy sets the colour. A skipped action falls through to
// the difference colour, which the other columns use throughout.
QColor textColor(const PLMFolderSyncEntry &entry, bool actionColumn)
{
    if (actionColumn) {
        if (entry.action == PLMFolderSyncActionDeleteLeft || entry.action == PLMFolderSyncActionDeleteRight) {
            return kSystemRed;
        }
        if (entry.action == PLMFolderSyncActionLeftToRight || entry.action == PLMFolderSyncActionRightToLeft) {
            return accentColor();
        }
    }
    return differenceColor(entry.difference);
}

// The row tint; none for an Equal row that is skipped.
std::optional<QColor> rowTint(const PLMFolderSyncEntry &entry)
{
    const QColor base = QApplication::palette().color(QPalette::Base);
    // The action is looked at before the difference: an only-left row marked for deletion is
    // tinted red, not green. Rows without a copy or delete fall through to the second switch.
    switch (entry.action) {
    case PLMFolderSyncActionDeleteLeft:
    case PLMFolderSyncActionDeleteRight:
        return PLMFeatureBlendColor(base, kSystemRed, 0.18);
    case PLMFolderSyncActionLeftToRight:
    case PLMFolderSyncActionRightToLeft:
        return PLMFeatureBlendColor(base, accentColor(), 0.16);
    default:
        break;
    }
    switch (entry.difference) {
    case PLMFolderSyncDifferenceOnlyLeft:
        return PLMFeatureBlendColor(base, kSystemGreen, 0.13);
    case PLMFolderSyncDifferenceOnlyRight:
        return PLMFeatureBlendColor(base, kSystemBlue, 0.13);
    case PLMFolderSyncDifferenceChanged:
        return PLMFeatureBlendColor(base, kSystemOrange, 0.14);
    case PLMFolderSyncDifferenceConflict:
    case PLMFolderSyncDifferenceUnreadable:
        return PLMFeatureBlendColor(base, kSystemRed, 0.18);
    default:
        // No tint makes data() return an empty value, which leaves the view's own alternating
        // background in place.
        return std::nullopt;
    }
}

// Takes nanoseconds since the epoch and drops to milliseconds for QDateTime: 1,500,000,000 becomes
// 1500, which is one and a half seconds. A side without a date shows a dash.
QString dateText(std::optional<qint64> nanoseconds)
{
    if (!nanoseconds) {
        return QStringLiteral("-");
    }
    static const QLocale locale;
    return locale.toString(QDateTime::fromMSecsSinceEpoch(*nanoseconds / 1'000'000), QLocale::ShortFormat);
}

QString sideText(const PLMFolderSyncEntry &entry, const PLMFolderSyncSide &side)
{
    if (!side.exists()) {
        return QStringLiteral("missing");
    }
    // The right item under its own spelling where that differs.
    const QString path = &side == &entry.right && !entry.rightRelativePath.isEmpty()
        ? QString::fromUtf8(entry.rightRelativePath)
        : entry.displayPath;
    const qsizetype slash = path.lastIndexOf(u'/');
    // With no slash, lastIndexOf gives -1 and the whole path is the name; otherwise the name
    // starts one past the last slash.
    QString name = slash < 0 ? path : path.mid(slash + 1);
    if (side.isDirectory()) {
        name += u'/';
    }
    return side.unreadable ? name + QStringLiteral(" (unreadable)") : name;
}

// A missing side gets a dash rather than a size of zero, so it can't be taken for an empty file.
QString sizeText(const PLMFolderSyncSide &side)
{
    return side.exists() ? PLMHumanSize(side.size) : QStringLiteral("-");
}

QLabel *sectionLabel(const QString &title)
{
    auto *label = new QLabel(title);
    QFont font = label->font();
    font.setPointSize(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QCheckBox *checkbox(const QString &title, bool on, const QString &toolTip)
{
    auto *box = new QCheckBox(title);
    box->setChecked(on);
    box->setToolTip(toolTip);
    return box;
}

QPushButton *button(const QString &title, const QString &toolTip)
{
    auto *push = new QPushButton(title);
    push->setToolTip(toolTip);
    // An auto-default button clicks itself on Return when it has the focus; buildInterface() gives
    // that key to Compare for the whole window.
    push->setAutoDefault(false);
    return push;
}

// Zero takes the plural too: "0 items", "1 item", "2 items".
QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// The summary line of a planned result and whether anything is planned.
std::pair<QString, bool> summaryOf(const PLMFolderSyncResult &result)
{
    // Copies and deletes are counted over the planned roots, not over the entries that carry an
    // action, so these two numbers can be smaller than the number of marked rows.
    const std::vector<PLMFolderSyncRoot> roots = PLMFolderSyncEngine::rootPlannedEntries(result.entries);
    qsizetype copies = 0;
    qsizetype deletes = 0;
    for (const PLMFolderSyncRoot &root : roots) {
        // The conditional below picks one of the two counters and increments it. Whatever is not a
        // copy counts as a delete, so this relies on the roots holding no skipped entry: left to
        // right, right to left and delete right give 2 copies and 1 delete.
        const PLMFolderSyncAction action = result.entries[std::size_t(root.index)].action;
        (action == PLMFolderSyncActionLeftToRight || action == PLMFolderSyncActionRightToLeft ? copies : deletes)++;
    }
    const qsizetype unreadable = result.unreadableCount();
    // QString::arg fills the lowest-numbered marker left, so the order of the calls must follow
    // the numbers and not the places in the text. %11 stands in the middle but is filled last,
    // with an empty string when nothing was unreadable.
    const QString text
        = QStringLiteral("%1 items | %2 equal | %3 only left | %4 only right | %5 changed | %6 conflicts%11 | planned: "
                         "%7 copies, %8 deletes, %9, %10 overwrites")
              .arg(result.entries.size())
              .arg(result.countForDifference(PLMFolderSyncDifferenceEqual))
              .arg(result.countForDifference(PLMFolderSyncDifferenceOnlyLeft))
              .arg(result.countForDifference(PLMFolderSyncDifferenceOnlyRight))
              .arg(result.countForDifference(PLMFolderSyncDifferenceChanged))
              .arg(result.countForDifference(PLMFolderSyncDifferenceConflict))
              .arg(copies)
              .arg(deletes)
              .arg(PLMHumanSize(result.plannedBytes()))
              .arg(result.plannedOverwriteCount())
              .arg(unreadable > 0 ? QStringLiteral(" | %1 unreadable").arg(unreadable) : QString());
    // The flag tells whether there is at least one planned root; showSummary() uses it to switch
    // the Sync button.
    return {text, !roots.empty()};
}

} // namespace

// The table model.

PLMFolderSyncTableModel::PLMFolderSyncTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

// The model keeps a bare pointer and does not own the result, so the owner must call this with
// null before it moves or frees the result. A null result also empties the rows, which means that
// existing rows imply a result. The reset makes the view drop its selection.
void PLMFolderSyncTableModel::setRows(const PLMFolderSyncResult *result, std::vector<qsizetype> rows)
{
    beginResetModel();
    m_result = result;
    m_rows = result ? std::move(rows) : std::vector<qsizetype>();
    endResetModel();
}

// Tells the view to read all cells again without a model reset, so the selection and scroll
// position survive. The test for empty rows avoids building an index for row -1.
void PLMFolderSyncTableModel::refreshAll()
{
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
    }
}

// Turns a visible row into an index into the result's entries, or -1 when out of range. With rows
// {2, 5, 9}, row 1 gives 5 and row 3 gives -1; an invalid model index has row -1 and also gives
// -1.
qsizetype PLMFolderSyncTableModel::entryIndexAtRow(int row) const
{
    return row >= 0 && std::size_t(row) < m_rows.size() ? m_rows[std::size_t(row)] : -1;
}

// The pointer leads into the controller's result and is good only until that result is replaced.
const PLMFolderSyncEntry *PLMFolderSyncTableModel::entryAtRow(int row) const
{
    const qsizetype index = entryIndexAtRow(row);
    return index >= 0 && m_result ? &m_result->entries[std::size_t(index)] : nullptr;
}

int PLMFolderSyncTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children, so a valid parent has no rows; Qt expects this of flat models.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PLMFolderSyncTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString PLMFolderSyncTableModel::textForColumn(const PLMFolderSyncEntry &entry, int column)
{
    switch (column) {
    case Action:
        return entry.actionTitle();
    case Status:
        return entry.statusTitle();
    case Left:
        return sideText(entry, entry.left);
    case Right:
        return sideText(entry, entry.right);
    case Size:
        // Left comes before right here and in Modified, and a missing side keeps its place as a
        // dash, so the position tells which folder a value belongs to.
        return sizeText(entry.left) + QStringLiteral(" / ") + sizeText(entry.right);
    case Modified:
        return dateText(entry.left.modified) + QStringLiteral(" / ") + dateText(entry.right.modified);
    case Path:
        return entry.displayPath;
    default:
        return QString();
    }
}

QVariant PLMFolderSyncTableModel::data(const QModelIndex &index, int role) const
{
    const PLMFolderSyncEntry *entry = entryAtRow(index.row());
    if (!entry) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return textForColumn(*entry, index.column());
    // The reason for an unreadable item is offered on all columns of its row. Otherwise the Path
    // column gives the full path, as the cell may be cut in the middle.
    case Qt::ToolTipRole:
        if (!entry->unreadableReason.isEmpty()) {
            return entry->unreadableReason;
        }
        return index.column() == Path ? QVariant(entry->displayPath) : QVariant();
    case Qt::ForegroundRole:
        return textColor(*entry, index.column() == Action);
    case Qt::BackgroundRole:
        if (const std::optional<QColor> tint = rowTint(*entry)) {
            return *tint;
        }
        return {};
    default:
        return {};
    }
}

QVariant PLMFolderSyncTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The section number indexes this array, so the titles must stay in the order of the column
    // enumeration and number exactly ColumnCount.
    static const char *const titles[] = {"Action", "Status", "Left item", "Right item", "Size", "Modified", "Path"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QString();
}

// The window.

PLMFolderSyncWindowController::PLMFolderSyncWindowController(const QUrl &leftURL, const QUrl &rightURL, QObject *parent)
    : PLMWindowController(new QWidget, parent)
    , m_leftURL(leftURL)
    , m_rightURL(rightURL)
    , m_patternDelay(std::make_unique<PLMDebouncer>(kPLMFolderSyncPatternDelay))
{
    window()->setWindowTitle(QStringLiteral("Compare & Sync folders"));
    window()->setObjectName(QStringLiteral("folderSyncWindow"));
    window()->setMinimumSize(860, 560);
    window()->resize(1040, 680);
    // The interface has to exist before the next calls: applyTheme() uses the table, its model and
    // the delete buttons, and compare() at the end uses the status label, the progress indicator
    // and the Compare button.
    buildInterface();
    applyTheme();
    // The callback is asked for on the main queue because applyTheme() changes widgets.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &) { applyTheme(); });
    // The preset is shown, not applied: the window starts from the defaults.
    reloadPresetPopup(QStringLiteral("builtin.smart"));
    refreshPathFields();
    // The first scan starts at once, so the window opens with a comparison under way.
    compare();
}

// Callbacks made through the lifetime hold a bare this, so the lifetime ends before the members
// go. Raising the counter makes the worker's stop test true; the worker has its own copy of the
// counter pointer and can read it after the window is gone.
PLMFolderSyncWindowController::~PLMFolderSyncWindowController()
{
    m_lifetime.end();
    m_compareGeneration->fetch_add(1); // a running compare stops
}

QPushButton *PLMFolderSyncWindowController::modeButton(PLMFolderSyncMode mode) const
{
    // The group's button ids are the numeric mode values, as set in buildInterface(). An id
    // without a button gives null.
    return qobject_cast<QPushButton *>(m_modeGroup->button(int(mode)));
}

// Builds one bordered row of label, path and Choose button. The field is returned through the
// pointer reference, which lets one function fill either m_leftPathField or m_rightPathField.
QWidget *PLMFolderSyncWindowController::folderSelector(const QString &title, QLineEdit *&pathField,
                                                       const QString &toolTip, bool left)
{
    auto *box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    box->setMinimumHeight(34);
    box->setToolTip(toolTip);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 5, 6, 5);
    row->setSpacing(8);
    QLabel *label = sectionLabel(title);
    label->setMinimumWidth(34);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(toolTip);
    pathField = new QLineEdit;
    // Folders are changed through the chooser alone, which updates the URL and compares again;
    // typed text would leave the field and the URL apart.
    pathField->setReadOnly(true);
    pathField->setFrame(false);
    pathField->setMinimumWidth(210);
    pathField->setObjectName(left ? QStringLiteral("leftPathField") : QStringLiteral("rightPathField"));
    QPushButton *choose
        = button(QStringLiteral("Choose..."),
                 QStringLiteral("Choose the %1 folder used by Compare & Sync folders.").arg(title.toLower()));
    // The side is captured by value, while the current URL is looked up when the button is
    // clicked.
    connect(choose, &QPushButton::clicked, this, [this, left] { chooseFolder(left); });
    row->addWidget(label);
    row->addWidget(pathField, 1);
    row->addWidget(choose);
    return box;
}

void PLMFolderSyncWindowController::buildInterface()
{
    auto *stack = new QVBoxLayout(window());
    stack->setContentsMargins(14, 14, 14, 12);
    stack->setSpacing(10);

    QLabel *heading
        = sectionLabel(QStringLiteral("Compare two folders, review every planned copy or delete, then sync."));
    QFont headingFont = heading->font();
    headingFont.setPointSize(13);
    heading->setFont(headingFont);
    stack->addWidget(heading);

    // Folders.
    auto *folders = new QHBoxLayout;
    folders->setSpacing(10);
    folders->addWidget(folderSelector(QStringLiteral("Left"), m_leftPathField,
                                      QStringLiteral("Left folder. In Left -> Right mode this is the source; in "
                                                     "Right -> Left mode this is the target."),
                                      true),
                       1);
    auto *arrow = new QLabel;
    const QIcon arrows = PLMMenuImageWithSymbols(
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("arrow.left.arrow.right.square")});
    // Without an icon for either symbol name, a text arrow takes its place so the label is not
    // blank.
    if (arrows.isNull()) {
        arrow->setText(QStringLiteral("⇄"));
    } else {
        arrow->setPixmap(arrows.pixmap(QSize(22, 22)));
    }
    arrow->setFixedSize(34, 28);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setAccessibleName(QStringLiteral("Compare both folders"));
    arrow->setToolTip(QStringLiteral("The left and right folders are compared against each other; planned actions "
                                     "show the copy or delete direction before sync."));
    folders->addWidget(arrow);
    folders->addWidget(folderSelector(QStringLiteral("Right"), m_rightPathField,
                                      QStringLiteral("Right folder. In Left -> Right mode this is the target; in "
                                                     "Right -> Left mode this is the source."),
                                      false),
                       1);
    stack->addLayout(folders);

    // Presets.
    auto *presets = new QHBoxLayout;
    presets->setSpacing(8);
    presets->addWidget(new QLabel(QStringLiteral("Preset")));
    m_presetPopup = new QComboBox;
    m_presetPopup->setObjectName(QStringLiteral("presetPopup"));
    m_presetPopup->setToolTip(
        QStringLiteral("Apply a complete sync recipe: direction, safety options, comparison method, and filters."));
    // activated comes from a choice made by the user, not from setCurrentIndex(). That is why
    // reloadPresetPopup() can select an item without applying it, and why choosing the shown
    // preset again applies it again.
    connect(m_presetPopup, &QComboBox::activated, this, &PLMFolderSyncWindowController::presetChosen);
    presets->addWidget(m_presetPopup);
    QPushButton *save = button(QStringLiteral("Save Current..."),
                               QStringLiteral("Save the current direction, safety options, comparison method, and "
                                              "filters as one reusable preset."));
    connect(save, &QPushButton::clicked, this, &PLMFolderSyncWindowController::saveCurrentPreset);
    presets->addWidget(save);
    presets->addStretch(1);
    stack->addLayout(presets);

    // Options and mode.
    auto *optionsRow = new QHBoxLayout;
    optionsRow->setSpacing(10);
    m_subfoldersCheckbox = checkbox(QStringLiteral("Subfolders"), m_options.includeSubfolders,
                                    QStringLiteral("Include nested folders and files. Turn this off to compare only "
                                                   "the top level of both folders."));
    m_hiddenCheckbox = checkbox(QStringLiteral("Hidden"), m_options.includeHiddenItems,
                                QStringLiteral("Include dotfiles and hidden items in the comparison."));
    m_sizeCheckbox = checkbox(QStringLiteral("Size"), m_options.compareSize,
                              QStringLiteral("Mark files as changed when their byte sizes differ."));
    m_dateCheckbox = checkbox(QStringLiteral("Date"), m_options.compareDate,
                              QStringLiteral("Mark files as changed when their modification dates differ."));
    m_contentCheckbox = checkbox(QStringLiteral("Content"), m_options.compareContents,
                                 QStringLiteral("Byte-compare files with matching size. Slower on large folders."));
    m_changesOnlyCheckbox = checkbox(QStringLiteral("Only changes"), true,
                                     QStringLiteral("Show only left-only, right-only, changed, and conflict rows. "
                                                    "Equal rows stay hidden."));
    m_deleteExtrasCheckbox = checkbox(QStringLiteral("Delete extras"), false,
                                      QStringLiteral("In Left -> Right or Right -> Left modes, mark items found only "
                                                     "on the target side for deletion. Two-way mode does not guess "
                                                     "deletes."));
    for (QCheckBox *box : {m_subfoldersCheckbox, m_hiddenCheckbox, m_sizeCheckbox, m_dateCheckbox, m_contentCheckbox}) {
        // clicked, unlike toggled, is not sent by setChecked(). applyPreset() can therefore set
        // all these boxes without starting a scan for each of them.
        connect(box, &QCheckBox::clicked, this, &PLMFolderSyncWindowController::optionsChanged);
        optionsRow->addWidget(box);
    }
    // This box filters what is shown, so the present result is enough and no scan is needed.
    connect(m_changesOnlyCheckbox, &QCheckBox::clicked, this, &PLMFolderSyncWindowController::refreshVisibleEntries);
    // Extras are already known from the scan; allowing deletes changes the plan alone, which is
    // what modeChanged() recomputes.
    connect(m_deleteExtrasCheckbox, &QCheckBox::clicked, this, &PLMFolderSyncWindowController::modeChanged);
    optionsRow->addWidget(m_changesOnlyCheckbox);
    optionsRow->addWidget(m_deleteExtrasCheckbox);
    optionsRow->addStretch(1);
    m_modeGroup = new QButtonGroup(window());
    m_modeGroup->setExclusive(true);
    auto *modes = new QHBoxLayout;
    modes->setSpacing(0);
    const std::pair<const char *, const char *> segments[] = {
        {"Left -> Right",
         "Copy left-only and newer left items to the right. With Delete extras, delete right-only "
         "items."},
        {"Right -> Left",
         "Copy right-only and newer right items to the left. With Delete extras, delete left-only "
         "items."},
        {"Two-way", "Fill missing files both ways; newer changed files win when timestamps are clear."},
    };
    // The loop index serves as button id and as mode value, so the segments above must stay in the
    // numeric order of the mode enumeration. modeChanged() turns the checked id straight back into
    // a mode.
    for (int i = 0; i < 3; ++i) {
        QPushButton *segment = button(QString::fromLatin1(segments[i].first), QString::fromLatin1(segments[i].second));
        segment->setCheckable(true);
        segment->setChecked(i == PLMFolderSyncModeTwoWay);
        segment->setMinimumWidth(106);
        m_modeGroup->addButton(segment, i);
        modes->addWidget(segment);
    }
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &PLMFolderSyncWindowController::modeChanged);
    optionsRow->addLayout(modes);
    stack->addLayout(optionsRow);

    // Filters.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto *filters = new QHBoxLayout;
    filters->setSpacing(8);
    filters->addWidget(new QLabel(QStringLiteral("Include")));
    m_includeField = new QLineEdit;
    m_includeField->setObjectName(QStringLiteral("includeFilterField"));
    m_includeField->setPlaceholderText(QStringLiteral("All files, or *.jpg, Documents/*.pdf"));
    m_includeField->setToolTip(QStringLiteral(
        "Optional comma-separated wildcard patterns. A file is included when its name or relative path matches."));
    m_includeField->setFont(fixed);
    filters->addWidget(m_includeField, 1);
    filters->addWidget(new QLabel(QStringLiteral("Exclude")));
    // Shows the default exclusions from the start; patternsFromField() reads them back from this
    // text whenever options change, so leaving them out here would lose them at the first change.
    m_excludeField = new QLineEdit(m_options.excludePatterns.join(QStringLiteral(", ")));
    m_excludeField->setObjectName(QStringLiteral("excludeFilterField"));
    m_excludeField->setPlaceholderText(QStringLiteral(".DS_Store, node_modules/*, *.tmp"));
    m_excludeField->setToolTip(QStringLiteral("Comma-separated wildcard patterns excluded from comparison and sync."));
    m_excludeField->setFont(fixed);
    filters->addWidget(m_excludeField, 1);
    for (QLineEdit *field : {m_includeField, m_excludeField}) {
        // textEdited is sent for the user's edits and not for setText(), so filling the fields
        // from a preset does not schedule a delayed compare.
        connect(field, &QLineEdit::textEdited, this, &PLMFolderSyncWindowController::patternsEdited);
    }
    stack->addLayout(filters);

    // Commands.
    auto *commands = new QHBoxLayout;
    commands->setSpacing(8);
    m_compareButton = button(QStringLiteral("Compare"),
                             QStringLiteral("Scan the selected left and right folders with the current options. This "
                                            "only compares; it does not copy or delete anything."));
    m_compareButton->setDefault(true);
    connect(m_compareButton, &QPushButton::clicked, this, &PLMFolderSyncWindowController::compare);
    commands->addWidget(m_compareButton);
    const std::tuple<const char *, PLMFolderSyncAction, const char *> rowActions[] = {
        {"Selected ->", PLMFolderSyncActionLeftToRight,
         "Mark selected rows to copy the left-side item to the right folder. The final confirmation shows every "
         "planned copy first."},
        {"<- Selected", PLMFolderSyncActionRightToLeft,
         "Mark selected rows to copy the right-side item to the left folder. The final confirmation shows every "
         "planned copy first."},
        {"Delete Left", PLMFolderSyncActionDeleteLeft, "Mark selected rows to delete the item on the left side."},
        {"Delete Right", PLMFolderSyncActionDeleteRight, "Mark selected rows to delete the item on the right side."},
        {"Skip Selected", PLMFolderSyncActionSkip,
         "Clear the planned action for selected rows. Skipped rows will not be copied or deleted."},
    };
    for (const auto &[title, rowAction, toolTip] : rowActions) {
        // A plain copy for the lambda to capture by value, which gives each button its own action
        // after the loop has moved on.
        const PLMFolderSyncAction action = rowAction;
        QPushButton *push = button(QString::fromLatin1(title), QString::fromLatin1(toolTip));
        connect(push, &QPushButton::clicked, this, [this, action] { setSelectedRowsAction(action); });
        commands->addWidget(push);
        // The two delete buttons are kept so that applyTheme() can give them red text after a
        // theme change.
        if (action == PLMFolderSyncActionDeleteLeft) {
            m_deleteLeftButton = push;
        } else if (action == PLMFolderSyncActionDeleteRight) {
            m_deleteRightButton = push;
        }
    }
    m_syncButton = button(QStringLiteral("Start Sync..."),
                          QStringLiteral("Open the final review dialog. Pelmar shows planned copies, deletes, "
                                         "overwrites, and preview rows before any task starts."));
    // Off until showSummary() sees a result with something planned and no running sync.
    m_syncButton->setEnabled(false);
    connect(m_syncButton, &QPushButton::clicked, this, &PLMFolderSyncWindowController::startSync);
    commands->addWidget(m_syncButton);
    // Return compares (the default button); Ctrl+Return opens the sync's
    // confirmation, which asks before anything is copied or deleted.
    const auto bind = [this](QPushButton *target, const QList<QKeySequence> &keys) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, window());
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, target, [target] {
                if (target->isEnabled()) {
                    target->click();
                }
            });
        }
    };
    // Qt reports the main key as Return and the keypad key as Enter, so both are bound.
    bind(m_compareButton, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    bind(m_syncButton,
         {QKeySequence(Qt::ControlModifier | Qt::Key_Return), QKeySequence(Qt::ControlModifier | Qt::Key_Enter)});
    commands->addStretch(1);
    m_progressIndicator = new QProgressBar;
    // An empty range makes the bar a busy indicator without a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(20, 20);
    m_progressIndicator->hide();
    commands->addWidget(m_progressIndicator);
    m_statusLabel = new QLabel(QStringLiteral("Ready"));
    m_statusLabel->setObjectName(QStringLiteral("folderSyncStatus"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    commands->addWidget(m_statusLabel);
    stack->addLayout(commands);

    m_summaryLabel = new QLabel(QStringLiteral("No comparison yet"));
    m_summaryLabel->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_summaryLabel);

    // The review table.
    m_model = new PLMFolderSyncTableModel(this);
    m_tableView = new QTableView;
    m_tableView->setObjectName(QStringLiteral("folderSyncTable"));
    m_tableView->setModel(m_model);
    m_tableView->setMinimumHeight(360);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The rows keep the order that setRows() was given, which is the order of the entry indexes.
    m_tableView->setSortingEnabled(false);
    // Tab leaves the table for the window's buttons.
    m_tableView->setTabKeyNavigation(false);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    // Cutting in the middle keeps the start of a long path and its file name ending visible.
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setMinimumSectionSize(72);
    header->setStretchLastSection(true);
    // Modified holds two dates: sized for the locale's longest short form.
    const QString latest = dateText(QDateTime(QDate(2024, 12, 28), QTime(22, 58)).toMSecsSinceEpoch() * 1'000'000);
    // Two sample dates, the separator and 8 pixels on either side, but at least 150: a text of 260
    // pixels gives 276, while one of 120 gives 136 and so the column gets 150.
    const int modified
        = std::max(150, m_tableView->fontMetrics().horizontalAdvance(latest + QStringLiteral(" / ") + latest) + 2 * 8);
    // One width per column in the order of the column enumeration; a new column needs an entry
    // here as well as a title in headerData(). The last one is only a start, as the last section
    // stretches.
    const int widths[] = {108, 92, 148, 148, 118, modified, 280};
    for (int column = 0; column < PLMFolderSyncTableModel::ColumnCount; ++column) {
        header->resizeSection(column, widths[column]);
    }
    stack->addWidget(m_tableView, 1);
    // The review has the keys: rows to mark, Return to compare again,
    // Ctrl+Return to sync.
    m_tableView->setFocus();
}

// Runs once from the constructor and again on each settings notification, so its steps must bear
// repeating.
void PLMFolderSyncWindowController::applyTheme()
{
    PLMApplySystemWindowAppearance(window());
    PLMApplySystemTableAppearance(m_tableView);
    for (QPushButton *push : {m_deleteLeftButton, m_deleteRightButton}) {
        // Starts from the button's present palette and replaces a single role, which leaves its
        // other colours as they are.
        QPalette palette = push->palette();
        palette.setColor(QPalette::ButtonText, kSystemRed);
        push->setPalette(palette);
    }
    // Cell colours are worked out from the palette when the view asks for them, so the view has to
    // be told to ask again.
    m_model->refreshAll();
}

void PLMFolderSyncWindowController::refreshPathFields()
{
    const QString left = PLMCleanLocalPath(m_leftURL);
    // The cleaned paths are for display; compare() is given the URLs themselves.
    const QString right = PLMCleanLocalPath(m_rightURL);
    m_leftPathField->setText(left);
    m_leftPathField->setToolTip(QStringLiteral("Left folder: %1").arg(left));
    m_rightPathField->setText(right);
    m_rightPathField->setToolTip(QStringLiteral("Right folder: %1").arg(right));
}

void PLMFolderSyncWindowController::chooseFolder(bool left)
{
    // The dialog is opened without blocking, so this method returns before a folder is chosen and
    // the slot below does the rest. The dialog deletes itself on closing, and the connection ends
    // with this controller.
    auto *panel = new QFileDialog(window());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setDirectory(PLMCleanLocalPath(left ? m_leftURL : m_rightURL));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::urlsSelected, this, [this, left](const QList<QUrl> &urls) {
        if (urls.isEmpty()) {
            // An empty answer keeps the folder and the comparison as they were.
            return;
        }
        (left ? m_leftURL : m_rightURL) = urls.first();
        refreshPathFields();
        compare();
    });
    panel->open();
}

QStringList PLMFolderSyncWindowController::patternsFromField(const QLineEdit *field)
{
    static const QRegularExpression separators(QStringLiteral("[,;\n]"));
    QStringList patterns;
    for (const QString &piece : field->text().split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            patterns.append(trimmed);
        }
    }
    return patterns;
}

// Reads all controls again instead of the one that was clicked. The filter fields are included, so
// a text edit still waiting for its delay takes part in this scan.
void PLMFolderSyncWindowController::optionsChanged()
{
    m_options.includeSubfolders = m_subfoldersCheckbox->isChecked();
    m_options.includeHiddenItems = m_hiddenCheckbox->isChecked();
    m_options.compareSize = m_sizeCheckbox->isChecked();
    m_options.compareDate = m_dateCheckbox->isChecked();
    m_options.compareContents = m_contentCheckbox->isChecked();
    m_options.includePatterns = patternsFromField(m_includeField);
    m_options.excludePatterns = patternsFromField(m_excludeField);
    compare();
}

// The options take the new patterns at once, but the scan waits for a pause in typing so that not
// each key starts one.
void PLMFolderSyncWindowController::patternsEdited()
{
    m_options.includePatterns = patternsFromField(m_includeField);
    m_options.excludePatterns = patternsFromField(m_excludeField);
    // Each edit takes a new number and the callback compares it with the latest. After three edits
    // numbered 1, 2 and 3, a callback from 1 or 2 finds 3 and does nothing.
    const quint64 generation = ++m_filterChangeGeneration;
    m_patternDelay->schedule(m_lifetime.guard([this, generation] {
        if (generation == m_filterChangeGeneration) {
            compare();
        }
    }));
}

// The checkbox itself holds this choice; there is no second copy that could disagree with it. It
// must be read on the GUI thread, which is why compare() takes the value before starting its
// worker.
bool PLMFolderSyncWindowController::allowDeletes() const
{
    return m_deleteExtrasCheckbox->isChecked();
}

// Serves the mode buttons and Delete extras alike. It plans the existing entries anew without
// reading the folders; if a scan is running, compare() notices on delivery that the mode or the
// delete choice has changed and plans its result again.
void PLMFolderSyncWindowController::modeChanged()
{
    m_mode = PLMFolderSyncModeFromValue(m_modeGroup->checkedId());
    if (m_result) {
        PLMFolderSyncEngine::applyMode(m_mode, allowDeletes(), m_result->entries);
    }
    refreshVisibleEntries();
}

// Rebuilds the list and selects the preset with the given identifier. Presets A (1), B (2) and A
// (3) make two items, with A carrying identifier 3.
void PLMFolderSyncWindowController::reloadPresetPopup(const QString &selectIdentifier)
{
    m_presetPopup->clear();
    // Stays -1 when no preset has the identifier, which leaves the popup without a selection.
    int selected = -1;
    for (const PLMSyncPreset &preset : PLMSyncPresetStore::sharedStore().presets()) {
        // A later preset of the same name takes the earlier one's item.
        int index = m_presetPopup->findText(preset.name);
        // findText() matches the whole name with its case, so names that differ in case get
        // separate items.
        if (index < 0) {
            m_presetPopup->addItem(preset.name, preset.identifier);
            index = m_presetPopup->count() - 1;
        } else {
            m_presetPopup->setItemData(index, preset.identifier);
        }
        if (preset.identifier == selectIdentifier) {
            selected = index;
        }
    }
    m_presetPopup->setCurrentIndex(selected);
}

// The item holds an identifier and not the preset, so the store is asked again; if it has no such
// preset, nothing changes.
void PLMFolderSyncWindowController::presetChosen()
{
    if (const std::optional<PLMSyncPreset> preset
        = PLMSyncPresetStore::sharedStore().presetWithIdentifier(m_presetPopup->currentData().toString())) {
        applyPreset(*preset);
    }
}

// Replaces the options as a whole and then brings the controls into line with them. None of these
// setters sends the signals that are connected to the slots, so the call at the end starts the one
// scan for the complete preset.
void PLMFolderSyncWindowController::applyPreset(const PLMSyncPreset &preset)
{
    m_options = preset.options;
    m_subfoldersCheckbox->setChecked(m_options.includeSubfolders);
    m_hiddenCheckbox->setChecked(m_options.includeHiddenItems);
    m_sizeCheckbox->setChecked(m_options.compareSize);
    m_dateCheckbox->setChecked(m_options.compareDate);
    m_contentCheckbox->setChecked(m_options.compareContents);
    m_changesOnlyCheckbox->setChecked(preset.changesOnly);
    m_deleteExtrasCheckbox->setChecked(preset.allowDeletes);
    m_mode = PLMFolderSyncModeFromValue(preset.mode);
    // Checking one button of the exclusive group unchecks the others. The mode is used as the id,
    // so each mode must have its button.
    m_modeGroup->button(int(m_mode))->setChecked(true);
    m_includeField->setText(m_options.includePatterns.join(QStringLiteral(", ")));
    m_excludeField->setText(m_options.excludePatterns.join(QStringLiteral(", ")));
    compare();
}

// The sheet does not block: the method returns while it is open, and the preset is stored by the
// callback from the settings as they are at that moment.
void PLMFolderSyncWindowController::saveCurrentPreset()
{
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Save Sync Preset"),
                   QStringLiteral("The preset includes direction, delete safety, comparison options, and "
                                  "include/exclude filters."),
                   window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("Save"), QStringLiteral("Cancel")});
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("presetNameField"));
    name->setPlaceholderText(QStringLiteral("Preset name"));
    name->setFixedSize(360, 26);
    PLMSetAlertAccessoryView(alert, name);
    // The field sits inside the alert, so it is watched with a QPointer; if it is already gone,
    // the name counts as empty.
    const QPointer<QLineEdit> field(name);
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([this, field](PLMAlertAnswer answer) {
        const QString trimmed = field ? field->text().trimmed() : QString();
        // A blank name is treated like Cancel, and nothing is stored.
        if (answer != PLMAlertAnswer::FirstButton || trimmed.isEmpty()) {
            return;
        }
        // The patterns are read from the fields again so the preset holds what is shown there; the
        // checkbox options are already kept in m_options by optionsChanged().
        m_options.includePatterns = patternsFromField(m_includeField);
        m_options.excludePatterns = patternsFromField(m_excludeField);
        const PLMSyncPreset saved = PLMSyncPresetStore::sharedStore().savePresetNamed(
            trimmed, m_mode, allowDeletes(), m_changesOnlyCheckbox->isChecked(), m_options);
        // The popup is rebuilt with the identifier the store returned, which makes the saved
        // preset the selected one.
        reloadPresetPopup(saved.identifier);
        setStatus(QStringLiteral("Saved preset: %1").arg(saved.name));
    }));
}

// Marks the state of a scan in the widgets. Disabling the button does not prevent further scans,
// as a changed option, filter or folder calls compare() directly.
void PLMFolderSyncWindowController::setComparing(bool comparing)
{
    m_comparing = comparing;
    // Scan and sync share the indicator: a scan that ends while a sync is running leaves it
    // visible.
    m_progressIndicator->setVisible(comparing || m_run);
    m_compareButton->setEnabled(!comparing);
}

// Starts a scan and returns at once. A second call does not wait for the first: it takes a newer
// number, which makes the older scan stop and its delivery be ignored. The URLs, options and mode
// are copied before the worker starts, so later changes in the window don't reach into a running
// scan.
void PLMFolderSyncWindowController::compare()
{
    // fetch_add returns the value before the addition, so one is added to get this scan's own
    // number: from 4 the counter goes to 5 and the generation is 5. The next call makes it 6, and
    // the first scan no longer matches.
    const quint64 generation = m_compareGeneration->fetch_add(1) + 1;
    setComparing(true);
    setStatus(QStringLiteral("Comparing..."));
    // The worker plans for the mode of now and sums up; a mode changed
    // meanwhile is planned again here.
    const PLMFolderSyncMode mode = m_mode;
    const bool deletes = allowDeletes();
    auto deliver = m_lifetime.guard(
        [this, generation, mode, deletes](PLMResult<PLMFolderSyncResult> outcome, std::pair<QString, bool> summary) {
            // Needed besides the worker's stop test, because a newer scan may start after the
            // worker has finished but before its result arrives here.
            if (generation != m_compareGeneration->load()) {
                return; // a newer compare owns the indicator and the button
            }
            setComparing(false);
            if (outcome.ok()) {
                // The model lets go of the old result first, since discardResult() moves it away
                // and the model's pointer would lead to emptied entries.
                m_model->setRows(nullptr, {});
                discardResult();
                m_result = std::move(outcome.value());
                // True when the worker planned with the settings that still hold. Its summary can
                // then be used as it is; otherwise the entries are planned again and the summary
                // is counted anew.
                const bool planned = mode == m_mode && deletes == allowDeletes();
                if (!planned) {
                    PLMFolderSyncEngine::applyMode(m_mode, allowDeletes(), m_result->entries);
                }
                // Times are in milliseconds and shown as seconds with two decimals: 1000 to 2350
                // gives "1.35s".
                QString status = QStringLiteral("Compared in %1s")
                                     .arg(double(m_result->completedAtMs - m_result->startedAtMs) / 1000.0, 0, 'f', 2);
                if (const qsizetype unreadable = m_result->unreadableCount()) {
                    status += QStringLiteral(" | %1 item%2 could not be read; nothing is planned for them")
                                  .arg(unreadable)
                                  .arg(plural(unreadable));
                }
                // The outcome of the sync that asked for this compare stays in view.
                if (!m_syncOutcomeText.isEmpty()) {
                    // The text is used once and cleared, so a later compare shows its own status
                    // alone.
                    status = m_syncOutcomeText + QStringLiteral(" | ") + status;
                    m_syncOutcomeText.clear();
                }
                setStatus(status);
                // Handing over the worker's summary saves counting a large result again on the GUI
                // thread.
                showVisibleEntries(planned ? std::optional(summary) : std::nullopt);
            } else {
                setStatus(outcome.error().localizedDescription());
                // After a failure no old result stays on show; it could belong to other folders or
                // options. The empty result also turns the Sync button off.
                m_model->setRows(nullptr, {});
                discardResult();
                updateSummary();
                showError(outcome.error());
            }
            // Sent after success and failure alike, once the widgets are up to date; a scan
            // overtaken by a newer one returns earlier and sends nothing.
            Q_EMIT compareFinished();
        });
    // The worker gets copies and the shared counter, and does not touch the window or its widgets.
    // The lambda is mutable so that deliver can be moved on out of it.
    PLMDispatch::globalQueue()->async([left = m_leftURL, right = m_rightURL, options = m_options, generation, mode,
                                       deletes, current = m_compareGeneration, deliver = std::move(deliver)]() mutable {
        // The last argument is the stop test: it becomes true as soon as the counter has moved on
        // from this scan's number.
        PLMResult<PLMFolderSyncResult> outcome = PLMFolderSyncEngine::compare(
            left, right, options, [&current, generation] { return current->load() != generation; });
        std::pair<QString, bool> summary;
        if (outcome.ok()) {
            // The actions must be set before summaryOf() counts them. Both are done here so that
            // the GUI thread is spared the walk over all entries.
            PLMFolderSyncEngine::applyMode(mode, deletes, outcome->entries);
            summary = summaryOf(outcome.value());
        }
        // Passes the outcome on for delivery in the window; it is moved at each step because the
        // entry list can be large.
        PLMDispatch::async([deliver = std::move(deliver), outcome = std::move(outcome),
                            summary = std::move(summary)]() mutable { deliver(std::move(outcome), summary); });
    });
}

// Takes the result away from the window and has it freed on a background queue. Call it only after
// the model has been set to null, as the entries are moved out from under its pointer.
void PLMFolderSyncWindowController::discardResult()
{
    if (!m_result) {
        return;
    }
    // A large result takes a while to free: not on the GUI thread.
    auto old = std::make_shared<PLMFolderSyncResult>(std::move(*m_result));
    // Moving from an optional does not empty it; without this reset m_result would still test true
    // and hold a drained result.
    m_result.reset();
    // The pointer is moved into the task, so the GUI thread keeps no reference, and resetting it
    // there makes the worker do the freeing.
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([old = std::move(old)]() mutable { old.reset(); });
}

void PLMFolderSyncWindowController::refreshVisibleEntries()
{
    showVisibleEntries(std::nullopt);
}

// Gives the model the rows to show and then updates the summary. A summary may be passed only if
// it was counted from the present actions; with none, it is counted here.
void PLMFolderSyncWindowController::showVisibleEntries(const std::optional<std::pair<QString, bool>> &summary)
{
    if (!m_result) {
        m_model->setRows(nullptr, {});
    } else if (m_changesOnlyCheckbox->isChecked()) {
        // The model points at the value inside m_result, which stays in place while single entries
        // are edited and is detached before the result is replaced.
        m_model->setRows(&*m_result, m_result->changedEntries());
    } else {
        std::vector<qsizetype> all(m_result->entries.size());
        // Without the filter row and entry numbers agree: three entries give the rows 0, 1 and 2.
        std::iota(all.begin(), all.end(), 0);
        m_model->setRows(&*m_result, std::move(all));
    }
    if (summary && m_result) {
        showSummary(summary);
    } else {
        updateSummary();
    }
}

void PLMFolderSyncWindowController::updateSummary()
{
    // Counts again from the entries, as is needed after their actions have changed. Without a
    // result it passes no value, which shows the text for that state.
    showSummary(m_result ? std::optional(summaryOf(*m_result)) : std::nullopt);
}

// The one place that turns the Sync button on, so the label and the button follow from the same
// count.
void PLMFolderSyncWindowController::showSummary(const std::optional<std::pair<QString, bool>> &summary)
{
    if (!summary) {
        m_summaryLabel->setText(QStringLiteral("No comparison yet"));
        m_syncButton->setEnabled(false);
        return;
    }
    // A running sync keeps the button off even when a new scan has planned something, which
    // prevents two runs at a time.
    m_syncButton->setEnabled(summary->second && !m_run);
    m_summaryLabel->setText(summary->first);
}

// Sets one action on the selected rows. Entries that do not support it keep the action they had,
// so a mixed selection is changed only where the action fits.
void PLMFolderSyncWindowController::setSelectedRowsAction(PLMFolderSyncAction action)
{
    if (!m_result) {
        return;
    }
    for (const QModelIndex &row : m_tableView->selectionModel()->selectedRows()) {
        // The selection is in table rows, which differ from entry numbers when only changes are
        // shown, so each row goes through the model's mapping.
        const qsizetype index = m_model->entryIndexAtRow(row.row());
        if (index < 0) {
            continue;
        }
        PLMFolderSyncEntry &entry = m_result->entries[std::size_t(index)];
        if (PLMFolderSyncEngine::entrySupportsAction(entry, action)) {
            entry.action = action;
        }
    }
    // A data change and not a reset: the rows stay selected, and another action can be given to
    // them straight away. The summary follows, since skipping the last planned row must turn Sync
    // off.
    m_model->refreshAll();
    updateSummary();
}

void PLMFolderSyncWindowController::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

QString PLMFolderSyncWindowController::statusText() const
{
    return m_statusLabel->text();
}

QString PLMFolderSyncWindowController::summaryText() const
{
    return m_summaryLabel->text();
}

void PLMFolderSyncWindowController::showError(const PLMErrorValue &error)
{
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Compare & Sync folders error"), error.localizedDescription(), window());
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    // There is a single button and nothing to do after it, so the answer is ignored.
    PLMBeginAlertSheet(alert, window(), [](PLMAlertAnswer) {});
}

// Checks the plan, describes it in a sheet and calls enqueue() only if the first button is chosen.
// Without a result or with a sync still running it returns silently.
void PLMFolderSyncWindowController::startSync()
{
    if (!m_result || m_run) {
        return;
    }
    // With one folder inside the other, a change on one side can also change the other side, so
    // the plan would no longer match what was compared.
    if (m_result->rootsNested) {
        showError(PLMError(2304, QStringLiteral("The two folders are inside each other.")));
        return;
    }
    const std::vector<PLMFolderSyncRoot> roots = PLMFolderSyncEngine::rootPlannedEntries(m_result->entries);
    if (roots.empty()) {
        setStatus(QStringLiteral("Nothing selected for sync"));
        return;
    }
    qsizetype copies = 0;
    qsizetype deletes = 0;
    std::vector<qsizetype> indexes;
    for (const PLMFolderSyncRoot &root : roots) {
        // Counts in the same way as summaryOf(), so the question and the summary line give the
        // same numbers. The indexes are collected in root order for the preview.
        const PLMFolderSyncAction action = m_result->entries[std::size_t(root.index)].action;
        (action == PLMFolderSyncActionLeftToRight || action == PLMFolderSyncActionRightToLeft ? copies : deletes)++;
        indexes.push_back(root.index);
    }
    // A single delete is enough to change the title, the icon and the button text, so a sync that
    // removes items looks different from one that only copies.
    const bool deleting = deletes > 0;
    QString informative
        = QStringLiteral("Pelmar will copy %1 item%2 and delete %3 item%4. Copy plan size: %5. Existing targets are "
                         "overwritten only for rows marked with a copy action. Delete actions are queued as normal "
                         "Pelmar delete tasks and follow the app's Trash preference.")
              .arg(copies)
              .arg(plural(copies))
              .arg(deletes)
              .arg(plural(deletes))
              .arg(PLMHumanSize(m_result->plannedBytes()));
    // What could not be read is left alone on both sides, and said so.
    if (const qsizetype unreadable = m_result->unreadableCount()) {
        informative += QStringLiteral(" %1 item%2 could not be read and %3 left alone on both sides.")
                           .arg(unreadable)
                           .arg(plural(unreadable))
                           .arg(unreadable == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    }
    QMessageBox *alert
        = PLMAlert(deleting ? QStringLiteral("Start sync and delete items?") : QStringLiteral("Start folder sync?"),
                   informative, window());
    alert->setIcon(deleting ? QMessageBox::Critical : QMessageBox::Warning);
    // "&&": a lone "&" would make the space after it a mnemonic.
    PLMConfigureAlertButtons(
        alert,
        {deleting ? QStringLiteral("Start Sync && Delete") : QStringLiteral("Start Sync"), QStringLiteral("Cancel")});
    auto *preview = new QPlainTextEdit(PLMFolderSyncEngine::previewText(m_result->entries, indexes, 16));
    preview->setObjectName(QStringLiteral("syncPreview"));
    preview->setReadOnly(true);
    preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview->setFixedSize(520, 160);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(11);
    preview->setFont(fixed);
    PLMSetAlertAccessoryView(alert, preview);
    // The work is built before the sheet opens and travels with its callback, so what gets run is
    // the plan that the text and the preview describe, even if m_result is replaced meanwhile.
    std::vector<PLMFolderSyncWork> work = PLMFolderSyncRun::workForRoots(*m_result, roots);
    // mutable lets the callback move the list into enqueue(). With another answer the list is
    // dropped and nothing starts.
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([this, work = std::move(work)](PLMAlertAnswer answer) mutable {
        if (answer == PLMAlertAnswer::FirstButton) {
            enqueue(std::move(work));
        }
    }));
}

// Creates the job for a confirmed plan, connects its signals, and only then starts it, so early
// progress is not missed. The folders are those of the window at this moment.
void PLMFolderSyncWindowController::enqueue(std::vector<PLMFolderSyncWork> work)
{
    // The job is the tracker's: closing this window leaves the copies and the
    // deletes that follow them to finish.
    auto *run = new PLMFolderSyncJob(PLMTransferEngine::sharedEngine(), m_leftURL, m_rightURL, std::move(work));
    // While this is set, startSync() returns early, showSummary() keeps the button off, and the
    // end of a scan does not hide the indicator.
    m_run = run;
    m_syncButton->setEnabled(false);
    m_progressIndicator->show();
    setStatus(QStringLiteral("Preparing sync..."));
    bool announced = false;
    // The flag is copied into the mutable lambda, which keeps its own value between calls and
    // starts fresh for each run.
    connect(run, &PLMFolderSyncJob::runProgressed, this, [this, announced](qsizetype ended, qsizetype queued) mutable {
        // The first report with queued tasks announces their number, later ones show progress: (0,
        // 4) gives "Queued 4 sync tasks", then (1, 4) gives "Syncing: 1 of 4 tasks ended". Reports
        // with nothing queued change nothing.
        if (!announced && queued > 0) {
            announced = true;
            setStatus(QStringLiteral("Queued %1 sync task%2").arg(queued).arg(plural(queued)));
            return;
        }
        if (queued > 0) {
            setStatus(QStringLiteral("Syncing: %1 of %2 tasks ended").arg(ended).arg(queued));
        }
    });
    connect(run, &PLMJob::finished, this, [this, run] {
        const PLMFolderSyncOutcome outcome = run->outcome();
        // Cleared before compare() is called below, because a set run would keep the Sync button
        // off when the new result arrives.
        m_run = nullptr;
        m_progressIndicator->setVisible(m_comparing);
        // All three counts must be zero for this text; a run that queued nothing but failed still
        // reports its failure through statusText().
        if (outcome.queued == 0 && outcome.completed == 0 && outcome.failed == 0) {
            setStatus(QStringLiteral("No sync tasks were queued"));
        } else {
            setStatus(outcome.statusText());
        }
        if (outcome.firstFailure) {
            showError(PLMError(2305, *outcome.firstFailure));
        }
        // Kept for the scan that follows: compare() writes "Comparing..." over the status, the
        // next lines put the outcome back, and the end of the scan sets it before its own text, as
        // in "outcome | Compared in 0.42s".
        m_syncOutcomeText = statusText();
        compare();
        setStatus(m_syncOutcomeText);
        // Sent when the new scan has been started, not when it is done; compareFinished tells of
        // that.
        Q_EMIT syncFinished();
    });
    // With a handler, starting and keeping the job is the handler's task, so the job gets no
    // parent here and is not destroyed along with this controller.
    if (startJobHandler) {
        startJobHandler(run, PLMFolderSyncJob::runningTitle());
    } else {
        // Unshown: the window keeps it until its end.
        run->setParent(this);
        // Deletion waits for the event loop, so the handler connected above can still read the
        // outcome from the job.
        connect(run, &PLMJob::finished, run, &QObject::deleteLater);
        run->start();
    }
}
