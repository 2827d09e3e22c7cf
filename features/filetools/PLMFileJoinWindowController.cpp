// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMFileJoinWindowController.h"

#include "core/PLMHumanSize.h"
#include "jobs/filetools/PLMFileToolJobs.h"
#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "ui/PLMFeatureTheme.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Joins the parts of a split file into one output. The constructor builds the widgets, then
// detectParts looks for the sequence, and the plan it finds fills the table, the summary and the
// suggested name. A change of name or target goes through validateOutput, which asks in the
// background whether the output exists and numbers its checks so that a late answer for an older
// name is dropped. applyValidation turns that state into the Join button, and join relies on the
// button before starting its job. While m_joining is set, Cancel stops the job instead of closing
// the window.
constexpr int kProgressSteps = 1000;

// A URL that is not a local file gives an empty text.
QString folderText(const QUrl &url)
{
    return url.toLocalFile();
}

} // namespace

// Builds the output path, or nothing when the text cannot name a file directly inside the folder:
// empty, one of the two dot entries, or with a slash. So "movie.avi" passes, while "../movie.avi"
// and "sub/movie.avi" do not.
std::optional<QUrl> PLMJoinOutputURL(const QUrl &folder, const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..") || text.contains(u'/')) {
        return std::nullopt;
    }
    QByteArray path = PLMCleanLocalPathBytes(folder);
    // The root folder already ends in a slash and must not get a second. "/" with "a.bin" gives
    // "/a.bin", and "/data" gives "/data/a.bin".
    if (!path.endsWith('/')) {
        path += '/';
    }
    return QUrl::fromLocalFile(QString::fromLocal8Bit(path + PLMFileToolNameBytes(text)));
}

// MARK: Part table

void PLMFileJoinPartModel::setPlan(const std::optional<PLMFileJoinPlan> &plan)
{
    // The whole table is reset because a plan replaces all rows at once; an empty plan leaves
    // none.
    beginResetModel();
    m_plan = plan;
    endResetModel();
}

int PLMFileJoinPartModel::rowCount(const QModelIndex &parent) const
{
    // Without a plan the table is empty, which is its state during detection and after a failed
    // one.
    return parent.isValid() || !m_plan ? 0 : int(m_plan->partURLs.size());
}

int PLMFileJoinPartModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PLMFileJoinPartModel::data(const QModelIndex &index, int role) const
{
    if (!m_plan || !index.isValid() || index.row() >= m_plan->partURLs.size()) {
        return {};
    }
    if (role == Qt::FontRole) {
        QFont font = PLMFileToolMonospacedFont();
        // A fixed point size in place of the shared font's own, used for all three columns.
        font.setPointSize(11);
        return font;
    }
    // Numbers line up on their last digit.
    if (role == Qt::TextAlignmentRole) {
        return index.column() == Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                      : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case Number:
        // Parts are counted from 1 for the reader, so row 0 shows as 1. The rows follow the order
        // of the plan's part list.
        return QString::number(index.row() + 1);
    case Name:
        return PLMFileToolDisplayName(m_plan->partURLs.at(index.row()));
    default:
        // value() falls back to a default size if there are fewer sizes than parts, where at()
        // would stop the program in a debug build.
        return PLMHumanSize(m_plan->partSizes.value(index.row()));
    }
}

QVariant PLMFileJoinPartModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    // Headers follow the alignment of their columns, so Part and Size stand above the right edge
    // of their numbers.
    if (role == Qt::TextAlignmentRole) {
        return section == Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                               : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case Number:
        return QStringLiteral("Part");
    case Name:
        return QStringLiteral("File");
    default:
        return QStringLiteral("Size");
    }
}

// MARK: Window

PLMFileJoinWindowController::PLMFileJoinWindowController(const QList<QUrl> &selected, const QUrl &targetFolder,
                                                         QObject *parent)
    : PLMFileToolWindowController(QStringLiteral("Join Split Files"), QSize(720, 490), QSize(620, 410), parent)
    , m_selected(selected)
    , m_target(targetFolder)
    , m_model(new PLMFileJoinPartModel(this))
{
    window()->setObjectName(QStringLiteral("fileJoinWindow"));
    buildInterface();
    applyTheme();
    // Comes last because its answer writes to the summary, table, bar, status line and name field,
    // which must all exist by then.
    detectParts();
}

void PLMFileJoinWindowController::buildInterface()
{
    auto *stack = new QVBoxLayout(window());
    stack->setSpacing(9);
    stack->setContentsMargins(14, 14, 14, 12);

    m_summaryLabel = new QLabel(QStringLiteral("Detecting split-file sequence..."));
    m_summaryLabel->setObjectName(QStringLiteral("joinSummary"));
    QFont bold = m_summaryLabel->font();
    bold.setPointSize(14);
    bold.setWeight(QFont::DemiBold);
    m_summaryLabel->setFont(bold);
    stack->addWidget(m_summaryLabel);

    auto *targetRow = new QHBoxLayout;
    targetRow->setSpacing(8);
    targetRow->addWidget(new QLabel(QStringLiteral("Target")));
    m_targetLabel = new QLabel(folderText(m_target));
    m_targetLabel->setForegroundRole(QPalette::PlaceholderText);
    // With its size hint ignored, a long path is cut off at the label's edge instead of forcing
    // the window wider. The stretch factor gives the label the free width of the row.
    m_targetLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    targetRow->addWidget(m_targetLabel, 1);
    m_chooseButton = new QPushButton(QStringLiteral("Choose..."));
    m_chooseButton->setToolTip(QStringLiteral("Choose another local destination folder."));
    connect(m_chooseButton, &QPushButton::clicked, this, &PLMFileJoinWindowController::chooseTarget);
    targetRow->addWidget(m_chooseButton);
    stack->addLayout(targetRow);

    auto *outputRow = new QHBoxLayout;
    outputRow->setSpacing(8);
    outputRow->addWidget(new QLabel(QStringLiteral("Output")));
    m_outputField = new QLineEdit;
    m_outputField->setObjectName(QStringLiteral("joinOutputName"));
    m_outputField->setPlaceholderText(QStringLiteral("Joined filename"));
    outputRow->addWidget(m_outputField, 1);
    stack->addLayout(outputRow);

    m_tableView = new QTableView;
    m_tableView->setModel(m_model);
    m_tableView->setMinimumHeight(250);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->setWordWrap(false);
    m_tableView->setShowGrid(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    m_tableView->horizontalHeader()->resizeSection(PLMFileJoinPartModel::Number, 54);
    m_tableView->horizontalHeader()->resizeSection(PLMFileJoinPartModel::Name, 470);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    stack->addWidget(m_tableView, 1);

    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, 0); // busy while detecting
    m_progressIndicator->setTextVisible(false);
    stack->addWidget(m_progressIndicator);

    m_statusLabel = new QLabel(QStringLiteral("Scanning the source folder in the background..."));
    m_statusLabel->setObjectName(QStringLiteral("joinStatus"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // Ignored for the same reason as the target label: messages and progress texts of any length
    // must not resize the window.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(m_statusLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_joinButton = new QPushButton(QStringLiteral("Join"));
    // Off until a valid plan and a free output name are both confirmed; applyValidation decides
    // that.
    m_joinButton->setEnabled(false);
    m_joinButton->setToolTip(QStringLiteral("Join the ordered parts in the background using a temporary file, then "
                                            "publish the completed output atomically."));
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_joinButton);
    stack->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &PLMFileJoinWindowController::cancelOrClose);
    connect(m_joinButton, &QPushButton::clicked, this, &PLMFileJoinWindowController::join);
    // textChanged also fires when code sets the text, not just on typing, and detectParts counts
    // on that for the suggested name.
    connect(m_outputField, &QLineEdit::textChanged, this, &PLMFileJoinWindowController::validateOutput);
    PLMFileToolInstallButtonKeys(window(), m_joinButton, m_cancelButton);
    m_outputField->setFocus();
}

void PLMFileJoinWindowController::applyTheme()
{
    PLMFileToolWindowController::applyTheme();
    PLMApplySystemTableAppearance(m_tableView);
    // Repeated after the appearance call, so the stripes do not depend on what that call sets.
    m_tableView->setAlternatingRowColors(true);
    m_tableView->viewport()->update();
}

void PLMFileJoinWindowController::showPlanMessage()
{
    // Without a plan nothing is written, so the message of a failed detection stays in the status
    // line. A plan that is not valid shows its reason in orange.
    if (m_plan) {
        showStatus(m_statusLabel, m_plan->validationMessage, m_plan->isValid() ? QColor() : PLMFileToolOrangeColor());
    }
}

void PLMFileJoinWindowController::detectParts()
{
    // The list is captured by value, so the background work has its own copy and does not reach
    // into the controller.
    query([urls = m_selected] { return PLMFileJoinEngine::planForSelectedURLs(urls); },
          [this](PLMResult<PLMFileJoinPlan> result) {
              // Ends the busy display, which a range of 0 to 0 stands for, whether or not a
              // sequence was found.
              m_progressIndicator->setRange(0, kProgressSteps);
              m_progressIndicator->setValue(0);
              if (result) {
                  m_plan = *result;
                  // The model keeps its own copy of the plan; the controller's is used for
                  // validation and for the job.
                  m_model->setPlan(m_plan);
                  m_summaryLabel->setText(QStringLiteral("Join %1 parts - %2")
                                              .arg(m_plan->partURLs.size())
                                              .arg(PLMHumanSize(m_plan->totalBytes)));
                  showPlanMessage();
                  // Sets the name, which checks it.
                  m_outputField->setText(m_plan->suggestedOutputName);
                  // setText emits nothing when the text is unchanged, for example an empty
                  // suggestion in an empty field, so the check is also made here. When both run,
                  // the second raises the generation and the first answer is dropped.
                  validateOutput();
              } else {
                  // m_plan stays empty in this branch, so applyValidation keeps Join off whatever
                  // name is typed.
                  m_summaryLabel->setText(QStringLiteral("Split-file sequence not recognized"));
                  const QString message = result.error().localizedDescription();
                  showStatus(m_statusLabel,
                             message.isEmpty()
                                 ? QStringLiteral("Select a .001, .partNN, .chunkNN, or aa/ab split sequence.")
                                 : message,
                             PLMFileToolOrangeColor());
              }
          });
}

// Combines the current target and name each time it is called, so there is no stored URL that
// could fall behind the widgets.
std::optional<QUrl> PLMFileJoinWindowController::outputURL() const
{
    return PLMJoinOutputURL(m_target, m_outputField->text());
}

void PLMFileJoinWindowController::validateOutput()
{
    // Join waits for the check; the target may be a slow mount, so lstat
    // runs on a worker.
    const quint64 check = ++m_checkGeneration;
    // The old answer is cleared and applied at once, so Join cannot be pressed for a new name on
    // the strength of the check for the previous one.
    m_outputChecked = false;
    m_outputExists = false;
    applyValidation();
    const std::optional<QUrl> output = outputURL();
    // The generation has already gone up by now. If the field is cleared while check 5 is under
    // way, the counter stands at 6 and answer 5 is ignored, though no new check starts.
    if (!output || !m_plan) {
        return;
    }
    // Symbolic links are not followed, so a link counts as an existing name even when its target
    // is gone. The path is worked out here and copied into the background work.
    query([path = PLMCleanLocalPathBytes(*output)] { return PLMStatusOfPath(path, PLMLinks::DoNotFollow).has_value(); },
          [this, check](bool exists) {
              // Answers may arrive out of order. One for an earlier name or folder must not set
              // the flags for the current one.
              if (check != m_checkGeneration) {
                  return;
              }
              m_outputChecked = true;
              m_outputExists = exists;
              applyValidation();
              // During a join the status line belongs to the progress text, so a late answer
              // updates the flags but writes no message.
              if (!m_joining) {
                  if (exists) {
                      showStatus(m_statusLabel,
                                 QStringLiteral("A file with this output name already exists. Choose another name."),
                                 PLMFileToolOrangeColor());
                  } else {
                      // Puts the plan's message back, which also removes an earlier warning about
                      // an existing name.
                      showPlanMessage();
                  }
              }
          });
}

void PLMFileJoinWindowController::applyValidation()
{
    // Join needs all of these together: no running job, a valid plan, a usable name, and a
    // finished check that found nothing there. An unfinished check counts as a no.
    m_joinButton->setEnabled(!m_joining && m_plan && m_plan->isValid() && outputURL() && m_outputChecked
                             && !m_outputExists);
}

void PLMFileJoinWindowController::setTargetDirectoryURL(const QUrl &folder)
{
    m_target = folder;
    m_targetLabel->setText(folderText(folder));
    // The same name may be free in one folder and taken in another, so a new target needs a new
    // check.
    validateOutput();
}

void PLMFileJoinWindowController::chooseTarget()
{
    auto *dialog = new QFileDialog(window(), QStringLiteral("Choose Target Folder"), folderText(m_target));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is opened without blocking and outlives this method, so it deletes itself when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl> &urls) {
        // The choice comes later, and the window may have been closed in the meantime; a closed
        // window is left untouched.
        if (urls.size() == 1 && !isClosed()) {
            setTargetDirectoryURL(urls.first());
        }
    });
    dialog->open();
}

void PLMFileJoinWindowController::join()
{
    const std::optional<QUrl> output = outputURL();
    // The button's state is tested because it also carries the outcome of the existence check,
    // which the other conditions leave out. A direct call is thus held to the same rule as a
    // click.
    if (m_joining || !m_plan || !m_plan->isValid() || !output || !m_joinButton->isEnabled()) {
        return;
    }
    // Switches cancelOrClose from closing to cancelling, and keeps applyValidation from enabling
    // Join while the job runs.
    m_joining = true;
    m_joinButton->setEnabled(false);
    // Name and target are locked so that the widgets keep showing the output the job is writing.
    m_outputField->setEnabled(false);
    m_chooseButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    // The disabled name field would hand the focus to the table.
    m_cancelButton->setFocus();
    m_progressIndicator->setValue(0);
    // Shows the same text again without asking for a colour, because the progress updates below
    // replace just the text and would otherwise keep an earlier warning's colour.
    showStatus(m_statusLabel, m_statusLabel->text());
    auto *job = new PLMFileJoinJob(*m_plan, *output);
    connect(job, &PLMJob::progressed, this, [this](const PLMJobProgress &progress) {
        // A fraction of 0.25 becomes step 250 of 1000.
        m_progressIndicator->setValue(int(std::lround(progress.fraction * kProgressSteps)));
        m_statusLabel->setText(progressText(QStringLiteral("Joining"), progress));
    });
    // The job is captured as well, since its error and output are read once it has finished.
    connect(job, &PLMJob::finished, this, [this, job] {
        // Cleared first, because closing the window and applyValidation below both depend on the
        // join being over.
        m_joining = false;
        m_outputField->setEnabled(true);
        m_chooseButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
        if (!job->error()) {
            m_progressIndicator->setValue(kProgressSteps);
            showStatus(m_statusLabel, QStringLiteral("Split files joined successfully."), PLMFileToolGreenColor());
            // Handler and output are copied into locals before the window closes, so the call
            // after it needs neither the controller nor the job.
            const Completion completion = completionHandler();
            const QUrl output = job->output();
            // Nothing of this job reaches the window after its close.
            window()->close();
            // The handler is optional. It runs after the close and gets the joined file as a list
            // of one.
            if (completion) {
                completion({output});
            }
            return;
        }
        const PLMErrorValue &error = *job->error();
        // A cancel arrives as an error with its own code. It is told apart so that its message
        // appears in the normal colour, not in the orange of a failure.
        const bool cancelled = error.is(PLMFileJoinErrorDomain, PLMFileJoinCancelledError);
        const QString message = error.localizedDescription();
        showStatus(m_statusLabel, message.isEmpty() ? QStringLiteral("The files could not be joined.") : message,
                   cancelled ? QColor() : PLMFileToolOrangeColor());
        // The failure stays in the status line; only Join is decided again.
        applyValidation();
        // Emitted after a cancel too, as both take this path. The window is still open, and Join
        // can be pressed again if the name still passes.
        Q_EMIT joinFailed();
    });
    // Started after both connections are made, so no progress or finish signal can be missed.
    runJob(job);
}

void PLMFileJoinWindowController::cancelOrClose()
{
    if (!m_joining) {
        window()->close();
        return;
    }
    // The window stays open until the job reports its end; the finished handler then enables
    // Cancel again, and a further press closes the window.
    cancelJob();
    m_cancelButton->setEnabled(false);
}
