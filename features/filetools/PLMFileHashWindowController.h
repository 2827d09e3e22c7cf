// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/filetools/PLMFileToolWindowController.h"
#include "jobs/filetools/PLMFileHashEngine.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The results of the "File Hashes" window: file name and hash (or the error,
// in red) per file.
class PLMFileHashTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name, Hash, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    const QList<PLMFileHashResult> &results() const { return m_results; }
    void setResults(QList<PLMFileHashResult> results);
    void setResult(qsizetype row, PLMFileHashResult result);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A hash cell opens (F2, a double click) as a read-only field, so that
    // the digest can be selected and copied in part; nothing is ever set.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<PLMFileHashResult> m_results;
};

// The results table: its context menu selects the row under the pointer and
// offers "Copy Hash to Clipboard" (Ctrl+C, Shift+Insert), enabled only on a
// completed hash.
class PLMFileHashTableView : public QTableView
{
    Q_OBJECT

public:
    explicit PLMFileHashTableView(QWidget *parent = nullptr);

    std::function<void()> copyHashHandler;
    std::function<bool()> canCopyHashHandler;

    QAction *copyHashAction() const { return m_copyAction; }
    // Enables the copy action by canCopyHashHandler.
    void validateCopyAction();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QAction *m_copyAction = nullptr;
};

// The "File Hashes" window: one digest per local file, one file after the
// other on a worker, with overall progress, Cancel, the results table and a
// summary of whether all files are identical. Calculation starts as the
// window is built.
class PLMFileHashWindowController : public PLMFileToolWindowController
{
    Q_OBJECT

public:
    explicit PLMFileHashWindowController(const QList<QUrl> &urls, QObject *parent = nullptr);

    const QList<QUrl> &urls() const { return m_urls; }
    const QList<PLMFileHashResult> &results() const { return m_model->results(); }
    bool isCalculating() const { return m_calculating; }
    QString statusText() const;

    void calculate();
    void cancelCalculation();
    void copyResults();
    const PLMFileHashResult *selectedResult() const;
    bool canCopySelectedHash() const;
    void copySelectedHashToClipboard();

    void applyTheme() override;

    // Tests read and drive the widgets.
    QComboBox *algorithmPopup() const { return m_algorithmPopup; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    PLMFileHashTableView *tableView() const { return m_tableView; }
    QPushButton *calculateButton() const { return m_calculateButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    // A calculation ended (finished or cancelled) and its summary is shown.
    void calculationFinished();

private:
    void buildInterface();
    // The hash column: a SHA-256 in full.
    int hashColumnWidth() const;
    void setStatus(const QString &text);
    // A calculation with `algorithm` begins: waiting rows.
    void prepareCalculation(qint64 algorithm);
    // The widgets of a running calculation: buttons, bar, status.
    void showCalculating();
    void startCalculation();
    void finishCalculation(const QString &summary, bool cancelled);

    const QList<QUrl> m_urls;
    PLMFileHashTableModel *m_model = nullptr;
    // The algorithm that made the results now shown.
    qint64 m_resultsAlgorithm = PLMFileHashSHA256;
    bool m_calculating = false;

    QComboBox *m_algorithmPopup = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
    PLMFileHashTableView *m_tableView = nullptr;
    QPushButton *m_calculateButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
