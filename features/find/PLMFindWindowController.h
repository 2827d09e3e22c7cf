// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/find/PLMFindSearch.h"
#include "platform/PLMDispatch.h"
#include "ui/PLMWindowController.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class PLMByteStepper;
class PLMFindJob;
class PLMJob;
struct PLMFindInbox;
class PLMFindResultsModel;
class PLMFindTableView;
class PLMFindWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

// The "Find" window: searches names, sizes and contents below a local
// folder, an archive, a connection or a device location, lists hits as they
// come and acts on them. The search runs on the serial queue
// "com.quillbay.pelmar.find" as a job (PLMFindJob) that the opener's job
// tracker shows; the GUI thread only starts and stops it and shows its
// batches. What reaches back into the main window comes as
// handlers from the opener. Main thread only.
//
// Local copies made for View (archive entries, connection files) live in
// "plm-find-<UUID>" folders of the private temporary root and are removed
// with the controller.
class PLMFindWindowController final : public PLMWindowController
{
    Q_OBJECT

public:
    struct Handlers {
        std::function<void(const QUrl &url)> reveal;
        // Shows local files by the user's viewer settings.
        std::function<void(const QList<QUrl> &urls, const QList<QUrl> &siblings)> view;
        // Opens local files by the user's editor settings.
        std::function<void(const QList<QUrl> &urls)> edit;
        // Shows and starts a search's job (the window's job tracker); none:
        // the job starts unshown.
        std::function<void(PLMJob *job, const QString &title)> startJob;
    };

    PLMFindWindowController(const QUrl &baseURL, const QList<QUrl> &selectedURLs, Handlers handlers,
                            QObject *parent = nullptr);
    ~PLMFindWindowController() override;

    // Tests replace the providers, the download and the clock.
    void setSources(PLMFindSources sources);

    void showWindow() override;
    // Stops a running search, then hides the window.
    void close();
    // Escape: stops a running search, else closes.
    void handleEscapeKey();

    void startSearch();
    void stopSearch();

    // Actions on the selected results.
    void openSelectedResult();
    void viewSelectedResult();
    void editSelectedResult();
    void selectAllResults();
    void deselectResults();
    void copyResultsToClipboard();
    void cutResultsToClipboard();
    void duplicateSelectedResults();
    void deleteSelectedResults();
    QMenu *resultsMenu(const QPoint &position);

    // The root the field names, or none (a text that is not a folder is
    // checked by the search, off this thread).
    QUrl rootURLFromField() const;

    bool isSearching() const { return m_searching; }
    QString statusText() const;
    PLMFindResultsModel *resultsModel() const { return m_model; }
    PLMFindTableView *tableView() const { return m_table; }
    PLMFindWindow *findWindow() const;
    QList<PLMFindResult> selectedResults() const;

    // The controls, by their role.
    struct Controls {
        QLineEdit *rootField = nullptr;
        QPushButton *rootChooseButton = nullptr;
        QLineEdit *nameField = nullptr;
        QCheckBox *nameRegexButton = nullptr;
        QCheckBox *nameCaseButton = nullptr;
        QComboBox *depthPopup = nullptr;
        QCheckBox *selectionButton = nullptr;
        QCheckBox *hiddenButton = nullptr;
        QCheckBox *archiveSearchButton = nullptr;
        QCheckBox *minSizeButton = nullptr;
        QLineEdit *minSizeField = nullptr;
        PLMByteStepper *minSizeStepper = nullptr;
        QCheckBox *maxSizeButton = nullptr;
        QLineEdit *maxSizeField = nullptr;
        PLMByteStepper *maxSizeStepper = nullptr;
        QCheckBox *textEnabledButton = nullptr;
        QLineEdit *textField = nullptr;
        QCheckBox *textRegexButton = nullptr;
        QCheckBox *textCaseButton = nullptr;
        QCheckBox *wholeWordsButton = nullptr;
        QComboBox *encodingPopup = nullptr;
        QProgressBar *progressIndicator = nullptr;
        QLabel *statusLabel = nullptr;
        QPushButton *closeButton = nullptr;
        QPushButton *stopButton = nullptr;
        QPushButton *revealButton = nullptr;
        QPushButton *searchButton = nullptr;
    };
    const Controls &controls() const { return m_controls; }
    // The focus order of the controls.
    QList<QWidget *> keyLoop() const;

Q_SIGNALS:
    // After each search ended (done or stopped).
    void searchFinished();

private:
    void buildUI();
    void configureKeyLoop();
    void updateTextOptionEnabledState();
    void updateSizeFilterEnabledState();
    void chooseRootFolder();
    void setStatus(const QString &text);
    quint64 sizeFromField(const QLineEdit *field) const;
    void finishSearch(quint64 generation);
    // Stops the search and its job.
    void cancelSearch();
    using MainPoster = std::function<void(std::function<void(PLMFindWindowController &)>)>;
    void drainResults(const std::shared_ptr<PLMFindInbox> &inbox, const MainPoster &onMain);
    void addResults(const PLMFindResults &results, quint64 generation);
    void withLocalCopy(const PLMFindResult &result, std::function<void(const QUrl &local)> then);
    void keepCopyFolder(const QString &folder);
    // Through the opener's handler, else unshown.
    void startJob(PLMJob *job, const QString &title);

    const QUrl m_baseURL;
    const QList<QUrl> m_selectedURLs;
    Handlers m_handlers;
    PLMFindSources m_sources;
    std::shared_ptr<PLMFindSearchState> m_state;
    PLMDispatchQueueRef m_searchQueue;
    QPointer<PLMFindJob> m_job;
    bool m_searching = false;
    QStringList m_copyFolders;

    PLMFindTableView *m_table = nullptr;
    PLMFindResultsModel *m_model = nullptr;
    Controls m_controls;
};
