// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMFileSplitWindowController.h"

#include "core/PLMHumanSize.h"
#include "core/PLMMountDetection.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "jobs/filetools/PLMFileToolJobs.h"
#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Turns the fields of the split window into a part size and a preview, and runs the split itself
// as a job. Two background queries feed it, one for the source's size and one for the target
// folder's naming style, and both answers end in a fresh preview. updatePreview() is the gate: it
// enables the Split button when the preview allows a split and none is running, and split() takes
// that button state as its validation. m_detection numbers the style detections, so an answer
// overtaken by a newer detection, a user's pick or a started split is dropped.
constexpr int kProgressSteps = 1000;

QString localPathText(const QUrl &url)
{
    return url.toLocalFile();
}

// Cuts the name out of the path's bytes and converts only that piece to text. Without a slash
// lastIndexOf gives -1, so mid(0) keeps the whole path.
QString fileNameOf(const QUrl &url)
{
    QByteArray path = PLMCleanLocalPathBytes(url);
    return PLMFileToolNameFromBytes(path.mid(path.lastIndexOf('/') + 1));
}

// A slash would lead the parts into another folder, and "." and ".." name folders themselves, so
// none of these can serve as a base name.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/');
}

} // namespace

quint64 PLMSplitPartSizeFromText(const QString &text, int unit, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    QLocale strict = locale;
    // Without this a German locale would take the point in "1.500" as a group separator and read
    // 1500. Rejected here, the text goes on to the C locale below, which reads 1.5.
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double value = strict.toDouble(trimmed, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        // The C locale needs the same option: under an English locale "1,500" then fails both
        // readings and gives 0 instead of passing as 1500.
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        value = c.toDouble(trimmed, &ok);
    }
    if (!ok || !std::isfinite(value) || value <= 0) {
        return 0;
    }
    // Any unit other than PLMSplitSizeGiB counts as MiB. For example, 1.5 MiB gives 1572864 bytes
    // and 1.5 GiB gives 1610612736.
    const long double factor = unit == PLMSplitSizeGiB ? 1073741824.0L : 1048576.0L;
    // A tiny positive input can round down to 0: 0.0000001 MiB is about 0.1 byte. The result is
    // then the same 0 that marks an invalid size.
    const long double bytes = std::roundl(static_cast<long double>(value) * factor);
    // 2^64 and above does not fit.
    if (!(bytes < 18446744073709551616.0L)) {
        return 0;
    }
    // The range check has to come first, because converting a floating value that quint64 cannot
    // hold is undefined behaviour in C++.
    return static_cast<quint64>(bytes);
}

// The checks run in a fixed order and the first one that fails supplies the message; canSplit
// stays false until all have passed. The zero test must stay ahead of the division.
PLMSplitPreview PLMSplitPreviewFor(quint64 sourceSize, quint64 partSize, const QString &baseName, qint64 format)
{
    PLMSplitPreview preview;
    if (partSize == 0) {
        preview.text = QStringLiteral("Enter a valid filename and part size.");
        return preview;
    }
    // Rounds up without adding to sourceSize, which could overflow. 250 MiB in parts of 100 MiB
    // gives 2 plus 1 for the rest, so 3; 200 MiB gives exactly 2.
    preview.partCount = sourceSize / partSize + (sourceSize % partSize != 0 ? 1 : 0);
    // An empty source gives 0 parts and one no larger than the part size gives 1; neither is worth
    // a split.
    if (preview.partCount < 2) {
        preview.text = QStringLiteral("Choose a smaller part size to create at least two parts.");
        return preview;
    }
    if (!isPlainName(baseName)) {
        preview.text = QStringLiteral("Enter a valid filename and part size.");
        return preview;
    }
    if (preview.partCount > PLMFileJoinEngine::maximumPartCountForSplitFormat(format)) {
        preview.text = QStringLiteral("Too many parts (%1). Choose a larger part size.").arg(preview.partCount);
        return preview;
    }
    // Part indexes start at 0, so with 3 parts the names asked for are those of 0 and 2. The total
    // goes along with each index.
    const QString first = PLMFileJoinEngine::partNameForSourceName(baseName, 0, preview.partCount, format);
    const QString last
        = PLMFileJoinEngine::partNameForSourceName(baseName, preview.partCount - 1, preview.partCount, format);
    // An empty name from the engine means it has none for this input, which rules the split out.
    if (first.isEmpty() || last.isEmpty()) {
        preview.text = QStringLiteral("Enter a valid filename and part size.");
        return preview;
    }
    // The two names go in through one arg() call, which replaces both places in a single pass.
    // Chained calls would also replace a "%3" that happens to be part of the first file name.
    preview.text = QStringLiteral("%1 parts: %2 ... %3").arg(preview.partCount).arg(first, last);
    preview.canSplit = true;
    return preview;
}

// The interface has to be built before the queries start, since their answers write to
// m_sizeLabel, m_formatPopup and the preview.
PLMFileSplitWindowController::PLMFileSplitWindowController(const QUrl &source, const QUrl &targetFolder,
                                                           QObject *parent)
    : PLMFileToolWindowController(QStringLiteral("Split File"), QSize(610, 390), QSize(), parent)
    , m_source(source)
    , m_target(targetFolder)
{
    window()->setObjectName(QStringLiteral("fileSplitWindow"));
    buildInterface();
    applyTheme();
    readSourceSize();
    detectPreferredFormat();
}

// Widgets and inner layouts are created without a parent; adding them to the layout tree under
// window() makes the window their owner.
void PLMFileSplitWindowController::buildInterface()
{
    auto *stack = new QVBoxLayout(window());
    stack->setSpacing(11);
    stack->setContentsMargins(16, 16, 16, 14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(PLMIconForURLWithoutFileAccess(m_source, false, 32));
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *name = new QLabel(PLMFileToolDisplayName(m_source));
    QFont bold = name->font();
    bold.setPointSize(14);
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    titles->addWidget(name);
    m_sizeLabel = new QLabel(PLMHumanSize(0));
    m_sizeLabel->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_sizeLabel);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    auto *targetRow = new QHBoxLayout;
    targetRow->setSpacing(8);
    targetRow->addWidget(new QLabel(QStringLiteral("Target")));
    m_targetLabel = new QLabel(localPathText(m_target));
    m_targetLabel->setForegroundRole(QPalette::PlaceholderText);
    // Ignored drops the label's width hint, so a long path cannot force the window wider.
    m_targetLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    targetRow->addWidget(m_targetLabel, 1);
    m_chooseButton = new QPushButton(QStringLiteral("Choose..."));
    connect(m_chooseButton, &QPushButton::clicked, this, &PLMFileSplitWindowController::chooseTarget);
    targetRow->addWidget(m_chooseButton);
    stack->addLayout(targetRow);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(10);
    m_baseNameField = new QLineEdit(fileNameOf(m_source));
    m_baseNameField->setObjectName(QStringLiteral("splitBaseName"));
    m_sizeField = new QLineEdit(QStringLiteral("100"));
    m_sizeField->setObjectName(QStringLiteral("splitPartSize"));
    m_sizeField->setAlignment(Qt::AlignRight);
    m_sizeField->setFixedWidth(80);
    m_unitPopup = new QComboBox;
    // The row is passed on as the unit, so the order must match PLMSplitSizeUnit.
    m_unitPopup->addItems({QStringLiteral("MiB"), QStringLiteral("GiB")});
    m_formatPopup = new QComboBox;
    // selectedFormat() returns the row as the format, and a detection selects the row int(format).
    // The order here must therefore follow the numeric values of the formats.
    for (qint64 format : {PLMSplitFormatNumeric, PLMSplitFormatNamed, PLMSplitFormatAlphabetic}) {
        m_formatPopup->addItem(PLMFileJoinEngine::titleForSplitFormat(format));
    }
    m_formatPopup->setToolTip(
        QStringLiteral("Numeric .001 parts are the most interoperable default. Pelmar uses a matching style already "
                       "present in the target folder when one is clear."));
    grid->addWidget(new QLabel(QStringLiteral("Base filename")), 0, 0);
    grid->addWidget(m_baseNameField, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Part size")), 1, 0);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_sizeField);
    sizeRow->addWidget(m_unitPopup);
    sizeRow->addStretch(1);
    grid->addLayout(sizeRow, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Naming")), 2, 0);
    grid->addWidget(m_formatPopup, 2, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    m_previewLabel = new QLabel;
    m_previewLabel->setObjectName(QStringLiteral("splitPreview"));
    m_previewLabel->setWordWrap(true);
    QFont mono = PLMFileToolMonospacedFont();
    mono.setPointSize(11);
    m_previewLabel->setFont(mono);
    stack->addWidget(m_previewLabel);

    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, kProgressSteps);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setTextVisible(false);
    stack->addWidget(m_progressIndicator);

    m_statusLabel = new QLabel(
        QStringLiteral("Parts are written in the background and published only after the split completes."));
    m_statusLabel->setObjectName(QStringLiteral("splitStatus"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(m_statusLabel);
    stack->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_splitButton = new QPushButton(QStringLiteral("Split"));
    m_splitButton->setToolTip(
        QStringLiteral("Split the file asynchronously into the target folder without changing the source."));
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_splitButton);
    stack->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &PLMFileSplitWindowController::cancelOrClose);
    connect(m_splitButton, &QPushButton::clicked, this, &PLMFileSplitWindowController::split);
    connect(m_baseNameField, &QLineEdit::textChanged, this, &PLMFileSplitWindowController::updatePreview);
    connect(m_sizeField, &QLineEdit::textChanged, this, &PLMFileSplitWindowController::updatePreview);
    connect(m_unitPopup, &QComboBox::activated, this, &PLMFileSplitWindowController::updatePreview);
    // activated reports only a user's choice, not setCurrentIndex(), so a detection that sets the
    // style is not mistaken for a pick.
    connect(m_formatPopup, &QComboBox::activated, this, [this] {
        // The user's pick wins over a detection still running.
        ++m_detection;
        m_detectingFormat = false;
        updatePreview();
    });
    PLMFileToolInstallButtonKeys(window(), m_splitButton, m_cancelButton);
    // The part size is what a split is usually about.
    m_sizeField->setFocus();
    m_sizeField->selectAll();
    // The source size is still 0 here, so the window starts with Split disabled until
    // readSourceSize() has its answer.
    updatePreview();
}

// Parses the field anew on every call, in the default locale; 0 means that the text gives no
// usable size.
quint64 PLMFileSplitWindowController::partSize() const
{
    return PLMSplitPartSizeFromText(m_sizeField->text(), m_unitPopup->currentIndex());
}

qint64 PLMFileSplitWindowController::selectedFormat() const
{
    return m_formatPopup->currentIndex();
}

void PLMFileSplitWindowController::updatePreview()
{
    const PLMSplitPreview preview
        = PLMSplitPreviewFor(m_sourceSize, partSize(), m_baseNameField->text(), selectedFormat());
    m_previewLabel->setText(preview.text);
    // The second condition keeps the button off when a preview is refreshed during a split, so no
    // second job can start.
    m_splitButton->setEnabled(preview.canSplit && !m_splitting);
}

// The path is copied into the first lambda, so the worker does not touch the controller. Members
// and widgets change only in the second lambda, which receives the answer.
void PLMFileSplitWindowController::readSourceSize()
{
    // Its own query: a style detection or a pick must not drop the size.
    query(
        [path = PLMCleanLocalPathBytes(m_source)] {
            const std::optional<PLMPathStatus> status = PLMStatusOfPath(path, PLMLinks::Follow);
            // A failed status read counts as size 0, which the preview refuses as fewer than two
            // parts.
            return status ? status->size : quint64(0);
        },
        [this](quint64 size) {
            m_sourceSize = size;
            // Set after a failed read too, otherwise isDetecting() would stay true for good.
            m_sizeRead = true;
            m_sizeLabel->setText(PLMHumanSize(size));
            updatePreview();
        });
}

void PLMFileSplitWindowController::detectPreferredFormat()
{
    // The number ties the answer to this request. If the first folder's detection is 1 and a newly
    // chosen folder starts 2, a late answer from 1 no longer matches and is dropped.
    const quint64 detection = ++m_detection;
    m_detectingFormat = true;
    query([folder = m_target] { return PLMFileJoinEngine::recommendedSplitFormatForDirectoryURL(folder); },
          [this, detection](PLMSplitFormat format) {
              // A stale answer must leave m_detectingFormat alone, since the flag may by now
              // belong to a newer detection.
              if (detection != m_detection) {
                  return;
              }
              m_detectingFormat = false;
              // split() makes earlier detections stale, but one started during the split still has
              // the current number. It must not change the shown style while the job runs.
              if (m_splitting) {
                  return;
              }
              m_formatPopup->setCurrentIndex(int(format));
              // setCurrentIndex() does not emit activated, so the preview has to be refreshed by
              // hand.
              updatePreview();
          });
}

// m_target must change before the detection, which copies it for the worker. The new folder's
// style may replace one picked for the former folder.
void PLMFileSplitWindowController::setTargetDirectoryURL(const QUrl &folder)
{
    m_target = folder;
    m_targetLabel->setText(localPathText(folder));
    detectPreferredFormat();
}

void PLMFileSplitWindowController::chooseTarget()
{
    auto *dialog = new QFileDialog(window(), QStringLiteral("Choose Target Folder"), localPathText(m_target));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl> &urls) {
        // open() returns at once, so the window can have been closed before the choice arrives.
        if (urls.size() == 1 && !isClosed()) {
            setTargetDirectoryURL(urls.first());
        }
    });
    dialog->open();
}

// Leaves out the Cancel button, which must work during a split, and the Split button, whose state
// also depends on the preview.
void PLMFileSplitWindowController::setControlsEnabled(bool enabled)
{
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_baseNameField, m_sizeField, m_unitPopup, m_formatPopup, m_chooseButton}) {
        widget->setEnabled(enabled);
    }
}

void PLMFileSplitWindowController::split()
{
    // The method is public, so it can be called without a click; a disabled button means that the
    // preview did not accept the input.
    if (m_splitting || !m_splitButton->isEnabled()) {
        return;
    }
    // Makes a detection still under way stale, so its answer cannot alter the style once the job
    // has its settings.
    ++m_detection;
    m_detectingFormat = false;
    m_splitting = true;
    m_splitButton->setEnabled(false);
    setControlsEnabled(false);
    m_cancelButton->setEnabled(true);
    auto *job = new PLMFileSplitJob({m_source, m_target, m_baseNameField->text(), partSize(), selectedFormat()});
    connect(job, &PLMJob::progressed, this, [this](const PLMJobProgress &progress) {
        // Scales the fraction to the bar's range: 0.4567 becomes 456.7 and shows as step 457.
        m_progressIndicator->setValue(int(std::lround(progress.fraction * kProgressSteps)));
        m_statusLabel->setText(progressText(QStringLiteral("Writing"), progress));
    });
    connect(job, &PLMJob::finished, this, [this, job] {
        // Must be cleared before updatePreview() below, which would otherwise keep Split disabled
        // after a failure.
        m_splitting = false;
        m_cancelButton->setEnabled(true);
        setControlsEnabled(true);
        if (!job->error()) {
            m_progressIndicator->setValue(kProgressSteps);
            showStatus(m_statusLabel, QStringLiteral("Created %1 split parts.").arg(job->parts().size()),
                       PLMFileToolGreenColor());
            // The handler and the list of parts are copied to locals before the window closes, so
            // the call after close() reads neither from the controller nor from the job. The
            // handler runs after close(), not before it.
            const Completion completion = completionHandler();
            const QList<QUrl> parts = job->parts();
            // Nothing of this job reaches the window after its close.
            window()->close();
            if (completion) {
                completion(parts);
            }
            return;
        }
        const PLMErrorValue &error = *job->error();
        // A cancelled split also ends as an error; it is told apart so that its message does not
        // appear in the orange of a failure.
        const bool cancelled = error.is(PLMFileJoinErrorDomain, PLMFileJoinCancelledError);
        const QString message = error.localizedDescription();
        showStatus(m_statusLabel, message.isEmpty() ? QStringLiteral("The file could not be split.") : message,
                   cancelled ? QColor() : PLMFileToolOrangeColor());
        // Enables Split again if the fields still allow it, so the user can retry in the same
        // window.
        updatePreview();
        Q_EMIT splitFailed();
    });
    // Started only after both signals are connected, so that no early progress or finish is
    // missed.
    runJob(job);
}

// During a split this only asks the job to stop. The window stays open until finished arrives: a
// cancellation error leaves it open for another try, while a job that completed all the same
// closes it as a success.
void PLMFileSplitWindowController::cancelOrClose()
{
    if (!m_splitting) {
        window()->close();
        return;
    }
    cancelJob();
    // Blocks a second request for the same job; the finished handler enables the button again.
    m_cancelButton->setEnabled(false);
}
