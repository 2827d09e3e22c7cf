// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMFileHashWindowController.h"

#include "jobs/filetools/PLMFileToolJobs.h"
#include "ui/PLMFeatureTheme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Hashes a list of local files with one algorithm and shows each digest or error in a table that
// can be copied from. A run goes through prepareCalculation, which fills the model with waiting
// rows, and startCalculation, whose job reports results by row, progress and its end to the
// controller; finishCalculation then frees the buttons. The model's list is the one store that the
// table and both copy actions read. m_resultsAlgorithm belongs to the run behind those rows and
// does not follow the popup. Progress fractions are scaled to the bar's 1000 steps.
constexpr int kProgressSteps = 1000;

// The hash cell's field: the digest to select and copy, never to change.
// Return and Escape close the field, not the window's buttons.
class PLMHashCellField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent *event) override
    {
        // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes
        // the key arrive here as an ordinary key press, which the delegate then uses to close the
        // field.
        if (event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }
};

// Opens a hash cell through Qt's editing machinery without editing: the field is filled from the
// model, and nothing is carried back when it closes.
class PLMHashCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The view passes its viewport as the parent and disposes of the field when editing ends, so
    // the delegate keeps no pointer to it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *field = new PLMHashCellField(parent);
        field->setObjectName(QStringLiteral("hashCellField"));
        field->setReadOnly(true);
        field->setFrame(false);
        // The same font as the model's FontRole, so the digest keeps its look and width when the
        // cell opens.
        field->setFont(PLMFileToolMonospacedFont());
        return field;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *field = static_cast<QLineEdit *>(editor);
        field->setText(index.data(Qt::EditRole).toString());
        // The whole digest starts out selected, so one copy key takes all of it and a part needs a
        // new selection.
        field->selectAll();
    }
    // Left empty because the base class would write the field's text to the model on commit, and
    // Return or a loss of focus commits even a read-only field.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override { }
};

// An empty widget that takes the spare width of a row and so pushes what follows it to the right
// edge. The layout it is added to gives it a parent.
QWidget *spacer()
{
    auto *view = new QWidget;
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return view;
}

} // namespace

// MARK: Model

void PLMFileHashTableModel::setResults(QList<PLMFileHashResult> results)
{
    // A full reset, since the number of rows may change. Views drop their selection and current
    // cell with it, so after a new run nothing is selected until the user picks a row.
    beginResetModel();
    m_results = std::move(results);
    endResetModel();
}

// Replaces one row as its file is done. The row is the file's position in the URL list, as
// prepareCalculation lays out one row per URL in that order; a position outside the list is
// ignored.
void PLMFileHashTableModel::setResult(qsizetype row, PLMFileHashResult result)
{
    if (row < 0 || row >= m_results.size()) {
        return;
    }
    m_results[row] = std::move(result);
    // Covers both columns of the one row. Unlike a reset this keeps the selection, so a finished
    // hash can be copied while later files are still running.
    Q_EMIT dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
}

int PLMFileHashTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent, meaning a cell, has to answer 0.
    return parent.isValid() ? 0 : int(m_results.size());
}

int PLMFileHashTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PLMFileHashTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_results.size()) {
        return {};
    }
    const PLMFileHashResult &result = m_results.at(index.row());
    switch (role) {
    // EditRole shares the display text because the hash cell's field reads EditRole when it opens.
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == Name) {
            return PLMFileToolDisplayName(result.url);
        }
        // An error takes the place of the hash in the same column. Without one the hash text is
        // shown, which for a file not yet reached is the waiting text.
        return result.error ? result.error->localizedDescription() : result.hashValue;
    case Qt::ForegroundRole:
        return result.error ? QVariant(PLMFileToolRedColor()) : QVariant();
    case Qt::FontRole:
        return PLMFileToolMonospacedFont();
    default:
        return {};
    }
}

// Lets a cell open only in the Hash column and only for a completed hash, so waiting texts and
// error messages cannot be opened as if they were digests.
Qt::ItemFlags PLMFileHashTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Hash && index.row() < m_results.size()
        && PLMIsCompletedFileHash(m_results.at(index.row()))) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

QVariant PLMFileHashTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == Name ? QStringLiteral("File") : section == Hash ? QStringLiteral("Hash") : QVariant();
}

// MARK: Table

PLMFileHashTableView::PLMFileHashTableView(QWidget *parent) : QTableView(parent)
{
    m_copyAction
        = new QAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy Hash to Clipboard"), this);
    m_copyAction->setToolTip(QStringLiteral("Copy only the selected file's calculated hash."));
    m_copyAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    // The shortcuts work while the table itself has the focus. Once a hash field is open the field
    // has it, and Ctrl+C there copies the selected part of the digest instead of the whole.
    m_copyAction->setShortcutContext(Qt::WidgetShortcut);
    // Being a child of the view is not enough: a shortcut becomes live when its action is added to
    // a widget.
    addAction(m_copyAction);
    // F2 opens the hash for selecting (F2 is the main window's key elsewhere).
    auto *select = new QAction(QStringLiteral("Select Hash Text"), this);
    select->setShortcut(QKeySequence(Qt::Key_F2));
    select->setShortcutContext(Qt::WidgetShortcut);
    addAction(select);
    connect(select, &QAction::triggered, this, [this] {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            // Goes to the Hash column of the current row, so F2 works from the Name column as
            // well. A row whose hash cell is not editable opens nothing.
            edit(current.siblingAtColumn(PLMFileHashTableModel::Hash));
        }
    });
    connect(m_copyAction, &QAction::triggered, this, [this] {
        // Asked again on each trigger because the action is left enabled between menus, while the
        // selection and the results keep changing. With no check installed the copy goes ahead.
        if (canCopyHashHandler && !canCopyHashHandler()) {
            return;
        }
        if (copyHashHandler) {
            copyHashHandler();
        }
    });
}

void PLMFileHashTableView::validateCopyAction()
{
    // Without a check installed the action is disabled, the opposite of what a trigger does.
    m_copyAction->setEnabled(canCopyHashHandler && canCopyHashHandler());
}

void PLMFileHashTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex under = indexAt(viewport()->mapFrom(this, event->pos()));
    // Copy works on the selected row, so a click on another row has to select that one first or
    // the wrong hash would be copied. A row already selected is left alone.
    if (under.isValid() && !selectionModel()->isRowSelected(under.row(), QModelIndex())) {
        selectRow(under.row());
    }
    validateCopyAction();
    QMenu menu(QStringLiteral("File Hash"), this);
    // The view owns the action; the menu on the stack just shows it and can go away without
    // deleting it.
    menu.addAction(m_copyAction);
    // Blocks until the menu closes, so the enabled state set above holds for as long as the menu
    // is visible.
    menu.exec(event->globalPos());
    // The shortcut decides again when pressed.
    m_copyAction->setEnabled(true);
}

// MARK: Window

PLMFileHashWindowController::PLMFileHashWindowController(const QList<QUrl> &urls, QObject *parent)
    : PLMFileToolWindowController(QStringLiteral("File Hashes"), QSize(900, 500), QSize(700, 400), parent)
    , m_urls(urls)
    , m_model(new PLMFileHashTableModel(this))
{
    window()->setObjectName(QStringLiteral("fileHashWindow"));
    // The work starts before the window is built and shown, which then run
    // beside it instead of ahead of it. Nothing the job sends arrives before
    // the event loop runs, so the widgets exist by then; a runner set right
    // after construction gets the job (setJobRunner).
    prepareCalculation(PLMFileHashSHA256);
    // Needs prepareCalculation before it: the job is made with m_resultsAlgorithm, and its results
    // go into rows that must already exist.
    startCalculation();
    buildInterface();
    // Wide enough for a SHA-256 in full beside the name column.
    const int frame = 2 * m_tableView->frameWidth()
        + m_tableView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_tableView);
    // Margins, name column, hash column and table frame. With the smallest hash column this is 14
    // + 270 + 570 + 14 = 868 plus the frame, so the initial 900 is kept unless the frame takes
    // more than 32.
    const int width = 14 + 270 + hashColumnWidth() + frame + 14;
    if (width > window()->width()) {
        window()->resize(width, window()->height());
    }
    applyTheme();
    // Waits until here because it sets buttons, bar and status, which do not exist before
    // buildInterface. A later run through calculate shows them before the job starts.
    showCalculating();
}

void PLMFileHashWindowController::buildInterface()
{
    auto *stack = new QVBoxLayout(window());
    stack->setSpacing(10);
    stack->setContentsMargins(14, 14, 14, 12);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_algorithmPopup = new QComboBox;
    // The order matters: calculate passes the chosen index on as the algorithm value, so each
    // entry must sit at the index equal to its constant.
    for (qint64 algorithm : {PLMFileHashSHA256, PLMFileHashSHA512, PLMFileHashSHA1, PLMFileHashMD5}) {
        m_algorithmPopup->addItem(PLMFileHashEngine::titleForAlgorithm(algorithm));
    }
    m_algorithmPopup->setToolTip(QStringLiteral(
        "SHA-256 is the recommended default. Older algorithms remain available for compatibility checks."));
    m_calculateButton = new QPushButton(QStringLiteral("Calculate"));
    m_calculateButton->setToolTip(
        QStringLiteral("Stream every selected file in the background and calculate its hash."));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Stays off until showCalculating marks a run as active.
    m_cancelButton->setEnabled(false);
    auto *copyResults = new QPushButton(QStringLiteral("Copy Results"));
    copyResults->setToolTip(QStringLiteral("Copy filenames and hashes as tab-separated text."));
    connect(m_calculateButton, &QPushButton::clicked, this, &PLMFileHashWindowController::calculate);
    connect(m_cancelButton, &QPushButton::clicked, this, &PLMFileHashWindowController::cancelCalculation);
    connect(copyResults, &QPushButton::clicked, this, &PLMFileHashWindowController::copyResults);
    row->addWidget(new QLabel(QStringLiteral("Algorithm")));
    row->addWidget(m_algorithmPopup);
    row->addWidget(m_calculateButton);
    row->addWidget(m_cancelButton);
    row->addWidget(spacer());
    row->addWidget(copyResults);
    stack->addLayout(row);

    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, kProgressSteps);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setTextVisible(false);
    stack->addWidget(m_progressIndicator);

    m_statusLabel = new QLabel(QStringLiteral("Ready"));
    m_statusLabel->setObjectName(QStringLiteral("fileHashStatus"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_statusLabel);

    m_tableView = new PLMFileHashTableView;
    m_tableView->setModel(m_model);
    m_tableView->setMinimumHeight(300);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cutting the middle keeps both ends of a digest visible. A SHA-512 has 128 hex digits, twice
    // what the column is measured for.
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->setWordWrap(false);
    m_tableView->setShowGrid(false);
    m_tableView->verticalHeader()->hide();
    // Fixed heights spare the view from measuring rows and keep them steady as texts change from
    // waiting to a digest or an error.
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(25);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Tab leaves the table for the window's buttons.
    m_tableView->setTabKeyNavigation(false);
    // A view does not take ownership of its delegate, so the table is given as its parent to have
    // it deleted along with the table.
    m_tableView->setItemDelegateForColumn(PLMFileHashTableModel::Hash, new PLMHashCellDelegate(m_tableView));
    m_tableView->horizontalHeader()->resizeSection(PLMFileHashTableModel::Name, 270);
    m_tableView->horizontalHeader()->resizeSection(PLMFileHashTableModel::Hash, hashColumnWidth());
    // The Hash column is the last one and takes up extra window width; the width set above is its
    // starting size.
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    // The table knows nothing of hashes or the clipboard. These two handlers lend it the
    // controller's rule and action, so menu, shortcut and direct calls agree on what can be
    // copied.
    m_tableView->canCopyHashHandler = [this] { return canCopySelectedHash(); };
    m_tableView->copyHashHandler = [this] { copySelectedHashToClipboard(); };
    stack->addWidget(m_tableView, 1);

    PLMFileToolInstallButtonKeys(window(), m_calculateButton, m_cancelButton);
    // The results have the keys: arrows, Ctrl+C, F2.
    m_tableView->setFocus();
}

// Reads the style of m_tableView, so the table must have been created before this is called.
int PLMFileHashWindowController::hashColumnWidth() const
{
    // A SHA-256 in the table's font, the cell's text margins and a little air.
    const int textMargin = m_tableView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tableView) + 1;
    // SHA-256 is 32 bytes, written as 64 hex digits. In a fixed-width font any digit can stand for
    // the others, so 64 zeros measure every digest.
    const int digest = QFontMetrics(PLMFileToolMonospacedFont()).horizontalAdvance(QString(64, u'0'));
    // If a digit is 9 pixels wide and the margin 3, this gives 576 + 6 + 12 = 594. With narrower
    // digits, say 8 pixels, 512 + 6 + 12 = 530 falls below the floor and 570 is used.
    return std::max(570, digest + 2 * textMargin + 12);
}

void PLMFileHashWindowController::applyTheme()
{
    PLMFileToolWindowController::applyTheme();
    PLMApplySystemTableAppearance(m_tableView);
    // Set again after the appearance call, so that striped rows hold whatever that call leaves
    // behind.
    m_tableView->setAlternatingRowColors(true);
    // Colours and fonts come from the model while painting, and no dataChanged tells of a new
    // theme, so a repaint is asked for.
    m_tableView->viewport()->update();
}

QString PLMFileHashWindowController::statusText() const
{
    return m_statusLabel->text();
}

void PLMFileHashWindowController::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

void PLMFileHashWindowController::calculate()
{
    // With no entry chosen the index is -1, which the clamp turns into 0, the first entry. The
    // upper bound 3 matches the four entries of the popup.
    prepareCalculation(std::clamp<qint64>(m_algorithmPopup->currentIndex(), 0, 3));
    showCalculating();
    startCalculation();
}

// Touches no widget, which is why the constructor can call it before buildInterface. Results of
// the previous run are gone from here on.
void PLMFileHashWindowController::prepareCalculation(qint64 algorithm)
{
    m_calculating = true;
    m_resultsAlgorithm = algorithm;
    QList<PLMFileHashResult> waiting;
    waiting.reserve(m_urls.size());
    for (const QUrl &url : m_urls) {
        // The waiting text goes into the hash field itself, so a hash that is not empty is no
        // proof of a digest. Whoever needs a real one has to ask PLMIsCompletedFileHash.
        waiting.append({url, QLatin1String(kPLMFileHashWaiting), std::nullopt});
    }
    m_model->setResults(std::move(waiting));
}

void PLMFileHashWindowController::showCalculating()
{
    // With the button off for the length of the run, a click cannot start a second job over the
    // same rows.
    m_calculateButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progressIndicator->setValue(0);
    setStatus(PLMFileHashJob::runningTitle(m_resultsAlgorithm, m_urls.size()));
}

// Makes a job for the prepared algorithm and wires its signals before it runs, so none is missed.
// The controller is the context of each connection, which ends them when it is destroyed.
void PLMFileHashWindowController::startCalculation()
{
    auto *job = new PLMFileHashJob(m_urls, m_resultsAlgorithm);
    connect(job, &PLMFileHashJob::fileHashed, this,
            [this](qsizetype index, const PLMFileHashResult &result) { m_model->setResult(index, result); });
    connect(job, &PLMJob::progressed, this, [this](const PLMJobProgress &progress) {
        // A fraction of 0.3337 gives 333.7 and rounds to step 334. The cap keeps a fraction
        // slightly above 1 at the full bar.
        m_progressIndicator->setValue(std::min(int(std::lround(progress.fraction * kProgressSteps)), kProgressSteps));
    });
    connect(job, &PLMJob::finished, this, [this](const PLMOptionalError &, const QString &title, bool cancelled) {
        finishCalculation(title, cancelled);
    });
    runJob(job);
}

// Reached through the job's finished signal for completed and cancelled runs alike, so this is the
// one place where m_calculating is cleared.
void PLMFileHashWindowController::finishCalculation(const QString &summary, bool cancelled)
{
    m_calculating = false;
    m_calculateButton->setEnabled(true);
    m_cancelButton->setEnabled(false);
    // A cancelled run leaves the bar where it stopped and the rows as they are: files already
    // hashed keep their digests and can still be copied.
    if (cancelled) {
        setStatus(PLMFileHashJob::cancelledTitle());
        Q_EMIT calculationFinished();
        return;
    }
    m_progressIndicator->setValue(kProgressSteps);
    setStatus(summary);
    // Emitted last, so a listener already finds isCalculating false and the final status in place.
    Q_EMIT calculationFinished();
}

void PLMFileHashWindowController::cancelCalculation()
{
    // Asks the job to stop. The run counts as active until finished arrives, and that brings the
    // buttons back; disabling Cancel meanwhile shows that the request was taken.
    cancelJob();
    m_cancelButton->setEnabled(false);
}

// Returns a pointer into the model's list, or null without a selection. Use it at once and do not
// keep it: the next setResult or setResults can change or free what it points to.
const PLMFileHashResult *PLMFileHashWindowController::selectedResult() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return nullptr;
    }
    const int row = rows.first().row();
    const QList<PLMFileHashResult> &all = m_model->results();
    return row >= 0 && row < all.size() ? &all.at(row) : nullptr;
}

bool PLMFileHashWindowController::canCopySelectedHash() const
{
    const PLMFileHashResult *result = selectedResult();
    return result && PLMIsCompletedFileHash(*result);
}

void PLMFileHashWindowController::copySelectedHashToClipboard()
{
    // The table's own action returns before it gets here when nothing can be copied, so this
    // message is for direct callers.
    if (!canCopySelectedHash()) {
        setStatus(QStringLiteral("Select a completed hash to copy"));
        return;
    }
    const PLMFileHashResult &result = *selectedResult();
    QApplication::clipboard()->setText(result.hashValue);
    // The algorithm that made the digest, not the one chosen since.
    setStatus(QStringLiteral("%1 hash copied for %2")
                  .arg(PLMFileHashEngine::titleForAlgorithm(m_resultsAlgorithm), PLMFileToolDisplayName(result.url)));
}

// Copies one line per completed file, the hash first, then a tab and the display name. Waiting and
// failed files are left out, so during a run or after a cancel this gives the part that is done.
void PLMFileHashWindowController::copyResults()
{
    QStringList lines;
    for (const PLMFileHashResult &result : m_model->results()) {
        if (PLMIsCompletedFileHash(result)) {
            lines.append(result.hashValue + u'\t' + PLMFileToolDisplayName(result.url));
        }
    }
    if (lines.isEmpty()) {
        // The clipboard keeps what the user had on it.
        setStatus(QStringLiteral("No completed hashes to copy"));
        return;
    }
    // Newlines stand between the lines and not after the last one.
    QApplication::clipboard()->setText(lines.join(u'\n'));
    setStatus(QStringLiteral("Results copied"));
}
