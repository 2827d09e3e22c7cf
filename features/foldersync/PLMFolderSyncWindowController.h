// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/foldersync/PLMFolderSyncEngine.h"
#include "jobs/foldersync/PLMFolderSyncJob.h"
#include "jobs/foldersync/PLMFolderSyncRun.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
struct PLMSyncPreset;

// The review table's rows: the visible entries of a result, with their
// texts, colours and row tints as roles. No sorting: rows keep the entries'
// order. Main thread.
class PLMFolderSyncTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Action, Status, Left, Right, Size, Modified, Path, ColumnCount };

    explicit PLMFolderSyncTableModel(QObject *parent = nullptr);

    void setRows(const PLMFolderSyncResult *result, std::vector<qsizetype> rows);
    // The rows' texts and colours changed (actions), not their number.
    void refreshAll();
    const PLMFolderSyncEntry *entryAtRow(int row) const;
    qsizetype entryIndexAtRow(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString textForColumn(const PLMFolderSyncEntry &entry, int column);

private:
    const PLMFolderSyncResult *m_result = nullptr;
    std::vector<qsizetype> m_rows;
};

// The "Compare & Sync folders" window: compares two local folders on the
// global queue, shows every item with its difference and planned action,
// lets the user change options, mode, filters, presets and single actions,
// and runs the reviewed plan through the transfer engine.
//
// Compares carry a generation: only the newest one's outcome counts, and an
// older one stops between items. Everything else runs on the main thread.
class PLMFolderSyncWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    PLMFolderSyncWindowController(const QUrl &leftURL, const QUrl &rightURL, QObject *parent = nullptr);
    ~PLMFolderSyncWindowController() override;

    // Set by the opener: shows and starts a sync's job (the window's job
    // tracker, which tells every pane of both folders when it ends); none:
    // the job starts unshown.
    std::function<void(PLMJob *job, const QString &title)> startJobHandler;

    void compare();
    void startSync();
    void setSelectedRowsAction(PLMFolderSyncAction action);
    void applyPreset(const PLMSyncPreset &preset);
    void saveCurrentPreset();
    void showError(const PLMErrorValue &error);

    // For tests and the benchmark.
    const std::optional<PLMFolderSyncResult> &result() const { return m_result; }
    PLMFolderSyncMode mode() const { return m_mode; }
    const PLMFolderCompareOptions &options() const { return m_options; }
    bool isComparing() const { return m_comparing; }
    bool isSyncing() const { return m_run != nullptr; }
    QString statusText() const;
    QString summaryText() const;
    QTableView *tableView() const { return m_tableView; }
    PLMFolderSyncTableModel *model() const { return m_model; }
    QLineEdit *includeField() const { return m_includeField; }
    QLineEdit *excludeField() const { return m_excludeField; }
    QCheckBox *deleteExtrasCheckbox() const { return m_deleteExtrasCheckbox; }
    QCheckBox *changesOnlyCheckbox() const { return m_changesOnlyCheckbox; }
    QPushButton *syncButton() const { return m_syncButton; }
    QPushButton *modeButton(PLMFolderSyncMode mode) const;
    QComboBox *presetPopup() const { return m_presetPopup; }

Q_SIGNALS:
    // After a compare's outcome was shown (success or failure).
    void compareFinished();
    // After a sync run ended and its outcome was shown.
    void syncFinished();

private:
    void buildInterface();
    QWidget *folderSelector(const QString &title, QLineEdit *&pathField, const QString &toolTip, bool left);
    void applyTheme();
    void refreshPathFields();
    void chooseFolder(bool left);
    void optionsChanged();
    void patternsEdited();
    void modeChanged();
    void presetChosen();
    void reloadPresetPopup(const QString &selectIdentifier);
    void refreshVisibleEntries();
    // The rows, and a summary made by the compare's worker when it has one.
    void showVisibleEntries(const std::optional<std::pair<QString, bool>> &summary);
    void showSummary(const std::optional<std::pair<QString, bool>> &summary);
    void discardResult();
    void updateSummary();
    void setStatus(const QString &text);
    void setComparing(bool comparing);
    void enqueue(std::vector<PLMFolderSyncWork> work);
    bool allowDeletes() const;
    static QStringList patternsFromField(const QLineEdit *field);

    QUrl m_leftURL;
    QUrl m_rightURL;
    PLMFolderCompareOptions m_options;
    std::optional<PLMFolderSyncResult> m_result;
    PLMFolderSyncMode m_mode = PLMFolderSyncModeTwoWay;
    quint64 m_filterChangeGeneration = 0;
    std::shared_ptr<std::atomic<quint64>> m_compareGeneration = std::make_shared<std::atomic<quint64>>(0);
    bool m_comparing = false;
    QPointer<PLMFolderSyncJob> m_run;
    QString m_syncOutcomeText; // kept in the status line through the compare that follows a sync

    QLineEdit *m_leftPathField = nullptr;
    QLineEdit *m_rightPathField = nullptr;
    QCheckBox *m_subfoldersCheckbox = nullptr;
    QCheckBox *m_hiddenCheckbox = nullptr;
    QCheckBox *m_sizeCheckbox = nullptr;
    QCheckBox *m_dateCheckbox = nullptr;
    QCheckBox *m_contentCheckbox = nullptr;
    QCheckBox *m_changesOnlyCheckbox = nullptr;
    QCheckBox *m_deleteExtrasCheckbox = nullptr;
    QComboBox *m_presetPopup = nullptr;
    QLineEdit *m_includeField = nullptr;
    QLineEdit *m_excludeField = nullptr;
    QButtonGroup *m_modeGroup = nullptr;
    QPushButton *m_compareButton = nullptr;
    QPushButton *m_syncButton = nullptr;
    QPushButton *m_deleteLeftButton = nullptr;
    QPushButton *m_deleteRightButton = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QTableView *m_tableView = nullptr;
    PLMFolderSyncTableModel *m_model = nullptr;
    std::unique_ptr<PLMDebouncer> m_patternDelay;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};

// The delay between the last keystroke in a pattern field and its compare.
inline constexpr std::chrono::milliseconds kPLMFolderSyncPatternDelay{350};
