// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMBatchRenameWindowController.h"

#include "jobs/rename/PLMBatchRenameJob.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMAlert.h"
#include "ui/PLMFeatureTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the batch rename window and keeps its preview in step with the controls. Changes in the
// fields, boxes and popup reach updatePreview, which marks a plan as wanted; startPlan computes it
// from copies of the URLs and options, and showPlan fills the table, the summary and the button
// state. The flags m_planRunning, m_planWaiting and m_renaming, together with m_summary, decide
// whether Rename may run. applyRename hands the model's plan to a job, and renameFinished either
// closes the window or reports the error and plans again.
QLabel *fixedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFixedWidth(92);
    return label;
}

// Created without a parent: adding the field to a row of the window's layout makes it a child of
// the window, which then deletes it.
QLineEdit *editableField(const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFont(PLMFileToolMonospacedFont());
    return field;
}

// No validator is set, so the field accepts any text; currentOptions turns that text into a number
// through PLMFileToolLeadingInteger.
QLineEdit *numberField(const QString &text, int width)
{
    QLineEdit *field = editableField(QString());
    field->setText(text);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(width);
    return field;
}

// A plan leaves the destination of an unchanged item as its source URL.
bool pathChanges(const PLMBatchRenameItem &item)
{
    // An invalid item never counts as changed, whatever its destination, so a plan's conflicts and
    // changes never overlap.
    return item.valid && item.destinationURL != item.sourceURL;
}

} // namespace

// MARK: Stepper

PLMFileToolStepper::PLMFileToolStepper(int minimum, int maximum, int value, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_value(std::clamp(value, minimum, maximum))
{
    // Installing the layout on this widget makes the two buttons its children as they are added.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_up = new QToolButton;
    m_down = new QToolButton;
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {m_up, m_down}) {
        button->setFixedSize(16, 11);
        // Clicking an arrow leaves the keyboard focus where it was, and Tab skips the arrows.
        button->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down repeats its clicked signal, and each repeat is one more step.
        button->setAutoRepeat(true);
        column->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

// Stops at the ends of the range and stays silent there: with the range 1 to 12 and the value 12,
// stepBy(1) clamps 13 back to 12 and returns without a signal, so the field is not rewritten.
void PLMFileToolStepper::stepBy(int steps)
{
    const int next = std::clamp(m_value + steps, m_minimum, m_maximum);
    if (next == m_value) {
        return;
    }
    // Stored before the signal, so that a slot calling value() reads the new number.
    m_value = next;
    Q_EMIT valueChanged(m_value);
}

qint64 PLMFileToolLeadingInteger(const QString &text)
{
    // Compiled once and reused by later calls. Text after the digits is ignored: "  42px" gives 42
    // and "-3" gives -3, while "px42" does not match.
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = leading.match(text);
    if (!match.hasMatch()) {
        return 0;
    }
    // The pattern lets through only a sign and digits, so a failed conversion means the number is
    // out of range. Twenty nines end at the largest qint64, and the same with a minus sign at the
    // smallest.
    bool ok = false;
    const qint64 value = match.captured(1).toLongLong(&ok);
    if (ok) {
        return value;
    }
    // Too many digits for the type: the nearest value it holds.
    return match.captured(1).startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// MARK: Model and summary

void PLMBatchRenameTableModel::setPlan(QList<PLMBatchRenameItem> plan)
{
    // The plan must be replaced between the two reset calls: both the row count and the contents
    // may change, and the reset tells the view to discard the indexes it holds.
    beginResetModel();
    m_plan = std::move(plan);
    endResetModel();
}

int PLMBatchRenameTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat. A valid parent is a cell, and cells have no children, so the count must
    // be 0 there.
    return parent.isValid() ? 0 : int(m_plan.size());
}

int PLMBatchRenameTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PLMBatchRenameTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_plan.size()) {
        return {};
    }
    const PLMBatchRenameItem &item = m_plan.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Before:
            return PLMFileToolDisplayName(item.sourceURL);
        case After:
            return PLMFileToolDisplayName(item.destinationURL);
        case Status:
            return item.status;
        default:
            return {};
        }
    case Qt::ForegroundRole:
        // Only the Status cell of an invalid item turns red; an empty value leaves the colour to
        // the view.
        return index.column() == Status && !item.valid ? QVariant(PLMFileToolRedColor()) : QVariant();
    case Qt::FontRole:
        return PLMFileToolMonospacedFont();
    default:
        return {};
    }
}

QVariant PLMBatchRenameTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // Listed in the order of the Column enum, which indexes this array. A new column needs a title
    // here as well, since the bound below is ColumnCount.
    static const char *const titles[] = {"Current name", "New name", "Status"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

QString PLMBatchRenameSummary::text() const
{
    // Conflicts take precedence: with 2 invalid items and 3 changing ones the text names the 2
    // conflicts and leaves out the changes.
    if (conflicts > 0) {
        return QStringLiteral("%1 conflict%2 - fix before renaming")
            .arg(conflicts)
            .arg(PLMFileToolPluralSuffix(conflicts));
    }
    return QStringLiteral("%1 of %2 item%3 will change").arg(changed).arg(total).arg(PLMFileToolPluralSuffix(total));
}

PLMBatchRenameSummary PLMSummarizeBatchRenamePlan(const QList<PLMBatchRenameItem> &plan)
{
    PLMBatchRenameSummary summary;
    summary.total = plan.size();
    for (const PLMBatchRenameItem &item : plan) {
        // An item adds to at most one counter. One invalid, one unchanged and one changing item
        // give 1 conflict and 1 change out of 3, and canApply() is then false.
        summary.conflicts += item.valid ? 0 : 1;
        summary.changed += pathChanges(item) ? 1 : 0;
    }
    return summary;
}

// MARK: Window

PLMBatchRenameWindowController::PLMBatchRenameWindowController(const QList<QUrl> &urls, QObject *parent)
    : PLMFileToolWindowController(QStringLiteral("Batch Rename"), QSize(920, 620), QSize(760, 520), parent)
    , m_urls(urls)
    , m_model(new PLMBatchRenameTableModel(this))
{
    window()->setObjectName(QStringLiteral("batchRenameWindow"));
    buildInterface();
    // Must follow buildInterface, because it uses the table and the Rename button. It also
    // requests the first plan, so the preview fills without any input.
    applyTheme();
}

void PLMBatchRenameWindowController::buildInterface()
{
    auto *stack = new QVBoxLayout(window());
    stack->setSpacing(10);
    stack->setContentsMargins(14, 14, 14, 12);
    // Each call appends a new row below what the stack already holds, so the order of the calls is
    // the order on screen.
    const auto row = [stack] {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(8);
        stack->addLayout(layout);
        return layout;
    };

    auto *intro
        = new QLabel(QStringLiteral("Build the new names, verify every result, then rename all files together."));
    QFont introFont = intro->font();
    introFont.setPointSize(13);
    introFont.setWeight(QFont::DemiBold);
    intro->setFont(introFont);
    intro->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(intro);

    QHBoxLayout *patternRow = row();
    m_patternField = editableField(QStringLiteral("{name}"));
    m_patternField->setText(QStringLiteral("{name}"));
    m_patternField->setToolTip(
        QStringLiteral("Use tokens to compose names. Extensions are preserved unless you turn that option off."));
    patternRow->addWidget(fixedLabel(QStringLiteral("Name pattern")));
    patternRow->addWidget(m_patternField, 1);
    for (const char *token : {"{name}", "{n}", "{date}", "{ext}"}) {
        auto *button = new QPushButton(QLatin1String(token));
        button->setToolTip(QStringLiteral("Insert %1 at the cursor.").arg(QLatin1String(token)));
        // A click leaves the focus, the cursor and the selection in the
        // pattern field; Tab still reaches the button.
        button->setFocusPolicy(Qt::TabFocus);
        // The captured pointer refers to a string literal, which outlives the loop and the window.
        connect(button, &QPushButton::clicked, this, [this, token] { insertToken(QLatin1String(token)); });
        patternRow->addWidget(button);
    }

    QHBoxLayout *findRow = row();
    m_findField = editableField(QStringLiteral("Optional text or expression"));
    m_replaceField = editableField(QStringLiteral("Replacement"));
    m_regexButton = new QCheckBox(QStringLiteral("Regex"));
    m_regexButton->setToolTip(
        QStringLiteral("Treat Find as a regular expression. Invalid expressions are shown in the preview."));
    m_caseSensitiveButton = new QCheckBox(QStringLiteral("Case-sensitive"));
    findRow->addWidget(fixedLabel(QStringLiteral("Find")));
    findRow->addWidget(m_findField, 1);
    findRow->addWidget(new QLabel(QStringLiteral("Replace")));
    findRow->addWidget(m_replaceField, 1);
    findRow->addWidget(m_regexButton);
    findRow->addWidget(m_caseSensitiveButton);

    QHBoxLayout *caseRow = row();
    m_casePopup = new QComboBox;
    // The position of an entry is what currentOptions passes on as caseTransform, so reordering
    // the entries would change what a choice means.
    m_casePopup->addItems({QStringLiteral("Keep"), QStringLiteral("lowercase"), QStringLiteral("UPPERCASE"),
                           QStringLiteral("Title Case")});
    m_preserveExtensionButton = new QCheckBox(QStringLiteral("Preserve extension"));
    m_preserveExtensionButton->setChecked(true);
    // The field's text and the stepper's starting value are held separately and must be given the
    // same number, here 1 and below 2. The range 0 to 999999 limits the arrows only, not typed
    // text.
    m_startField = numberField(QStringLiteral("1"), 48);
    m_startStepper = new PLMFileToolStepper(0, 999999, 1);
    m_paddingField = numberField(QStringLiteral("2"), 38);
    // The range 1 to 12 is the one currentOptions enforces on the typed digits; keep the two in
    // step.
    m_paddingStepper = new PLMFileToolStepper(1, 12, 2);
    caseRow->addWidget(new QLabel(QStringLiteral("Case")));
    caseRow->addWidget(m_casePopup);
    caseRow->addWidget(m_preserveExtensionButton);
    caseRow->addWidget(new QLabel(QStringLiteral("Sequence starts")));
    caseRow->addWidget(m_startField);
    caseRow->addWidget(m_startStepper);
    caseRow->addWidget(new QLabel(QStringLiteral("Digits")));
    caseRow->addWidget(m_paddingField);
    caseRow->addWidget(m_paddingStepper);
    caseRow->addStretch(1);

    m_tableView = new QTableView;
    // Tab leaves the preview for the window's buttons.
    m_tableView->setTabKeyNavigation(false);
    m_tableView->setModel(m_model);
    m_tableView->setMinimumHeight(300);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->setWordWrap(false);
    m_tableView->setShowGrid(false);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    m_tableView->horizontalHeader()->resizeSection(PLMBatchRenameTableModel::Before, 320);
    m_tableView->horizontalHeader()->resizeSection(PLMBatchRenameTableModel::After, 320);
    m_tableView->horizontalHeader()->resizeSection(PLMBatchRenameTableModel::Status, 130);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    stack->addWidget(m_tableView, 1);

    QHBoxLayout *bottom = row();
    m_summaryLabel = new QLabel;
    m_summaryLabel->setObjectName(QStringLiteral("batchRenameSummary"));
    m_summaryLabel->setForegroundRole(QPalette::PlaceholderText);
    m_progressIndicator = new QProgressBar;
    // Equal limits of 0 turn the bar into a busy indicator without a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(16, 16);
    m_progressIndicator->hide();
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_applyButton = new QPushButton(QStringLiteral("Rename"));
    m_applyButton->setToolTip(QStringLiteral("Rename all previewed items. Pelmar stages names first so swaps and "
                                             "case-only changes remain reliable."));
    // Stays off until showPlan has a plan that can be applied.
    m_applyButton->setEnabled(false);
    bottom->addWidget(m_summaryLabel);
    bottom->addStretch(1);
    bottom->addWidget(m_progressIndicator);
    bottom->addWidget(cancelButton);
    bottom->addWidget(m_applyButton);

    // Connected after the initial values are set, so that filling the fields does not request
    // plans. textChanged also fires for text set by code, which is how the steppers and
    // insertToken reach the preview.
    for (QLineEdit *field : {m_patternField, m_findField, m_replaceField, m_startField, m_paddingField}) {
        connect(field, &QLineEdit::textChanged, this, &PLMBatchRenameWindowController::updatePreview);
    }
    for (QCheckBox *box : {m_regexButton, m_caseSensitiveButton, m_preserveExtensionButton}) {
        connect(box, &QCheckBox::toggled, this, &PLMBatchRenameWindowController::updatePreview);
    }
    connect(m_casePopup, &QComboBox::currentIndexChanged, this, &PLMBatchRenameWindowController::updatePreview);
    // Writing the field recomputes the preview through its change.
    connect(m_startStepper, &PLMFileToolStepper::valueChanged, m_startField,
            [this](int value) { m_startField->setText(QString::number(value)); });
    // The stepper counts from its own value: with 2 in the stepper and 7 typed in the field, the
    // up arrow writes 3. If the field already shows the number, its text does not change and no
    // plan is requested.
    connect(m_paddingStepper, &PLMFileToolStepper::valueChanged, m_paddingField,
            [this](int value) { m_paddingField->setText(QString::number(value)); });
    connect(cancelButton, &QPushButton::clicked, this, &PLMBatchRenameWindowController::cancel);
    connect(m_applyButton, &QPushButton::clicked, this, &PLMBatchRenameWindowController::applyRename);
    PLMFileToolInstallButtonKeys(window(), m_applyButton, cancelButton);

    m_patternField->setFocus();
}

// Planning again also refreshes the summary's colour, which showPlan takes from the window's
// palette at that time.
void PLMBatchRenameWindowController::applyTheme()
{
    PLMFileToolWindowController::applyTheme();
    PLMApplySystemTableAppearance(m_tableView);
    m_tableView->setAlternatingRowColors(true);
    updatePreview();
}

// Copies the state of the widgets into plain values, so the worker can plan without touching the
// interface.
PLMBatchRenameOptions PLMBatchRenameWindowController::currentOptions() const
{
    PLMBatchRenameOptions options = PLMBatchRenameOptions::defaultOptions();
    options.pattern = m_patternField->text();
    options.findText = m_findField->text();
    options.replacementText = m_replaceField->text();
    options.regularExpression = m_regexButton->isChecked();
    options.caseSensitive = m_caseSensitiveButton->isChecked();
    options.preserveExtension = m_preserveExtensionButton->isChecked();
    // Not limited to the stepper's range: a typed "-5" is passed on as -5, and an empty field as
    // 0.
    options.sequenceStart = PLMFileToolLeadingInteger(m_startField->text());
    // An empty field reads as 0 and becomes 1, "3" stays 3, and "20" becomes 12.
    options.sequencePadding = std::clamp<qint64>(PLMFileToolLeadingInteger(m_paddingField->text()), 1, 12);
    // A combo box without a selection reports -1, which is treated as the first entry, Keep.
    options.caseTransform = std::max(0, m_casePopup->currentIndex());
    return options;
}

QString PLMBatchRenameWindowController::summaryText() const
{
    return m_summaryLabel->text();
}

// Requests made during a running plan merge into one: three keystrokes set the same flag, and the
// single plan that follows reads the fields as they are by then.
void PLMBatchRenameWindowController::updatePreview()
{
    // The plan under way, if any, is stale: the newest request runs next.
    m_planWaiting = true;
    // Called after the flag is set, so Rename is disabled at once and cannot apply a preview that
    // no longer matches the fields.
    updateApplyButton();
    if (!m_planRunning) {
        startPlan();
    }
}

// Call only when no plan is running; updatePreview checks this, and the completion below clears
// the flag first.
void PLMBatchRenameWindowController::startPlan()
{
    m_planRunning = true;
    m_planWaiting = false;
    // The work captures copies and not the window, since it runs on a worker. Only the second
    // function, which takes the result, uses the window's members.
    query(
        [urls = m_urls, options = currentOptions()] {
            QList<PLMBatchRenameItem> plan = PLMBatchRenameEngine::planForURLs(urls, options);
            const PLMBatchRenameSummary summary = PLMSummarizeBatchRenamePlan(plan);
            return std::make_pair(std::move(plan), summary);
        },
        [this](std::pair<QList<PLMBatchRenameItem>, PLMBatchRenameSummary> planned) {
            // Cleared before either branch: showPlan enables Rename only when no plan is pending.
            m_planRunning = false;
            // The options changed while this plan was being made, so its result is dropped and a
            // new one starts from the current fields.
            if (m_planWaiting) {
                startPlan();
                return;
            }
            showPlan(std::move(planned.first), planned.second);
        });
}

// The summary and the model's plan must change together: applyRename checks the first and then
// applies the second.
void PLMBatchRenameWindowController::showPlan(QList<PLMBatchRenameItem> plan, const PLMBatchRenameSummary &summary)
{
    m_summary = summary;
    m_model->setPlan(std::move(plan));
    m_summaryLabel->setText(summary.text());
    QPalette palette = m_summaryLabel->palette();
    palette.setColor(QPalette::WindowText,
                     summary.conflicts > 0 ? PLMFileToolRedColor() : window()->palette().color(QPalette::WindowText));
    m_summaryLabel->setPalette(palette);
    // The label was built with the placeholder role, so the colour set above shows only after
    // switching to this one.
    m_summaryLabel->setForegroundRole(QPalette::WindowText);
    updateApplyButton();
    // Emitted last, so that a listener finds the table, the label and the button already up to
    // date.
    Q_EMIT previewUpdated();
}

// Nothing calls this automatically, so it has to follow a change of the plan flags, m_renaming or
// m_summary. A plan without conflicts that changes 0 of 5 items still leaves the button off.
void PLMBatchRenameWindowController::updateApplyButton()
{
    m_applyButton->setEnabled(!isPlanPending() && !m_renaming && m_summary.canApply());
}

// Replaces the selection if there is one: with "{name}" and the cursor at its end, inserting "{n}"
// gives "{name}{n}". The change of text then requests a new plan.
void PLMBatchRenameWindowController::insertToken(const QString &token)
{
    // A line edit keeps its cursor and selection without the focus; before
    // any edit the cursor stands at the end.
    m_patternField->insert(token);
    m_patternField->setFocus();
}

void PLMBatchRenameWindowController::applyRename()
{
    // Repeats the button's conditions, because this method is public and can be called without the
    // button.
    if (isPlanPending() || m_renaming || !m_summary.canApply()) {
        return;
    }
    m_renaming = true;
    updateApplyButton();
    m_progressIndicator->show();
    auto *job = new PLMBatchRenameJob(m_model->plan());
    // The completion does not depend on the window: a rename that ends
    // after the window closed is still recorded and shown in the panes.
    connect(job, &PLMJob::finished, job, [job, completion = completionHandler()](const PLMOptionalError &error) {
        // The handler was fetched when the connection was made, so one set later does not apply to
        // this rename. A failure, or an empty handler, calls nothing.
        if (!error && completion) {
            completion(job->renamedURLs());
        }
    });
    // Bound to the controller, so Qt drops this connection if the controller is destroyed before
    // the job ends.
    connect(job, &PLMJob::finished, this, [this](const PLMOptionalError &error) { renameFinished(error); });
    // Started only after both connections exist, so that the end of the job cannot be missed.
    runJob(job);
}

void PLMBatchRenameWindowController::renameFinished(const PLMOptionalError &error)
{
    // Cleared before the error path plans again; otherwise Rename would stay disabled after a
    // failure.
    m_renaming = false;
    m_progressIndicator->hide();
    if (!error) {
        window()->close();
        return;
    }
    QMessageBox *alert = PLMAlert(error->localizedDescription(), QString(), window());
    PLMBeginAlertSheet(alert, window(), {});
    // Leaves Rename disabled until a fresh plan is shown. Nothing else on this path updates the
    // button.
    updatePreview();
    Q_EMIT renameFailed();
}

// Closes the window only; a rename already under way is not stopped here.
void PLMBatchRenameWindowController::cancel()
{
    window()->close();
}
