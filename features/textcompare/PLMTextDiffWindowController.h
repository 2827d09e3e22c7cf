// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/textcompare/PLMTextDiffEngine.h"
#include "jobs/textcompare/PLMTextDiffFiles.h"
#include "ui/PLMWindowController.h"
#include "viewers/PLMTextEditor.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PLMTextEditor;
class PLMTextFindBar;
class PLMTextDiffWindow;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;

enum class PLMTextDiffSide { Left, Right };

// One side of the window: its file, encoding and unsaved state, and its
// widgets. The two records never change sides; a swap exchanges contents.
struct PLMTextDiffDocument {
    QUrl url; // empty for pasted or typed text never saved
    PLMTextFileEncoding encoding;
    bool dirty = false;
    quint64 loadGeneration = 0; // a finished load applies only while current
    bool loading = false;       // from reading the file until its last line is in the editor
    PLMTextEditor *textView = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *saveButton = nullptr;
    PLMTextFindBar *findBar = nullptr;
};

// The "Text Diff" window: two editable texts side by side, compared 0.24 s
// after every change on a queue of the window's own, with coloured changes, stepping
// between them, copying one across, and loading, pasting, saving, reloading
// and swapping either side.
//
// Work off the GUI thread: loads and writes (global queue, values only), the
// comparison and the syntax colours of both sides (one job per comparison, on
// the window's serial queue; an edit or closing cancels the running one).
// Results carry a generation: a load applies only while its side's
// loadGeneration is current, a comparison only while comparisonGeneration is
// and neither editor was edited since its texts were taken.
//
// Prompts (replace, reload, close) and file panels are window-modal sheets.
// Joins the registry of open windows when made, leaves it when the window
// closes (PLMTextDiffServices.h). Main thread only.
class PLMTextDiffWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMTextDiffWindowController(const QUrl &leftURL = {}, const QUrl &rightURL = {},
                                         QObject *parent = nullptr);
    ~PLMTextDiffWindowController() override;

    using Completion = std::function<void(bool success)>;

    PLMTextDiffDocument &document(PLMTextDiffSide side) { return side == PLMTextDiffSide::Left ? m_left : m_right; }
    const PLMTextDiffDocument &leftDocument() const { return m_left; }
    const PLMTextDiffDocument &rightDocument() const { return m_right; }
    bool hasUnsavedChanges() const { return m_left.dirty || m_right.dirty; }

    void loadURL(const QUrl &url, PLMTextDiffSide side);
    void presentDiffError(const PLMErrorValue &error);
    void confirmReplacingDocument(PLMTextDiffSide side, Completion completion);
    void chooseForDocument(PLMTextDiffSide side);
    void pasteIntoDocument(PLMTextDiffSide side);
    void saveDocument(PLMTextDiffSide side, Completion completion = {});
    void saveFocusedDocument();
    void saveAll(Completion completion = {});
    void reloadBoth();
    void swapSides();
    void updateDocumentHeader(PLMTextDiffSide side);

    void scheduleComparison();
    void previousChange();
    void nextChange();
    void copyCurrentChange(PLMTextDiffSide from);

    // Busy: a side loading (its editor read-only meanwhile) or a comparison
    // waiting or running.
    bool isComparing() const { return m_comparing || isLoading(); }
    bool isLoading() const;
    const std::optional<PLMTextDiffResult> &diffResult() const { return m_diffResult; }
    const std::vector<std::size_t> &changeRowIndexes() const { return m_changeRowIndexes; }
    qint64 currentChangePosition() const { return m_currentChangePosition; }
    QString statusText() const;

    bool allowCloseWithoutPrompt() const { return m_allowCloseWithoutPrompt; }
    // Whether the window may close now; when not, it asks and closes itself
    // once the answer allows.
    bool windowShouldClose();
    void windowWillClose();

    // Tests read and drive the widgets.
    QPushButton *previousButton() const { return m_previousButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *applyToLeftButton() const { return m_applyToLeftButton; }
    QPushButton *applyToRightButton() const { return m_applyToRightButton; }
    QCheckBox *ignoreWhitespaceButton() const { return m_ignoreWhitespaceButton; }
    QCheckBox *ignoreCaseButton() const { return m_ignoreCaseButton; }

    // The number of that side's lines before row `rowIndex`.
    std::uint64_t insertionIndexForRowIndex(std::size_t rowIndex, PLMTextDiffSide side) const;

Q_SIGNALS:
    // After a comparison result was applied.
    void comparisonApplied();

private:
    friend class PLMTextDiffWindow;

    void buildInterface();
    QWidget *sourcePaneForDocument(PLMTextDiffSide side);
    void applyThemeAndDiffHighlights();
    void settingsChanged();
    void applyLineKinds(PLMTextDiffSide side);
    void startScheduledComparison(quint64 generation);
    // A newer comparison or the closing takes over: the running one stops.
    void supersedeComparison();
    void setComparing(bool comparing);
    void setStatus(const QString &text);
    void textDidChange(PLMTextDiffSide side);
    void showCurrentChange();
    void editorDidScroll(PLMTextDiffSide side);
    void writeDocument(PLMTextDiffSide side, const QUrl &url, Completion completion);
    // Puts a load's lines into the side's editor in slices, then compares.
    void fillDocument(PLMTextDiffSide side, quint64 generation, PLMPreparedText prepared);
    void reloadStep();
    PLMTextDiffSide sideOf(const PLMTextDiffDocument &document) const;
    void replaceWholeText(PLMTextDiffSide side, const QString &text);

    PLMTextDiffDocument m_left;
    PLMTextDiffDocument m_right;
    std::optional<PLMTextDiffResult> m_diffResult;
    std::vector<std::size_t> m_changeRowIndexes;
    qint64 m_currentChangePosition = -1;
    quint64 m_comparisonGeneration = 0;
    PLMCancellationToken m_comparisonCancellation;
    bool m_comparing = false;
    bool m_comparisonWaitsForLoad = false; // skipped while a side loaded
    bool m_synchronizingScroll = false;
    bool m_allowCloseWithoutPrompt = false;
    bool m_closed = false;

    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_applyToLeftButton = nullptr;
    QPushButton *m_applyToRightButton = nullptr;
    QCheckBox *m_ignoreWhitespaceButton = nullptr;
    QCheckBox *m_ignoreCaseButton = nullptr;
    std::unique_ptr<PLMDebouncer> m_comparisonDelay;
    PLMDispatchQueueRef m_comparisonQueue;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};

// The delay that folds a burst of edits into one comparison.
inline constexpr std::chrono::milliseconds kPLMTextDiffComparisonDelay{240};
