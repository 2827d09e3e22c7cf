// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneRootView.h"

#include "pane/rename/PLMInPlaceRenameEditor.h"
#include "pane/widgets/PLMIconCollectionView.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/chrome/PLMPaneChromeRows.h"
#include "pane/columns/PLMPaneColumnLayout.h"
#include "pane/location/PLMHistoryMenuEntry.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/widgets/PLMFileCellDelegate.h"
#include "pane/widgets/PLMHeaderView.h"
#include "pane/widgets/PLMTableView.h"
#include "ui/PLMAlert.h"
#include "ui/PLMMenuItems.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set on a sheet its owner ends, to the answer it ends with.
constexpr const char *kEndedAnswerProperty = "plmEndedAnswer";
// In pixels. The table's vertical size policy ignores its size hint, so this minimum is what keeps
// the list from being squeezed away.
constexpr int kMinimumListHeight = 300;
} // namespace

// The rows and the content are built before the layout takes them in. Appearance and column layout
// come last, because they reach into the rows, the table, its header and the cell delegate, which
// must all exist by then.
PLMFilePaneRootView::PLMFilePaneRootView(PLMFilePaneItemModel *model, const PLMPaneColumnLayout *columns,
                                         QWidget *parent)
    : QWidget(parent), m_model(model), m_columns(columns)
{
    resize(600, 600);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_rows = std::make_unique<PLMPaneChromeRows>(this);
    buildContent();
    stack->addWidget(m_rows->resourceBar());
    stack->addWidget(m_rows->tabRow());
    stack->addWidget(m_rows->pathRow());
    stack->addWidget(m_rows->filterRow());
    // The only row with a stretch factor, so extra height goes to the content while the rows
    // around it keep theirs.
    stack->addWidget(m_contentStack, 1);
    stack->addWidget(m_rows->statsRow());

    // Not part of the layout: it floats above the other children, and placeOverlay() positions it.
    m_overlay = new QLabel(this);
    m_overlay->setAlignment(Qt::AlignCenter);
    m_overlay->setMinimumSize(240, 82);
    m_overlay->setAutoFillBackground(true);
    m_overlay->hide();

    applyAppearance();
    applyColumnLayout();
}

// Defined here, where PLMPaneChromeRows is a complete type, as the unique_ptr holding it needs for
// deletion.
PLMFilePaneRootView::~PLMFilePaneRootView() = default;

void PLMFilePaneRootView::setResourceBarWidgets(QWidget *popup, QLabel *info)
{
    m_rows->setResourceBarWidgets(popup, info);
    // The new widgets were not there when colours were last applied, so the pass is repeated for
    // them.
    applyAppearance();
}

// Pages are added in the order of the ContentPage values, since other methods use such a value
// directly as the index in the stack.
void PLMFilePaneRootView::buildContent()
{
    m_contentStack = new QStackedWidget(this);
    m_tableView = new PLMTableView(m_contentStack);
    m_tableView->setModel(m_model);
    m_headerView = new PLMHeaderView(m_tableView);
    m_tableView->setHorizontalHeader(m_headerView);
    m_delegate = new PLMFileCellDelegate(m_model, m_tableView);
    m_tableView->setCellDelegate(m_delegate);
    m_tableView->setColumnRoles(PLMPaneColumnIndex(QStringLiteral("name")),
                                PLMPaneColumnIndex(QLatin1String(PLMLeftSpacerColumn)));
    m_tableView->setMinimumHeight(kMinimumListHeight);
    m_tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_contentStack->addWidget(m_tableView);
    // Placeholders hold the places of the other pages until setContentPageWidget() swaps in the
    // real ones, so indexes are right from the start.
    for (const char *name : {"icon", "column", "chat"}) {
        auto *placeholder = new QWidget(m_contentStack);
        placeholder->setObjectName(QLatin1String(name));
        m_contentStack->addWidget(placeholder);
    }
    m_contentStack->setCurrentIndex(int(ContentPage::List));
}

// Swaps one page without moving the others. The list page cannot be replaced and null is ignored.
// The widget must not be the page already in that place, because the old page is deleted.
void PLMFilePaneRootView::setContentPageWidget(ContentPage page, QWidget *widget)
{
    const int index = int(page);
    if (page == ContentPage::List || widget == nullptr) {
        return;
    }
    QWidget *old = m_contentStack->widget(index);
    // Noted beforehand, since inserting and removing pages changes the stack's current index.
    const bool current = m_contentStack->currentIndex() == index;
    // Inserted before the old page is taken out: the old one moves one place up, and its removal
    // brings the later pages back to their indexes.
    m_contentStack->insertWidget(index, widget);
    m_contentStack->removeWidget(old);
    // removeWidget() only takes a page out of the stack; it does not delete it.
    delete old;
    if (current) {
        m_contentStack->setCurrentIndex(index);
    }
}

void PLMFilePaneRootView::showContentPage(ContentPage page)
{
    // Undoes hideContent(), which hides the whole stack and leaves its current page as it was.
    m_contentStack->show();
    m_contentStack->setCurrentIndex(int(page));
}

void PLMFilePaneRootView::hideContent()
{
    m_contentStack->hide();
}

void PLMFilePaneRootView::applyColumnLayout()
{
    if (m_columns == nullptr) {
        return;
    }
    // Stays set for the whole loop, because moving and resizing sections from code raises the same
    // header signals as a user's drag.
    m_headerView->setApplyingLayout(true);
    const QStringList &order = m_columns->tableOrder();
    // Works from left to right, so the places before this one are already settled. With A, B, C
    // wanted and C, A, B present, A moves from 1 to 0, giving A, C, B; then B moves from 2 to 1,
    // and C is in place.
    for (int visual = 0; visual < order.size(); ++visual) {
        const QString &identifier = order.at(visual);
        const int logical = PLMPaneColumnIndex(identifier);
        // An identifier the column table does not know is passed over; the rest of the order still
        // applies.
        if (logical < 0) {
            continue;
        }
        const int current = m_headerView->visualIndex(logical);
        if (current != visual) {
            m_headerView->moveSection(current, visual);
        }
        m_headerView->setSectionHidden(logical, m_columns->isHidden(identifier));
        // Spacers keep their defined width and cannot be dragged; other columns take the width
        // held by the layout and stay adjustable.
        if (PLMPaneColumnIsSpacer(identifier)) {
            m_headerView->setSectionResizeMode(logical, QHeaderView::Fixed);
            m_headerView->resizeSection(logical, PLMPaneColumnDefinitionFor(identifier)->width);
        } else {
            m_headerView->setSectionResizeMode(logical, QHeaderView::Interactive);
            // Done for hidden columns too: the header remembers the size and uses it when the
            // section is shown again.
            m_headerView->resizeSection(logical, m_columns->width(identifier));
        }
    }
    m_headerView->setApplyingLayout(false);
}

void PLMFilePaneRootView::updateHeader()
{
    // Both providers are optional. Without them the header shows the name column in ascending
    // order.
    const QString key = sortKeyProvider ? sortKeyProvider() : QStringLiteral("name");
    m_headerView->setSortColumn(PLMPaneColumnIndex(key), !sortAscendingProvider || sortAscendingProvider());
    m_model->columnTitlesDidChange();
}

void PLMFilePaneRootView::updateCellPresentation()
{
    m_tableView->viewport()->update();
}

void PLMFilePaneRootView::applyAppearance()
{
    // changeEvent() leads back here on palette changes, so a change raised by the steps below
    // would start the pass again without this flag.
    if (m_applyingAppearance) {
        return;
    }
    m_applyingAppearance = true;
    // Taken from the application, not from this widget, so colours set by an earlier pass do not
    // feed into the next.
    const QPalette base = QGuiApplication::palette();
    m_colours = PLMPaneChromeColors::resolve(base);
    const PLMPaneChromeColors c = m_colours;
    m_rows->applyColours(c);

    const QFont listFont = PLMSettingsStore::sharedStore().fileListFont();
    m_delegate->setAppearance(c, listFont);
    // Two pixels above and below the text: a font 16 pixels high gives rows of 20. The table and
    // its delegate must use the same font for this to fit.
    const int rowHeight = QFontMetrics(listFont).height() + 4;
    m_tableView->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Starts from the table's own palette, so only the two background roles change and the others
    // are kept.
    QPalette listPalette = m_tableView->palette();
    listPalette.setColor(QPalette::Base, c.background);
    listPalette.setColor(QPalette::Window, c.background);
    m_tableView->setPalette(listPalette);
    m_headerView->setColors(c.headerBackground, c.headerText);
    QFont headerFont = PLMPaneChromeRows::font(8, QFont::Normal);
    m_headerView->setFont(headerFont);
    // Never below 15 pixels: a font height of 11 would give 14 and is raised to 15, while 14 gives
    // 17.
    m_headerView->setFixedHeight(std::max(15, QFontMetrics(headerFont).height() + 3));
    m_tableView->viewport()->update();
    m_applyingAppearance = false;
}

void PLMFilePaneRootView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Dark or light is judged again when the palette or theme changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::ThemeChange) {
        applyAppearance();
    }
}

void PLMFilePaneRootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is outside the layout, so it has to be centred again by hand.
    placeOverlay();
}

void PLMFilePaneRootView::placeOverlay()
{
    if (m_overlay->isVisible()) {
        // Sized first, because centring needs the final size. At its minimum of 240 by 82 in a
        // pane of 600 by 600 it lands at 180, 259.
        m_overlay->adjustSize();
        m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
        // Sibling widgets may have been raised or added since, and would cover it.
        m_overlay->raise();
    }
}

// Only repaints from the data the views hold already; it lists nothing. The pane uses it to
// restore the row's look after a rename that was cancelled or refused.
void PLMFilePaneRootView::reloadVisibleContentView()
{
    m_tableView->viewport()->update();
    updateGrids();
}

void PLMFilePaneRootView::updateGrids()
{
    for (PLMIconCollectionView *grid : {m_iconGrid.data(), m_columnGrid.data()}) {
        // Grids may not be set yet, and a hidden one needs no update, since it paints when it is
        // shown.
        if (grid != nullptr && grid->isVisible()) {
            grid->viewport()->update();
        }
    }
}

// Takes over both grids as pages and so deletes their placeholders. A null grid leaves its
// placeholder in the stack.
void PLMFilePaneRootView::setGrids(PLMIconCollectionView *icons, PLMIconCollectionView *columns)
{
    m_iconGrid = icons;
    m_columnGrid = columns;
    setContentPageWidget(ContentPage::Icons, icons);
    setContentPageWidget(ContentPage::Columns, columns);
}

// Falls back to the table for every page that is not one of the two grids, including the chat
// page, so callers always get an item view.
QAbstractItemView *PLMFilePaneRootView::visibleContentView() const
{
    QWidget *page = m_contentStack->currentWidget();
    if (page == m_iconGrid || page == m_columnGrid) {
        // Holds because the page has just been matched to one of the grids, which are item views.
        return static_cast<QAbstractItemView *>(page);
    }
    return m_tableView;
}

void PLMFilePaneRootView::focusContentView()
{
    visibleContentView()->setFocus(Qt::OtherFocusReason);
}

void PLMFilePaneRootView::beginInPlaceEditing(const PLMInPlaceEditRequest &request)
{
    if (m_renameEditor) {
        // The earlier editor is closed before its pointer is overwritten; afterwards nothing here
        // could reach it.
        m_renameEditor->dismiss();
    }
    // The name is column 0 of the list; the grids show it as their text.
    m_renameEditor = PLMInPlaceRenameEditor::open(visibleContentView(), 0, request);
}

// The pane clears its own rename state before calling this, so a commit or cancel the editor might
// still send while closing finds no matching item and is ignored. Without an editor it does
// nothing.
void PLMFilePaneRootView::endInPlaceEditing()
{
    if (m_renameEditor) {
        m_renameEditor->dismiss();
    }
}

// No value means no editor is open for input, which differs from an open editor whose text is
// empty. An editor that has finished may still exist for a while, hence the second test.
std::optional<QString> PLMFilePaneRootView::inPlaceEditorText() const
{
    if (!m_renameEditor || m_renameEditor->isFinished()) {
        return std::nullopt;
    }
    return m_renameEditor->text();
}

// The result tells the caller whether the key went to the editor; on false it is still the
// caller's to handle.
bool PLMFilePaneRootView::sendKeyToInPlaceEditor(QKeyEvent *event)
{
    if (!m_renameEditor || m_renameEditor->isFinished()) {
        return false;
    }
    m_renameEditor->typeKey(event);
    return true;
}

void PLMFilePaneRootView::showHistoryMenu(const QList<PLMHistoryMenuEntry> &entries,
                                          std::function<void(const QUrl &)> choose)
{
    if (!m_rows->historyButton()) {
        return;
    }
    // The menu opens without blocking and this method returns at once, so the menu deletes itself
    // on closing.
    auto *menu = new QMenu(QStringLiteral("History"), m_rows->historyButton());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (entries.isEmpty()) {
        // A disabled line, so an empty history still shows a menu instead of nothing happening.
        menu->addAction(QStringLiteral("No History"))->setEnabled(false);
    }
    for (const PLMHistoryMenuEntry &entry : entries) {
        QAction *action = menu->addAction(entry.title);
        // The callback and the URL are captured by value, because a choice is made after the
        // caller's list may be gone. The menu is the context object, so the connection ends with
        // it.
        connect(action, &QAction::triggered, menu, [choose, url = entry.url] {
            if (choose) {
                choose(url);
            }
        });
    }
    // Opens two pixels below the button, aligned with its left edge.
    menu->popup(m_rows->historyButton()->mapToGlobal(QPoint(0, m_rows->historyButton()->height() + 2)));
}

void PLMFilePaneRootView::viewModeDidChange(PLMViewMode mode)
{
    if (m_iconGrid) {
        // One grid serves the icon modes and only switches its size here; changing the page is
        // left to showContentPage().
        m_iconGrid->setLargeIconMode(mode == PLMViewMode::LargeIcons);
    }
}

// Null both for modes without a pageable view, such as the list, and for a grid that is not set,
// so callers must test the result.
PLMPageableView *PLMFilePaneRootView::pageableViewForMode(PLMViewMode mode)
{
    if (mode == PLMViewMode::Columns) {
        return m_columnGrid.data();
    }
    if (PLMViewModeIsIconStyle(mode)) {
        return m_iconGrid.data();
    }
    return nullptr;
}

void PLMFilePaneRootView::selectionDidChange()
{
    // The pane's set is the truth; the view only keeps the current row.
    // Asked of the set in place: a list of 100,000 selected rows costs.
    const PLMPaneSelection *selection = selectionProvider ? selectionProvider() : nullptr;
    if (selection != nullptr && !selection->isEmpty() && !selection->contains(m_tableView->currentIndex().row())) {
        // Moves the current row only if it lies outside the selection, so keyboard movement
        // carries on from a selected row. An empty selection leaves the current row where it was.
        m_tableView->setCurrentRow(selection->firstRow());
    }
    m_tableView->viewport()->update();
    updateGrids();
}

void PLMFilePaneRootView::updateVisibleSelectionAppearance()
{
    m_tableView->viewport()->update();
    updateGrids();
}

// Scrolls the table, whichever page is shown. Without centring it moves just far enough, and not
// at all if the row is already in view.
void PLMFilePaneRootView::scrollRowToVisible(qsizetype row, bool centred)
{
    m_tableView->scrollTo(m_model->index(int(row), 0),
                          centred ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

// Scroll bar values of the table, meant to be handed back to setScrollOrigin().
QPoint PLMFilePaneRootView::scrollOrigin() const
{
    return {m_tableView->horizontalScrollBar()->value(), m_tableView->verticalScrollBar()->value()};
}

// Scroll bars clamp to their present range, so restore a position only after the rows are in the
// table; with too few rows it ends short of the stored place.
void PLMFilePaneRootView::setScrollOrigin(QPoint origin)
{
    m_tableView->horizontalScrollBar()->setValue(origin.x());
    m_tableView->verticalScrollBar()->setValue(origin.y());
}

void PLMFilePaneRootView::beep()
{
    QApplication::beep();
}

void PLMFilePaneRootView::setStatusText(const QString &text)
{
    m_rows->setStatusText(text);
}

void PLMFilePaneRootView::setProgressVisible(bool visible)
{
    m_rows->setProgressVisible(visible);
}

void PLMFilePaneRootView::setLoadingOverlayText(const QString &text)
{
    m_overlay->setText(text);
    // Shown before it is placed, since placeOverlay() skips a hidden overlay, and after the text
    // is set, since its size depends on it. Empty text hides it.
    m_overlay->setVisible(!text.isEmpty());
    placeOverlay();
}

void PLMFilePaneRootView::setGrantAccessButton(bool visible, const QString &title, const QString &toolTip)
{
    m_rows->setGrantAccessButton(visible, title, toolTip);
}

bool PLMFilePaneRootView::hasWindow() const
{
    // A widget without a parent is its own window(), so on its own it counts as having a window
    // only while it is visible.
    return window() != this || isVisible();
}

bool PLMFilePaneRootView::isSheetOpen() const
{
    // Its own sheet counts from the moment it is made, before it shows.
    return !m_sheet.isNull() || PLMWindowHasOpenSheet(window());
}
// Returns as soon as the dialog is open; the answer comes later through the completion. The dialog
// deletes itself on closing, and the pane is the connection's context, so the completion is not
// called once the pane is gone.
void PLMFilePaneRootView::beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion)
{
    // A password prompt uses the dialog's own buttons; the titles and the warning flag of the
    // sheet do not apply.
    if (sheet.kind == PLMPaneSheet::Kind::Password) {
        auto *dialog = new QInputDialog(window());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setLabelText(sheet.messageText
                             + (sheet.informativeText.isEmpty() ? QString() : u'\n' + sheet.informativeText));
        dialog->setTextEchoMode(QLineEdit::Password);
        m_sheet = dialog;
        // Anything but acceptance, Escape included, counts as the second button. The typed text
        // goes along in both cases, so the completion must look at the answer first.
        connect(dialog, &QDialog::finished, this, [dialog, completion](int result) {
            completion({result == QDialog::Accepted ? PLMAlertAnswer::FirstButton : PLMAlertAnswer::SecondButton,
                        dialog->textValue()});
        });
        dialog->open();
        return;
    }
    auto *box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(sheet.warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setText(sheet.messageText);
    box->setInformativeText(sheet.informativeText);
    QList<QAbstractButton *> buttons;
    for (const QString &title : sheet.buttonTitles) {
        // The first title accepts and every later one rejects. The list keeps the order of the
        // titles, from which the answer is worked out below.
        buttons.append(box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    // Without titles the box still gets an OK button, so the user has a way to close it.
    if (buttons.isEmpty()) {
        buttons.append(box->addButton(QMessageBox::Ok));
    }
    m_sheet = box;
    connect(box, &QMessageBox::finished, this, [box, buttons, completion] {
        // Ended by its owner: the answer it was given, not the button.
        const QVariant ended = box->property(kEndedAnswerProperty);
        const PLMAlertAnswer answer = ended.isValid()
            ? PLMAlertAnswer(ended.toInt())
            : PLMAlertAnswerForButtonIndex(buttons.indexOf(box->clickedButton()));
        completion({answer, {}});
    });
    box->open();
}

void PLMFilePaneRootView::endSheet(PLMAlertAnswer answer)
{
    if (m_sheet) {
        // Set before done(), which emits finished() and so runs the handler that reads this
        // property. Set any later, the handler would look for a clicked button that does not
        // exist.
        m_sheet->setProperty(kEndedAnswerProperty, int(answer));
        m_sheet->done(answer == PLMAlertAnswer::FirstButton ? QDialog::Accepted : QDialog::Rejected);
    }
}
