// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/filetools/PLMFileToolWindowController.h"
#include "jobs/filetools/PLMFileJoinEngine.h"

#include <QAbstractTableModel>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

// The output file of a join: `text` as a name in `folder`; nothing for an
// empty name, ".", ".." or a text holding a folder separator.
std::optional<QUrl> PLMJoinOutputURL(const QUrl &folder, const QString &text);

// The parts of a detected family: number, file name, size.
class PLMFileJoinPartModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Number, Name, Size, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setPlan(const std::optional<PLMFileJoinPlan> &plan);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::optional<PLMFileJoinPlan> m_plan;
};

// The "Join Split Files" window: finds the family of the selected part on a
// worker, lists it, proposes an output name checked against the output
// folder on a worker at every edit, and joins on a worker with progress and
// Cancel; the joined file goes to the completion handler before the window
// closes.
class PLMFileJoinWindowController : public PLMFileToolWindowController
{
    Q_OBJECT

public:
    PLMFileJoinWindowController(const QList<QUrl> &selected, const QUrl &targetFolder, QObject *parent = nullptr);

    const QUrl &targetDirectoryURL() const { return m_target; }
    const std::optional<PLMFileJoinPlan> &plan() const { return m_plan; }
    bool isJoining() const { return m_joining; }
    std::optional<QUrl> outputURL() const;

    void setTargetDirectoryURL(const QUrl &folder);
    void validateOutput();
    void join();
    void cancelOrClose();

    void applyTheme() override;

    // Tests read and drive the widgets.
    QLabel *summaryLabel() const { return m_summaryLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLineEdit *outputNameField() const { return m_outputField; }
    QTableView *tableView() const { return m_tableView; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QPushButton *joinButton() const { return m_joinButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *chooseTargetButton() const { return m_chooseButton; }
    // Whether the output name's existence check has answered for the
    // current name and folder.
    bool isOutputChecked() const { return m_outputChecked; }

Q_SIGNALS:
    void joinFailed();

private:
    void buildInterface();
    void detectParts();
    void chooseTarget();
    void applyValidation();
    void showPlanMessage();

    const QList<QUrl> m_selected;
    QUrl m_target;
    std::optional<PLMFileJoinPlan> m_plan;
    bool m_joining = false;
    // The existence check: its own counter, since an edit must not cancel
    // the detection or a join.
    quint64 m_checkGeneration = 0;
    bool m_outputChecked = false;
    bool m_outputExists = false;

    PLMFileJoinPartModel *m_model = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QLabel *m_targetLabel = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QLineEdit *m_outputField = nullptr;
    QTableView *m_tableView = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_joinButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
