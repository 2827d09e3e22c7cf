// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shelf/PLMCollectShelfViewController.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/shelf/PLMCollectShelfModel.h"
#include "features/shelf/PLMCollectShelfTableView.h"
#include "pane/submenus/PLMTagEditing.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMAlert.h"
#include "ui/PLMClipboardWriter.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the shelf panel, a header of buttons over a table, and turns clicks and menu choices into
// calls of the window's handlers. The model holds the items; the count label and the selection
// follow its signals. Menu commands on a set use actionURLs(), the selection or else the entire
// shelf, while opening, revealing and removing need a selection. Transfers and numbered actions
// ask for a refusal reason when a menu is prepared and again when they run. updateTheme() derives
// the colours at construction and on each settings change.
constexpr int kRowHeight = 22;
constexpr int kHeaderHeight = 30;
constexpr double kSecondaryBlend = 0.14;

struct ActionRow {
    int number;
    const char *title;
    const char *symbol;
};
// The numbers are the values of PLMCollectShelfAction, which the rules switch on and the handlers
// receive, so a number cannot be changed here alone. Menus look rows up by number, not by
// position.
constexpr ActionRow kActions[] = {
    {1, "Duplicate", "plus.square.on.square"},
    {2, "Rename…", "pencil"},
    {3, "Batch Rename…", "character.cursor.ibeam"},
    {4, "Compare Text…", "rectangle.split.2x1"},
    {5, "Make Symlinks", "link"},
    {6, "Compress…", "archivebox"},
    {7, "Convert…", "arrow.triangle.2.circlepath"},
    {8, "Rotate Right", "rotate.right"},
    {9, "Rotate Left", "rotate.left"},
    {10, "Rotate 180°", "arrow.2.circlepath"},
    {11, "Mirror Horizontally", "arrow.left.and.right.righttriangle.left.righttriangle.right"},
    {12, "Mirror Vertically", "arrow.up.and.down.righttriangle.up.righttriangle.down"},
};

const ActionRow *actionRow(int number)
{
    for (const ActionRow &row : kActions) {
        if (row.number == number) {
            return &row;
        }
    }
    return nullptr;
}

// The header's symbols, then the freedesktop names that stand for them.
QIcon shelfIcon(const QString &symbol)
{
    // The application's own menu image wins. Theme names are tried, in their listed order, only
    // when there is none.
    const QIcon mapped = PLMMenuImageWithSymbols({symbol});
    if (!mapped.isNull()) {
        return mapped;
    }
    static const QHash<QString, QStringList> themeNames = {
        {QStringLiteral("ellipsis.circle"), {QStringLiteral("view-more"), QStringLiteral("application-menu")}},
        {QStringLiteral("minus.circle"), {QStringLiteral("list-remove")}},
        {QStringLiteral("paintbrush"), {QStringLiteral("edit-clear-all"), QStringLiteral("edit-clear")}},
        {QStringLiteral("xmark"), {QStringLiteral("window-close")}},
    };
    // A symbol without an entry, such as "number", gives an empty list and so a null icon, which
    // iconButton() replaces with text.
    for (const QString &name : themeNames.value(symbol)) {
        if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return {};
}

QString fallbackGlyph(const QString &symbol)
{
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("ellipsis.circle"), QStringLiteral("…")},
        {QStringLiteral("number"), QStringLiteral("#")},
        {QStringLiteral("minus.circle"), QStringLiteral("−")},
        {QStringLiteral("paintbrush"), QStringLiteral("Clear")},
        {QStringLiteral("xmark"), QStringLiteral("×")},
    };
    // An unlisted symbol is shown by its own name, so a button without an icon is not left blank.
    return glyphs.value(symbol, symbol);
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Selected rows take the selected colours; the model gives the others.
class ShelfItemDelegate final : public QStyledItemDelegate
{
public:
    ShelfItemDelegate(PLMCollectShelfModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) { }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // Runs first because it fills the option from the index and could overwrite what is set
        // below.
        QStyledItemDelegate::initStyleOption(option, index);
        const auto &colors = m_model->textColors();
        const bool secondary = index.column() != PLMCollectShelfModel::NameColumn;
        option->palette.setColor(QPalette::Text, secondary ? colors.secondary : colors.primary);
        // The style picks this role for a selected row and Text for the others, so both are set
        // without asking for the row's state.
        option->palette.setColor(QPalette::HighlightedText,
                                 secondary ? colors.selectedSecondary : colors.selectedPrimary);
        // Cutting the middle keeps both the start of a path and the end of a name readable.
        option->textElideMode = Qt::ElideMiddle;
        option->decorationSize = QSize(16, 16);
    }

private:
    // Not owned: the panel creates the model as its own child.
    PLMCollectShelfModel *m_model;
};

} // namespace

PLMCollectShelfViewController::PLMCollectShelfViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMCollectShelfPanel"));
    // The order matters: buildTable() hands the model to the view, and updateTheme() and
    // updateCount() at the end write to widgets that the two builders create.
    m_model = new PLMCollectShelfModel(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(m_header);
    buildTable();
    layout->addWidget(m_table, 1);
    // Focus given to the panel goes on to the table, where the keys are handled.
    setFocusProxy(m_table);

    connect(m_model, &PLMCollectShelfModel::listChanged, this, &PLMCollectShelfViewController::updateCount);
    connect(m_model, &PLMCollectShelfModel::droppedURLsAdded, this, &PLMCollectShelfViewController::selectRows);
    // A reset (another window's items came in) keeps the selection by item.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Runs while the rows still match the old list. URLs are stored because row numbers may
        // mean other items after the reset. Removing and clearing switch the flag off for their
        // own duration.
        if (m_keepSelectionOnReset) {
            m_selectionBeforeReset = selectedURLs();
        }
    });
    // Connected after buildTable() has set the model, so the view and its selection model handle
    // the reset first. The other way round, their reset would wipe the selection restored here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        QList<qsizetype> rows;
        for (const QUrl &url : std::as_const(m_selectionBeforeReset)) {
            // An item that is no longer on the shelf has no row and simply drops out of the
            // selection.
            if (const qsizetype row = m_model->rowOf(url); row >= 0) {
                rows.append(row);
            }
        }
        // Emptied because a reset with the flag off stores nothing, and would otherwise restore
        // this old selection.
        m_selectionBeforeReset.clear();
        if (!rows.isEmpty()) {
            selectRows(rows);
        }
    });
    // The callback goes through the main queue, so the QPointer is tested in case the panel is
    // gone by the time it runs.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [self = QPointer<PLMCollectShelfViewController>(this)](const PLMNotification &) {
            if (self) {
                self->updateTheme();
            }
        });
    updateTheme();
    updateCount();
}

PLMCollectShelfViewController::~PLMCollectShelfViewController() = default;

void PLMCollectShelfViewController::buildHeader()
{
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("PLMCollectShelfHeader"));
    m_header->setAutoFillBackground(true);
    m_header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 3, 6, 3);
    row->setSpacing(7);

    m_headerIcon = new QLabel;
    m_headerIcon->setPixmap(PLMMenuImageWithSymbols({QStringLiteral("tray.full")}).pixmap(16, 16));
    m_headerIcon->setAccessibleName(QStringLiteral("Collect Shelf"));
    m_titleLabel = new QLabel(QStringLiteral("Collect Shelf"));
    QFont title = m_titleLabel->font();
    // Scaled from the label's own font rather than fixed: a 13 point font gives a 12 point title.
    title.setPointSizeF(title.pointSizeF() * 12.0 / 13.0);
    title.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(title);
    m_countLabel = new QLabel;
    m_countLabel->setObjectName(QStringLiteral("PLMCollectShelfCount"));
    QFont count = m_countLabel->font();
    // Starts from the title's reduced size, so 13 points become 12 and then 10 for the count.
    count.setPointSizeF(title.pointSizeF() * 10.0 / 12.0);
    count.setWeight(QFont::Medium);
    count.setStyleHint(QFont::Monospace);
    m_countLabel->setFont(count);
    row->addWidget(m_headerIcon);
    row->addWidget(m_titleLabel);
    row->addWidget(m_countLabel);
    row->addStretch(1);

    row->addWidget(buttonWithTitle(QStringLiteral("Copy Here"), QStringLiteral("doc.on.doc"),
                                   QStringLiteral("Copy shelf items into the active pane"), [this] { copyHere(); }));
    row->addWidget(buttonWithTitle(QStringLiteral("Move Here"), QStringLiteral("arrow.right.doc.on.clipboard"),
                                   QStringLiteral("Move shelf items into the active pane"), [this] { moveHere(); }));
    // No action is passed, because the click handler below needs the button itself to place the
    // menu.
    QToolButton *actions
        = iconButton(QStringLiteral("ellipsis.circle"), QStringLiteral("Actions for selected shelf items"), nullptr);
    actions->setObjectName(QStringLiteral("collect-shelf-actions-button"));
    connect(actions, &QToolButton::clicked, this, [this, actions] {
        QMenu *menu = shelfActionsMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Opens the menu 3 pixels below the button's lower left corner. popup() does not wait,
        // hence the delete-on-close above.
        menu->popup(actions->mapToGlobal(QPoint(0, actions->height() + 3)));
    });
    row->addWidget(actions);
    // Share is left out: the desktop has no share picker.
    row->addWidget(iconButton(QStringLiteral("number"), QStringLiteral("Calculate hashes for selected local files"),
                              [this] { hash(); }));
    row->addWidget(iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove selected items from the shelf"),
                              [this] { removeSelectedURLs(); }));
    QToolButton *clearButton
        = iconButton(QStringLiteral("paintbrush"), QStringLiteral("Clear the Collect Shelf without deleting files"),
                     [this] { clear(); });
    clearButton->setObjectName(QStringLiteral("collect-shelf-clear-button"));
    row->addWidget(clearButton);
    row->addWidget(
        iconButton(QStringLiteral("xmark"), QStringLiteral("Hide Collect Shelf (Ctrl+Alt+C)"), [this] { close(); }));
}

// The button has no parent until the caller adds it to the header's layout. It is also kept in
// m_buttons so that updateTheme() can recolour it.
QToolButton *PLMCollectShelfViewController::buttonWithTitle(const QString &title, const QString &symbol,
                                                            const QString &toolTip, std::function<void()> action)
{
    auto *button = new QToolButton;
    button->setText(title);
    button->setIcon(PLMMenuImageWithSymbols({symbol}));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(title);
    button->setIconSize(QSize(14, 14));
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 10.0 / 13.0);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    // A click on a button leaves the keyboard focus where it was, so the table keeps its keys.
    button->setFocusPolicy(Qt::NoFocus);
    if (action) {
        connect(button, &QToolButton::clicked, this, std::move(action));
    }
    m_buttons.append(button);
    return button;
}

// The tool tip doubles as the accessible name, since an icon alone gives a screen reader nothing
// to say.
QToolButton *PLMCollectShelfViewController::iconButton(const QString &symbol, const QString &toolTip,
                                                       std::function<void()> action)
{
    auto *button = new QToolButton;
    button->setIcon(shelfIcon(symbol));
    // Without an icon in the theme the button still says what it does.
    button->setText(button->icon().isNull() ? fallbackGlyph(symbol) : QString());
    button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setIconSize(QSize(14, 14));
    button->setFocusPolicy(Qt::NoFocus);
    if (action) {
        connect(button, &QToolButton::clicked, this, std::move(action));
    }
    m_buttons.append(button);
    return button;
}

void PLMCollectShelfViewController::buildTable()
{
    m_table = new PLMCollectShelfTableView;
    m_table->setObjectName(QStringLiteral("PLMCollectShelfTable"));
    // Must come before the column sizes below, because a header without a model has no sections to
    // resize. It also creates the selection model that the rest of the panel relies on.
    m_table->setModel(m_model);
    m_table->setItemDelegate(new ShelfItemDelegate(m_model, m_table));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    // Fixed rows: the view never measures 10,000 rows to lay them out.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    m_table->horizontalHeader()->setMinimumSectionSize(120);
    m_table->horizontalHeader()->resizeSection(PLMCollectShelfModel::NameColumn, 250);
    m_table->horizontalHeader()->resizeSection(PLMCollectShelfModel::LocationColumn, 520);
    // The location column takes the remaining width, so 520 is only its starting size.
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setMinimumHeight(54);
    m_table->setIconSize(QSize(16, 16));
    // Tab moves on to the next widget instead of stepping through the cells.
    m_table->setTabKeyNavigation(false);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->viewport()->setAcceptDrops(true);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDefaultDropAction(Qt::CopyAction);
    // New items are appended wherever they are dropped, so an insertion line would promise a
    // position the shelf does not keep.
    m_table->setDropIndicatorShown(false);
    // The view asks for a menu at each right-click, after it has settled the selection, so the
    // item states match that selection.
    m_table->menuProvider = [this](QWidget *parent) { return contextMenu(parent); };
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { openSelected(); });
    connect(m_table, &PLMCollectShelfTableView::focusReceived, this, [this] {
        // Gives the keyboard a row to start from. An existing selection is left alone.
        if (!m_table->selectionModel()->hasSelection() && m_model->rowCount() > 0) {
            selectRows({0});
        }
    });
}

QList<QUrl> PLMCollectShelfViewController::URLs() const
{
    return m_model->urls();
}

// Marks each row a selection range covers and then collects the marks, so the result is ascending
// and free of duplicates even if ranges overlap.
QList<qsizetype> PLMCollectShelfViewController::selectedRows() const
{
    // From the selection's ranges: asking row by row is quadratic for a
    // scattered selection of thousands of rows.
    const qsizetype count = m_model->rowCount();
    QList<bool> selected(count, false);
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom() && row < count; ++row) {
            selected[row] = true;
        }
    }
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < count; ++row) {
        if (selected.at(row)) {
            rows.append(row);
        }
    }
    return rows;
}

// The URLs come in shelf order, not in the order they were clicked, so the first one is the
// topmost selected item.
QList<QUrl> PLMCollectShelfViewController::selectedURLs() const
{
    QList<QUrl> urls;
    for (qsizetype row : selectedRows()) {
        urls.append(m_model->urlAt(row));
    }
    return urls;
}

// An empty result means that the shelf itself is empty, which is why callers test only for that.
QList<QUrl> PLMCollectShelfViewController::actionURLs() const
{
    const QList<QUrl> selected = selectedURLs();
    return selected.isEmpty() ? URLs() : selected;
}

// Replaces the selection. The last row of the list as given, not the highest one, becomes the
// current row and is scrolled into view.
void PLMCollectShelfViewController::selectRows(const QList<qsizetype> &rows)
{
    QItemSelection selection;
    // Runs of adjacent rows become one range each.
    QList<qsizetype> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    const int lastColumn = PLMCollectShelfModel::ColumnCount - 1;
    // Rows 5, 2, 3 are sorted to 2, 3, 5 and give the ranges 2 to 3 and 5 to 5, while row 3
    // becomes current. Few ranges keep a large selection cheap.
    for (qsizetype index = 0; index < sorted.size();) {
        qsizetype end = index;
        while (end + 1 < sorted.size() && sorted.at(end + 1) == sorted.at(end) + 1) {
            ++end;
        }
        // Each range spans all columns, because the selection model counts a row as selected only
        // when every column of it is.
        selection.select(m_model->index(int(sorted.at(index)), 0), m_model->index(int(sorted.at(end)), lastColumn));
        index = end + 1;
    }
    // With an empty list this clears the selection, and the current index stays where it was.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!sorted.isEmpty()) {
        const QModelIndex last = m_model->index(int(rows.last()), 0);
        // Moving the current index with NoUpdate keeps the multiple selection just made.
        m_table->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
        m_table->scrollTo(last);
    }
}

// Returns how many items were new. When all of them were on the shelf already, the result is 0 and
// the selection does not change.
qsizetype PLMCollectShelfViewController::addURLs(const QList<QUrl> &urls)
{
    const QList<qsizetype> rows = m_model->addURLs(urls);
    if (!rows.isEmpty()) {
        selectRows(rows);
    }
    return rows.size();
}

void PLMCollectShelfViewController::removeSelectedURLs()
{
    const QList<qsizetype> rows = selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // The rows to select afterwards are this removal's own choice.
    m_keepSelectionOnReset = false;
    // The row returned refers to the list as it is after the removal, which may include items
    // saved by another window.
    const qsizetype select = m_model->removeRowList(rows);
    m_keepSelectionOnReset = true;
    // Done even when no row is left to select, so no leftover selection survives the removal.
    m_table->selectionModel()->clearSelection();
    if (select >= 0) {
        selectRows({select});
    }
}

void PLMCollectShelfViewController::replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to)
{
    (void)m_model->replaceURLs(from, to);
}

void PLMCollectShelfViewController::clear()
{
    // Saving can reset the model. With the flag off such a reset does not bring the old selection
    // back; it is switched on again for resets caused by other windows.
    m_keepSelectionOnReset = false;
    (void)m_model->clear();
    m_keepSelectionOnReset = true;
}

void PLMCollectShelfViewController::synchronize()
{
    m_model->synchronize();
}

void PLMCollectShelfViewController::updateCount()
{
    const qsizetype count = m_model->rowCount();
    m_countLabel->setText(QStringLiteral("%1 item%2").arg(count).arg(plural(count)));
}

void PLMCollectShelfViewController::focus()
{
    m_table->setFocus(Qt::OtherFocusReason);
    // Repeats the rule of the focusReceived slot, because a table that already has the focus gets
    // no new focus event.
    if (!m_table->selectionModel()->hasSelection() && m_model->rowCount() > 0) {
        selectRows({0});
    }
}

QColor PLMCollectShelfViewController::textColorForSecondaryText(bool secondary, bool selected) const
{
    const QColor background = selected ? PLMFeatureSelectionColor() : PLMFeatureBackgroundColor();
    QColor text = selected ? PLMFeatureSelectionTextColor() : PLMFeatureTextColor();
    if (secondary) {
        text = PLMFeatureBlendColor(text, background, kSecondaryBlend);
    }
    // Readability is settled last, against the background the text is drawn on, because blending a
    // text colour with its background lowers the contrast.
    return PLMFeatureReadableTextColor(text, background);
}

// Derives everything afresh from the current settings, so it can run any number of times. The
// header follows the breadcrumb bar's colours, while the table and the panel follow the feature
// colours.
void PLMCollectShelfViewController::updateTheme()
{
    const PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QColor background = PLMFeatureBackgroundColor();
    const QColor headerBackground
        = settings.colorForKey(QLatin1String(PLMSettingBreadcrumbBarColor), palette().color(QPalette::Button));
    const QColor headerText = settings.colorForKey(QLatin1String(PLMSettingBreadcrumbTextColor), PLMFeatureTextColor());
    const QColor titleColor = PLMFeatureReadableTextColor(headerText, headerBackground);
    // The same order as for table text: blend first, then adjust for contrast with the header's
    // own background.
    const QColor secondaryHeader = PLMFeatureReadableTextColor(
        PLMFeatureBlendColor(titleColor, headerBackground, kSecondaryBlend), headerBackground);

    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::Window, headerBackground);
    headerPalette.setColor(QPalette::WindowText, titleColor);
    m_header->setPalette(headerPalette);
    QPalette titlePalette = m_titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, titleColor);
    m_titleLabel->setPalette(titlePalette);
    QPalette secondaryPalette = m_countLabel->palette();
    secondaryPalette.setColor(QPalette::WindowText, secondaryHeader);
    m_countLabel->setPalette(secondaryPalette);
    for (QToolButton *button : std::as_const(m_buttons)) {
        PLMApplyFeatureButtonTheme(button, headerBackground, titleColor);
    }

    QPalette tablePalette = m_table->palette();
    tablePalette.setColor(QPalette::Base, background);
    tablePalette.setColor(QPalette::Window, background);
    tablePalette.setColor(QPalette::Highlight, PLMFeatureSelectionColor());
    m_table->setPalette(tablePalette);
    m_table->viewport()->setAutoFillBackground(true);
    QPalette panelPalette = palette();
    panelPalette.setColor(QPalette::Window, background);
    setPalette(panelPalette);
    setAutoFillBackground(true);

    // The values follow the field order of TextColors: primary, secondary, selectedPrimary,
    // selectedSecondary. The arguments are (secondary, selected), and as both are bool a swapped
    // pair would still compile.
    m_model->setTextColors({textColorForSecondaryText(false, false), textColorForSecondaryText(true, false),
                            textColorForSecondaryText(false, true), textColorForSecondaryText(true, true)});
    // The delegate reads the colours while painting, so the visible rows are asked to paint again.
    m_table->viewport()->update();
}

// A number outside the table gives an empty title.
QString PLMCollectShelfViewController::titleOfAction(int action)
{
    const ActionRow *row = actionRow(action);
    return row ? QString::fromUtf8(row->title) : QString();
}

// Expects a number listed in kActions, because the row is used directly. shelfActionsMenu() passes
// 1 to 12.
QAction *PLMCollectShelfViewController::actionMenuItem(QMenu *menu, int action)
{
    const ActionRow *row = actionRow(action);
    // Qt menus take a single "&" as the mark of a mnemonic key, so a literal one has to be
    // doubled.
    QAction *item = menu->addAction(PLMMenuImageWithSymbols({QLatin1String(row->symbol)}),
                                    QString::fromUtf8(row->title).replace(u'&', QStringLiteral("&&")));
    // The int also marks the entry as a numbered action: the validation loops recognise such
    // entries by this type.
    item->setData(action);
    connect(item, &QAction::triggered, this, [this, action] { performShelfAction(action); });
    return item;
}

QMenu *PLMCollectShelfViewController::tagsMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Tags"), parent);
    QAction *clearTags = menu->addAction(QStringLiteral("Clear Tags"));
    // The empty name stands for "no colour tag" and travels through the handler like any other
    // choice.
    connect(clearTags, &QAction::triggered, this, [this] { applyTag(QString()); });
    menu->addSeparator();
    for (const QString &name : PLMTagMenuNames()) {
        QAction *item = menu->addAction(PLMTagIconForName(name), name);
        item->setData(name);
        connect(item, &QAction::triggered, this, [this, name] { applyTag(name); });
    }
    // Checked at each opening, because the answer depends on the selection at that moment. All
    // entries share it, as the condition concerns the items and not the tag.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const bool enabled = validateTag();
        for (QAction *item : menu->actions()) {
            item->setEnabled(enabled);
        }
    });
    return menu;
}

// The entries get their enabled state in aboutToShow and not while the menu is built. The Tags
// submenu sits between actions 5 and 6, and the image actions 8 to 12 go into a submenu of their
// own.
QMenu *PLMCollectShelfViewController::shelfActionsMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Shelf Actions"), parent);
    for (int action = 1; action <= 5; ++action) {
        actionMenuItem(menu, action);
    }
    QMenu *tags = tagsMenu(menu);
    tags->menuAction()->setIcon(PLMMenuImageWithSymbols({QStringLiteral("tag")}));
    menu->addMenu(tags);
    menu->addSeparator();
    actionMenuItem(menu, 6);
    actionMenuItem(menu, 7);
    auto *images = new QMenu(QStringLiteral("Image Actions"), menu);
    images->menuAction()->setIcon(PLMMenuImageWithSymbols({QStringLiteral("photo")}));
    for (int action = 8; action <= 10; ++action) {
        actionMenuItem(images, action);
    }
    images->addSeparator();
    actionMenuItem(images, 11);
    actionMenuItem(images, 12);
    menu->addMenu(images);
    const auto validate = [this](QMenu *target) {
        for (QAction *item : target->actions()) {
            // Separators and submenu entries carry no int. Without this test toInt() would turn
            // them into action 0 and their state would be set from that.
            if (item->data().typeId() != QMetaType::Int) {
                continue;
            }
            const Validation validation = validateAction(item->data().toInt());
            item->setEnabled(validation.enabled);
            item->setToolTip(validation.toolTip);
            item->setWhatsThis(validation.toolTip);
        }
    };
    connect(menu, &QMenu::aboutToShow, this, [validate, menu] { validate(menu); });
    // The submenu needs its own connection, because validating the outer menu reaches only the
    // outer menu's direct entries.
    connect(images, &QMenu::aboutToShow, this, [validate, images] { validate(images); });
    // Menus hide tool tips by default, and the tool tip is where a disabled entry tells its
    // reason.
    menu->setToolTipsVisible(true);
    images->setToolTipsVisible(true);
    return menu;
}

QMenu *PLMCollectShelfViewController::contextMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Collect Shelf"), parent);
    menu->setToolTipsVisible(true);
    // The enabled state is computed once, right here. That is enough because the view asks for a
    // new menu at each right-click.
    const auto add = [this, menu](const QString &title, std::function<void()> run, std::function<bool()> enabled) {
        QAction *item = menu->addAction(title);
        connect(item, &QAction::triggered, this, std::move(run));
        item->setEnabled(enabled());
        return item;
    };
    const auto hasSet = [this] { return !actionURLs().isEmpty(); };
    add(
        QStringLiteral("Open"), [this] { openSelected(); }, hasSet);
    add(
        QStringLiteral("Reveal in Pane"), [this] { reveal(); }, hasSet);
    menu->addSeparator();
    for (bool move : {false, true}) {
        // The predicate that is true without a test is only provisional: validateTransfer() sets
        // the real state and the reason just below.
        QAction *item = add(
            move ? QStringLiteral("Move to Active Pane") : QStringLiteral("Copy to Active Pane"),
            [this, move] { transferURLs(actionURLs(), move); }, [] { return true; });
        const Validation validation = validateTransfer(move);
        item->setEnabled(validation.enabled);
        item->setToolTip(validation.toolTip);
    }
    menu->addSeparator();
    // The actions menu's items, the two submenus included, at the top level.
    QMenu *actions = shelfActionsMenu(menu);
    for (QAction *item : actions->actions()) {
        menu->addAction(item);
    }
    menu->addSeparator();
    add(
        QStringLiteral("Calculate Hashes…"), [this] { hash(); }, hasSet);
    add(
        QStringLiteral("Copy Paths"), [this] { copyPaths(); }, hasSet);
    menu->addSeparator();
    QAction *selectAll = add(
        QStringLiteral("Select All"), [this] { selectAllShelfItems(); }, [this] { return canSelectAll(); });
    // The table handles these keys itself in keyPressEvent(), so the shortcut does not depend on
    // this short-lived menu.
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction *deselectAll = add(
        QStringLiteral("Deselect All"), [this] { deselectAllShelfItems(); }, [this] { return canDeselectAll(); });
    deselectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    menu->addSeparator();
    add(
        QStringLiteral("Remove from Shelf"), [this] { removeSelectedURLs(); }, hasSet);
    // The submenus must validate when they open, the top level now.
    for (QAction *item : menu->actions()) {
        if (item->data().typeId() == QMetaType::Int) {
            const Validation validation = validateAction(item->data().toInt());
            item->setEnabled(validation.enabled);
            item->setToolTip(validation.toolTip);
        }
    }
    return menu;
}

// An unset handler counts as no objection, but an empty shelf disables the entry in either case.
// The tool tip holds the refusal when there is one and otherwise says what the entry does.
PLMCollectShelfViewController::Validation PLMCollectShelfViewController::validateTransfer(bool move) const
{
    const QList<QUrl> urls = actionURLs();
    const QString reason
        = m_handlers.transferUnavailableReason ? m_handlers.transferUnavailableReason(urls, move) : QString();
    Validation validation;
    validation.toolTip = !reason.isEmpty() ? reason
                                           : (move ? QStringLiteral("Move the Shelf set to the active pane")
                                                   : QStringLiteral("Copy the Shelf set to the active pane"));
    validation.enabled = !urls.isEmpty() && reason.isEmpty();
    return validation;
}

PLMCollectShelfViewController::Validation PLMCollectShelfViewController::validateAction(int action) const
{
    const QList<QUrl> urls = actionURLs();
    const QString reason
        = m_handlers.actionUnavailableReason ? m_handlers.actionUnavailableReason(action, urls) : QString();
    Validation validation;
    validation.toolTip = reason.isEmpty() ? QStringLiteral("Available for the selected Shelf items") : reason;
    // actionValidation is asked last, and only for a set that nothing has refused. It can disable
    // the entry but supplies no reason.
    validation.enabled = !urls.isEmpty() && reason.isEmpty()
        && (!m_handlers.actionValidation || m_handlers.actionValidation(action, urls));
    return validation;
}

// Tags apply to the set as a whole, so a single remote item in it disables the menu. An unset tag
// handler does the same.
bool PLMCollectShelfViewController::validateTag() const
{
    const QList<QUrl> urls = actionURLs();
    return !urls.isEmpty() && m_handlers.tag
        && std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

// True only while at least one row is still unselected.
bool PLMCollectShelfViewController::canSelectAll() const
{
    return m_model->rowCount() > 0 && selectedRows().size() < m_model->rowCount();
}

bool PLMCollectShelfViewController::canDeselectAll() const
{
    return m_table->selectionModel()->hasSelection();
}

// The signal goes out before the alert and carries the same two texts. The only button is OK, so
// the answer needs no handling.
void PLMCollectShelfViewController::showUnavailable(const QString &message, const QString &reason)
{
    Q_EMIT unavailableShown(message, reason);
    QMessageBox *alert = PLMAlert(message, reason, window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    PLMBeginAlertSheet(alert, window(), [](PLMAlertAnswer) {});
}

// Asks for the refusal again instead of relying on the menu's state, since the set or the active
// pane may have changed since then. A refused set shows its reason and does not reach the handler.
void PLMCollectShelfViewController::transferURLs(const QList<QUrl> &urls, bool move)
{
    if (urls.isEmpty() || !m_handlers.transfer) {
        return;
    }
    const QString reason
        = m_handlers.transferUnavailableReason ? m_handlers.transferUnavailableReason(urls, move) : QString();
    if (!reason.isEmpty()) {
        showUnavailable(move ? QStringLiteral("Move unavailable for this Shelf set")
                             : QStringLiteral("Copy unavailable for this Shelf set"),
                        reason);
        return;
    }
    m_handlers.transfer(urls, move);
}

// Follows the same order as transferURLs(): nothing happens for an empty shelf or an unset
// handler, a refusal is shown, and only then does the handler run.
void PLMCollectShelfViewController::performShelfAction(int action)
{
    const QList<QUrl> urls = actionURLs();
    if (urls.isEmpty() || !m_handlers.action) {
        return;
    }
    const QString reason
        = m_handlers.actionUnavailableReason ? m_handlers.actionUnavailableReason(action, urls) : QString();
    if (!reason.isEmpty()) {
        showUnavailable(QStringLiteral("Action unavailable for this Shelf set"), reason);
        return;
    }
    m_handlers.action(action, urls);
}

// The condition that all items are local has been applied by validateTag() when the Tags menu
// opened; here the set goes on as it is.
void PLMCollectShelfViewController::applyTag(const QString &name)
{
    const QList<QUrl> urls = actionURLs();
    if (!urls.isEmpty() && m_handlers.tag) {
        m_handlers.tag(name, urls);
    }
}

void PLMCollectShelfViewController::hash()
{
    const QList<QUrl> urls = actionURLs();
    if (!urls.isEmpty() && m_handlers.hash) {
        m_handlers.hash(urls);
    }
}

// Opens one item only, the topmost selected. It uses selectedURLs() rather than actionURLs(), so
// without a selection nothing opens.
void PLMCollectShelfViewController::openSelected()
{
    const QList<QUrl> selected = selectedURLs();
    if (!selected.isEmpty() && m_handlers.open) {
        m_handlers.open(selected.first());
    }
}

// Like openSelected(), takes the topmost selected item and does nothing without a selection.
void PLMCollectShelfViewController::reveal()
{
    const QList<QUrl> selected = selectedURLs();
    if (!selected.isEmpty() && m_handlers.reveal) {
        m_handlers.reveal(selected.first());
    }
}

void PLMCollectShelfViewController::copyPaths()
{
    QStringList lines;
    for (const QUrl &url : actionURLs()) {
        // Local items become plain paths. The others keep their URL, with the password removed so
        // that it does not end up on the clipboard.
        lines.append(url.isLocalFile() ? PLMCleanLocalPath(url) : url.toString(QUrl::RemovePassword));
    }
    // An empty shelf leaves the clipboard's present content alone.
    if (!lines.isEmpty()) {
        PLMClipboardWriter::shared().writeText(lines.join(u'\n'));
    }
}

// Makes the same call as the table's Ctrl+A, so the menu and the key have one result.
void PLMCollectShelfViewController::selectAllShelfItems()
{
    m_table->selectAll();
}

void PLMCollectShelfViewController::deselectAllShelfItems()
{
    m_table->clearSelection();
}

// The panel does not hide itself; it only passes the request on, and without a handler the button
// has no effect.
void PLMCollectShelfViewController::close()
{
    if (m_handlers.close) {
        m_handlers.close();
    }
}
