// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/filetools/PLMFileToolWindowController.h"
#include "jobs/rename/PLMBatchRenameEngine.h"

#include <QAbstractTableModel>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

// Up and down buttons beside a number field. The buttons step their own
// value within the range and write it into the field; typing into the field
// does not move it, so a typed value stays as it was typed.
class PLMFileToolStepper : public QWidget
{
    Q_OBJECT

public:
    PLMFileToolStepper(int minimum, int maximum, int value, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void stepBy(int steps);
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

Q_SIGNALS:
    void valueChanged(int value);

private:
    const int m_minimum;
    const int m_maximum;
    int m_value;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

// The leading integer of `text` (blanks before it and a sign allowed), 0
// when there is none. Pure.
qint64 PLMFileToolLeadingInteger(const QString &text);

// The preview of the "Batch Rename" window: current name, new name, status
// (red for an item that may not be applied).
class PLMBatchRenameTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Before, After, Status, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    const QList<PLMBatchRenameItem> &plan() const { return m_plan; }
    void setPlan(QList<PLMBatchRenameItem> plan);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<PLMBatchRenameItem> m_plan;
};

// What the summary of a plan says, and whether Rename may apply it.
struct PLMBatchRenameSummary {
    qsizetype conflicts = 0;
    qsizetype changed = 0;
    qsizetype total = 0;

    bool canApply() const { return conflicts == 0 && changed > 0; }
    // "N conflict(s) - fix before renaming" or "C of N item(s) will change".
    QString text() const;
};
// Counts the invalid items and the valid ones whose path changes. Pure.
PLMBatchRenameSummary PLMSummarizeBatchRenamePlan(const QList<PLMBatchRenameItem> &plan);

// The "Batch Rename" window: names composed from a pattern with tokens, find
// and replace, a case transform, the extension rule and a sequence number,
// with a live preview planned on a worker (one plan at a time, the newest
// request next; a stale plan is never shown as current). Rename applies the
// plan shown on a worker; success hands one URL per item to the completion
// handler, once, and closes; failure shows the engine's error in a sheet and
// plans afresh.
class PLMBatchRenameWindowController : public PLMFileToolWindowController
{
    Q_OBJECT

public:
    explicit PLMBatchRenameWindowController(const QList<QUrl> &urls, QObject *parent = nullptr);

    const QList<QUrl> &urls() const { return m_urls; }
    const QList<PLMBatchRenameItem> &plan() const { return m_model->plan(); }
    PLMBatchRenameOptions currentOptions() const;
    // A plan is being made or waits to be made.
    bool isPlanPending() const { return m_planRunning || m_planWaiting; }
    bool isRenaming() const { return m_renaming; }
    QString summaryText() const;

    void updatePreview();
    void insertToken(const QString &token);
    void applyRename();
    void cancel();

    void applyTheme() override;

    // Tests read and drive the widgets.
    QLineEdit *patternField() const { return m_patternField; }
    QLineEdit *findField() const { return m_findField; }
    QLineEdit *replaceField() const { return m_replaceField; }
    QLineEdit *startField() const { return m_startField; }
    QLineEdit *paddingField() const { return m_paddingField; }
    QCheckBox *regexButton() const { return m_regexButton; }
    QCheckBox *caseSensitiveButton() const { return m_caseSensitiveButton; }
    QCheckBox *preserveExtensionButton() const { return m_preserveExtensionButton; }
    QComboBox *casePopup() const { return m_casePopup; }
    PLMFileToolStepper *startStepper() const { return m_startStepper; }
    PLMFileToolStepper *paddingStepper() const { return m_paddingStepper; }
    QTableView *tableView() const { return m_tableView; }
    QLabel *summaryLabel() const { return m_summaryLabel; }
    QPushButton *applyButton() const { return m_applyButton; }

Q_SIGNALS:
    // The newest plan is shown.
    void previewUpdated();
    // A rename failed and its error is shown.
    void renameFailed();

private:
    void buildInterface();
    void startPlan();
    void showPlan(QList<PLMBatchRenameItem> plan, const PLMBatchRenameSummary &summary);
    void updateApplyButton();
    void renameFinished(const PLMOptionalError &error);

    const QList<QUrl> m_urls;
    PLMBatchRenameTableModel *m_model = nullptr;
    PLMBatchRenameSummary m_summary;
    bool m_planRunning = false;
    bool m_planWaiting = false;
    bool m_renaming = false;

    QLineEdit *m_patternField = nullptr;
    QLineEdit *m_findField = nullptr;
    QLineEdit *m_replaceField = nullptr;
    QLineEdit *m_startField = nullptr;
    QLineEdit *m_paddingField = nullptr;
    QCheckBox *m_regexButton = nullptr;
    QCheckBox *m_caseSensitiveButton = nullptr;
    QCheckBox *m_preserveExtensionButton = nullptr;
    QComboBox *m_casePopup = nullptr;
    PLMFileToolStepper *m_startStepper = nullptr;
    PLMFileToolStepper *m_paddingStepper = nullptr;
    QTableView *m_tableView = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_applyButton = nullptr;
};
