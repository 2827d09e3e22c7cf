// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QTimer;

// A small window that follows one long operation (or a group of them): the
// detail, the current item, an item count, a bar with its percentage, and a
// timing line (elapsed, sizes, estimate, rate) refreshed once a second, with
// "Cancel" and "Run in Background".
//
// The window shows only what it is given; the main window's status tasks
// feed it. A running operation never shows a full bar or 100 %. The
// controller does not reopen a closed window; showWindow() shows it again.
// Closing stops the timer. Main thread only.
class PLMForegroundTransferWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    // Not shown yet. An empty title gives "File Operation", an empty detail
    // "Preparing...".
    PLMForegroundTransferWindowController(const QString &title, const QString &detail, QObject *parent = nullptr);
    ~PLMForegroundTransferWindowController() override;

    // Fraction clamped to [0, 1]; an empty detail keeps the shown one; an
    // empty current item or item count hides its line; no start date uses
    // the window's own.
    void updateProgress(double fraction, const QString &detail);
    void updateProgress(double fraction, const QString &detail, const QString &currentItem, quint64 completedBytes,
                        quint64 totalBytes, const std::optional<QDateTime> &startedAt);
    void updateProgress(double fraction, const QString &detail, const QString &currentItem, const QString &itemProgress,
                        quint64 completedBytes, quint64 totalBytes, const std::optional<QDateTime> &startedAt);
    // Rewrites the timing line from the last values.
    void refreshTiming();

    // The buttons' actions: the handler (when set), then the window closes.
    // Cancel disables both buttons before its handler runs.
    void runInBackground();
    void cancelTransfer();
    void close();
    bool isOpen() const;

    // Called by the buttons; may be empty.
    std::function<void()> sendToBackgroundHandler;
    std::function<void()> cancelHandler;

    // Kept for the caller's item text; the window does not read them.
    quint64 completedItemCount() const { return m_completedItemCount; }
    void setCompletedItemCount(quint64 count) { m_completedItemCount = count; }
    quint64 totalItemCount() const { return m_totalItemCount; }
    void setTotalItemCount(quint64 count) { m_totalItemCount = count; }

    // What the window shows (tests and the status tasks read them).
    QString title() const;
    QString detailText() const;
    QString currentItemText() const; // empty while hidden
    QString itemProgressText() const;
    QString percentText() const;
    QString timingText() const;
    double barFraction() const;
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *backgroundButton() const { return m_backgroundButton; }

Q_SIGNALS:
    // The window closed, by its buttons, the caller or the user.
    void windowDidClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build(const QString &title, const QString &detail);
    static void setLine(QLabel *label, const QString &text);

    QPointer<QLabel> m_detailLabel;
    QPointer<QLabel> m_currentItemLabel;
    QPointer<QLabel> m_itemProgressLabel;
    QPointer<QLabel> m_percentLabel;
    QPointer<QLabel> m_timeLabel;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_backgroundButton;
    QTimer *m_refreshTimer = nullptr;

    QDateTime m_startedAt;
    double m_lastProgress = 0;
    quint64 m_lastCompletedBytes = 0;
    quint64 m_lastTotalBytes = 0;
    QDateTime m_lastStartedAt;
    quint64 m_completedItemCount = 0;
    quint64 m_totalItemCount = 0;
};
