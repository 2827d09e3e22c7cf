// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneView.h"
#include "pane/PLMFilePaneViewTypes.h"
#include "pane/location/PLMHistoryMenuEntry.h"

#include <QPoint>
#include <QStringList>

#include <memory>
#include <vector>

// A pane view that records what it was told.
class PLMRecordingView final : public PLMFilePaneView
{
public:
    void reloadVisibleContentView() override { ++reloads; }
    void selectionDidChange() override { }
    void scrollRowToVisible(qsizetype row, bool centred) override
    {
        scrolledRow = row;
        scrolledCentred = centred;
    }
    QPoint scrollOrigin() const override { return origin; }
    void setScrollOrigin(QPoint point) override { origin = point; }
    void setStatusText(const QString &text) override
    {
        status = text;
        // Runs after `status` is assigned, so the hook can read the new text, and on each call,
        // even when the text has not changed.
        if (statusHook) {
            statusHook();
        }
    }
    void setProgressVisible(bool visible) override { progressVisible = visible; }
    void setLoadingOverlayText(const QString &text) override
    {
        overlay = text;
        // An empty text clears `overlay` but is not listed, so a test can still tell that an
        // overlay was up after it has gone.
        if (!text.isEmpty()) {
            overlaysShown.append(text);
        }
    }
    void setGrantAccessButton(bool visible, const QString &, const QString &) override { grantVisible = visible; }
    bool hasWindow() const override { return true; }
    // Setting `otherSheetOpen` makes the pane see an open sheet that has no entry in `sheets`, so
    // respond() cannot end it.
    bool isSheetOpen() const override { return otherSheetOpen || !sheets.empty(); }
    void beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion) override
    {
        // The two lists grow and shrink together: the completion at an index belongs to the sheet
        // at the same index, and respond() relies on that.
        sheets.push_back(sheet);
        completions.push_back(std::move(completion));
    }
    // Takes the same path as a test's own answer, so the completion of the oldest sheet runs
    // inside this call.
    void endSheet(PLMAlertAnswer answer) override { respond(PLMPaneSheetResponse{answer, {}}); }
    void focusContentView() override { ++focusRequests; }
    void updateVisibleSelectionAppearance() override { ++appearanceUpdates; }
    // Requests are kept (a handler may close its editor while it runs).
    void beginInPlaceEditing(const PLMInPlaceEditRequest &request) override
    {
        // The copy lives on the heap, so `editor` stays valid when the vector grows, and a request
        // that was closed can still be read through `editors`.
        editors.push_back(std::make_unique<PLMInPlaceEditRequest>(request));
        editor = editors.back().get();
    }
    void endInPlaceEditing() override
    {
        editor = nullptr;
        ++editorsClosed;
    }
    void showHistoryMenu(const QList<PLMHistoryMenuEntry> &entries, std::function<void(const QUrl &)> choose) override
    {
        historyMenu = entries;
        chooseHistoryEntry = std::move(choose);
    }
    void beep() override { ++beeps; }

    // Ends the oldest open sheet with `response`.
    void respond(PLMPaneSheetResponse response)
    {
        // With no sheet open nothing happens and `sheetsEnded` stays as it is.
        if (completions.empty()) {
            return;
        }
        // The completion is moved out and its sheet removed before it runs, because it may begin
        // another sheet or ask isSheetOpen(). Called in place, it could be moved by a push_back
        // while it was still running.
        auto completion = std::move(completions.front());
        completions.erase(completions.begin());
        sheets.erase(sheets.begin());
        ++sheetsEnded;
        completion(std::move(response));
    }

    int reloads = 0;
    // Stays at -1 until a scroll is asked for; later requests overwrite it, so only the last one
    // can be checked.
    qsizetype scrolledRow = -1;
    bool scrolledCentred = false;
    QPoint origin;
    QString status;
    bool progressVisible = false;
    QString overlay;
    QStringList overlaysShown;
    bool grantVisible = false;
    bool otherSheetOpen = false;
    std::vector<PLMPaneSheet> sheets;
    std::vector<std::function<void(PLMPaneSheetResponse)>> completions;
    int sheetsEnded = 0;
    std::function<void()> statusHook;
    int focusRequests = 0;
    int appearanceUpdates = 0;
    PLMInPlaceEditRequest *editor = nullptr; // the open one
    std::vector<std::unique_ptr<PLMInPlaceEditRequest>> editors;
    int editorsClosed = 0;
    QList<PLMHistoryMenuEntry> historyMenu;
    std::function<void(const QUrl &)> chooseHistoryEntry;
    int beeps = 0;
};
