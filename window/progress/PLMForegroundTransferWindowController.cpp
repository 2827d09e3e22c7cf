// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/progress/PLMForegroundTransferWindowController.h"

#include "jobs/transfers/PLMTransferTiming.h"
#include "window/status/PLMProgressBarValue.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Builds and drives a progress window for long operations, fed from outside through
// updateProgress. The shorter updateProgress overloads end in the longest one, which stores the
// latest figures, writes the labels and bar, and calls refreshTiming; a timer calls refreshTiming
// again from the stored figures between updates. Both buttons run their handler and then close the
// window. An event filter on the window catches every close and show, whoever caused it, so the
// timer and windowDidClose follow the window itself and not the buttons.
constexpr QSize kContentSize(540, 270);
constexpr int kBarSteps = 1000;
constexpr int kMinimumBarWidth = 410;
constexpr int kPercentWidth = 44;
constexpr std::chrono::seconds kRefreshInterval{1};

// Starts from the platform's general font, so only size and weight differ from the rest of the
// interface.
QFont systemFont(int pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

// The system font's digits share one width, so figures do not jitter; a
// fixed-pitch font would cut the timing line in a window this wide.
QFont digitFont(int pointSize, QFont::Weight weight)
{
    return systemFont(pointSize, weight);
}

// The label has no parent yet; the layout it is added to gives it one. It starts hidden and takes
// no room until it is shown.
QLabel *secondaryLabel(QFont font)
{
    auto *label = new QLabel;
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    // With its width ignored, a long file name is cut at the edge instead of forcing the window
    // wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->hide();
    return label;
}

} // namespace

PLMForegroundTransferWindowController::PLMForegroundTransferWindowController(const QString &title,
                                                                             const QString &detail, QObject *parent)
    : PLMWindowController(new QWidget(nullptr, Qt::Window), parent)
{
    // m_startedAt stays as set here and serves as the fallback; m_lastStartedAt is replaced at
    // each updateProgress.
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_lastStartedAt = m_startedAt;
    // Must come before the timer starts, because refreshTiming writes to a label made here.
    build(title, detail);
    window()->installEventFilter(this);

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refreshTiming(); });
    m_refreshTimer->start();
}

PLMForegroundTransferWindowController::~PLMForegroundTransferWindowController()
{
    m_refreshTimer->stop();
}

void PLMForegroundTransferWindowController::build(const QString &title, const QString &detail)
{
    QWidget *content = window();
    content->setWindowTitle(title.isEmpty() ? QStringLiteral("File Operation") : title);
    content->resize(kContentSize);

    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(10);
    stack->setContentsMargins(22, 20, 22, 16);

    m_detailLabel = new QLabel(detail.isEmpty() ? QStringLiteral("Preparing...") : detail);
    m_detailLabel->setFont(systemFont(13, QFont::DemiBold));
    m_detailLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(m_detailLabel);

    m_currentItemLabel = secondaryLabel(systemFont(11, QFont::Normal));
    stack->addWidget(m_currentItemLabel);
    m_itemProgressLabel = secondaryLabel(digitFont(11, QFont::Normal));
    stack->addWidget(m_itemProgressLabel);

    auto *barRow = new QHBoxLayout;
    barRow->setSpacing(8);
    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, kBarSteps);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMinimumWidth(kMinimumBarWidth);
    // The margins leave 540 - 22 - 22 = 496 pixels. The minimum bar, the gap and the percentage
    // need 410 + 8 + 44 = 462, so the row fits and the bar stretches to 444.
    barRow->addWidget(m_progressIndicator, 1);
    m_percentLabel = new QLabel(PLMProgressPercentText(0));
    m_percentLabel->setFont(digitFont(11, QFont::DemiBold));
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the bar's length steady as the percentage gains digits.
    m_percentLabel->setFixedWidth(kPercentWidth);
    barRow->addWidget(m_percentLabel);
    stack->addLayout(barRow);

    m_timeLabel = secondaryLabel(digitFont(11, QFont::Normal));
    m_timeLabel->setText(QStringLiteral("Elapsed 00:00:00  ·  ETA --"));
    m_timeLabel->show();
    stack->addWidget(m_timeLabel);
    stack->addSpacing(18);

    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_backgroundButton = new QPushButton(QStringLiteral("Run in Background"));
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_backgroundButton);
    stack->addLayout(buttons);
    // Takes the spare height, so the rows stay together at the top when the window is made taller.
    stack->addStretch(1);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelTransfer(); });
    connect(m_backgroundButton, &QPushButton::clicked, this, [this] { runInBackground(); });
}

void PLMForegroundTransferWindowController::setLine(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setToolTip(text);
    label->setVisible(!text.isEmpty());
}

// Also resets what an earlier, fuller update stored: both item lines hide, the byte counts return
// to zero and the window's own start time applies again.
void PLMForegroundTransferWindowController::updateProgress(double fraction, const QString &detail)
{
    updateProgress(fraction, detail, QString(), QString(), 0, 0, std::nullopt);
}

void PLMForegroundTransferWindowController::updateProgress(double fraction, const QString &detail,
                                                           const QString &currentItem, quint64 completedBytes,
                                                           quint64 totalBytes,
                                                           const std::optional<QDateTime> &startedAt)
{
    updateProgress(fraction, detail, currentItem, QString(), completedBytes, totalBytes, startedAt);
}

void PLMForegroundTransferWindowController::updateProgress(double fraction, const QString &detail,
                                                           const QString &currentItem, const QString &itemProgress,
                                                           quint64 completedBytes, quint64 totalBytes,
                                                           const std::optional<QDateTime> &startedAt)
{
    // NaN is replaced first because clamp would let it through to the rounding below. Otherwise
    // 1.7 becomes 1.0 and -0.2 becomes 0.0.
    m_lastProgress = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    m_lastCompletedBytes = completedBytes;
    m_lastTotalBytes = totalBytes;
    m_lastStartedAt = (startedAt && startedAt->isValid()) ? *startedAt : m_startedAt;

    // A bar fraction of 0.3456 gives 345.6, rounded to step 346; barFraction then reads back
    // 0.346.
    PLMSetProgressBarValue(m_progressIndicator, 0, kBarSteps,
                           int(std::lround(PLMProgressBarFraction(m_lastProgress) * kBarSteps)));
    m_percentLabel->setText(PLMProgressPercentText(m_lastProgress));
    if (!detail.isEmpty()) {
        m_detailLabel->setText(detail);
        // The label may be cut at the window's edge, so the tooltip carries the whole text.
        m_detailLabel->setToolTip(detail);
    }
    setLine(m_currentItemLabel, currentItem);
    setLine(m_itemProgressLabel, itemProgress);
    refreshTiming();
}

void PLMForegroundTransferWindowController::refreshTiming()
{
    m_timeLabel->setText(PLMTransferTimingText(m_lastProgress, m_lastCompletedBytes, m_lastTotalBytes,
                                               m_lastStartedAt.isValid() ? m_lastStartedAt : m_startedAt,
                                               PLMTimingElapsed::Include));
}

void PLMForegroundTransferWindowController::runInBackground()
{
    if (sendToBackgroundHandler) {
        sendToBackgroundHandler();
    }
    close();
}

void PLMForegroundTransferWindowController::cancelTransfer()
{
    // Disabled before the handler runs, so a second click cannot cancel twice or send to the
    // background a transfer that is being cancelled.
    m_cancelButton->setEnabled(false);
    m_backgroundButton->setEnabled(false);
    if (cancelHandler) {
        cancelHandler();
    }
    close();
}

void PLMForegroundTransferWindowController::close()
{
    window()->close();
}

bool PLMForegroundTransferWindowController::isOpen() const
{
    // A minimized window still counts as open, since Qt reports it as visible.
    return window()->isVisible();
}

bool PLMForegroundTransferWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Close) {
        m_refreshTimer->stop();
        // The filter runs before the widget handles the event, while isOpen is still true. Queuing
        // the signal lets receivers find the window closed, which the release of unused windows
        // depends on.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT windowDidClose(); }, Qt::QueuedConnection);
    } else if (watched == window() && event->type() == QEvent::Show && !m_refreshTimer->isActive()) {
        // Resumes the timing after a close. The check above leaves a running timer alone, since
        // starting it again would restart its interval.
        m_refreshTimer->start();
    }
    return PLMWindowController::eventFilter(watched, event);
}

QString PLMForegroundTransferWindowController::title() const
{
    return window()->windowTitle();
}

QString PLMForegroundTransferWindowController::detailText() const
{
    return m_detailLabel->text();
}

QString PLMForegroundTransferWindowController::currentItemText() const
{
    // Asks whether the line would show if the window did. Plain isVisible would be false for every
    // line while the window is closed or not yet shown.
    return m_currentItemLabel->isVisibleTo(window()) ? m_currentItemLabel->text() : QString();
}

QString PLMForegroundTransferWindowController::itemProgressText() const
{
    return m_itemProgressLabel->isVisibleTo(window()) ? m_itemProgressLabel->text() : QString();
}

QString PLMForegroundTransferWindowController::percentText() const
{
    return m_percentLabel->text();
}

QString PLMForegroundTransferWindowController::timingText() const
{
    return m_timeLabel->text();
}

double PLMForegroundTransferWindowController::barFraction() const
{
    return double(m_progressIndicator->value()) / kBarSteps;
}
