// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMPaneScheduler.h"
#include "pane/widgets/PLMFileViewHost.h"
#include "providers/PLMProvider.h"

#include <QHash>
#include <QPoint>
#include <QStringList>

#include <memory>
#include <vector>

// Fakes that drive a pane in tests: a scripted provider whose answers the
// test delivers in the order it likes, a view that records what it was told,
// a delegate that records what it was sent, and a clock the test advances.

// A file view's host that answers only the selection it is given.
struct PLMSelectionHost final : PLMFileViewHost {
    // Not owned: the test keeps the selection alive for as long as the host may be asked. Until it
    // is set, selection() returns null.
    const PLMPaneSelection *shown = nullptr;
    const PLMPaneSelection *selection() const override { return shown; }
};

// Listings wait in `requests` until the test answers them, which lets it deliver answers late or
// out of order. The other operations complete at once, without an error and without touching any
// file.
class PLMScriptedProvider final : public PLMProvider
{
public:
    struct Request {
        QUrl url;
        PLMListCompletion completion;
        bool answered = false;
    };

    explicit PLMScriptedProvider(QString scheme) : m_scheme(std::move(scheme)) { }

    bool canHandleURL(const QUrl &) const override { return true; }
    // Returns without calling the completion, so a caller sees its listing as still loading until
    // answer() runs.
    void listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion) override
    {
        requests.push_back(Request{url, std::move(completion)});
    }
    void createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion) override
    {
        // Runs before this method returns, so callers get their result while still inside their
        // own call.
        completion(std::nullopt);
    }
    void deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion) override { completion(std::nullopt); }
    void renameURL(const QUrl &, const QString &, PLMErrorCompletion completion) override { completion(std::nullopt); }
    QString displayName() const override { return m_scheme; }
    QString scheme() const override { return m_scheme; }

    // Delivers the answer to request `index` as the main queue would.
    void answer(size_t index, PLMItemList items, PLMOptionalError error = std::nullopt)
    {
        // at() throws for an index that was never requested, where [] would be undefined.
        Request &request = requests.at(index);
        request.answered = true;
        request.completion(std::move(items), std::move(error));
    }
    void answerLast(PLMItemList items, PLMOptionalError error = std::nullopt)
    {
        // With no request made, size() - 1 wraps to the largest size_t and at() in answer()
        // throws.
        answer(requests.size() - 1, std::move(items), std::move(error));
    }

    // Answered requests stay in the list, so an index keeps naming the same request throughout a
    // test.
    std::vector<Request> requests;

private:
    QString m_scheme;
};

// Time stands still until advance() is called, and due blocks run inside that call on the caller's
// thread. Tests of delays need no real waiting.
class PLMManualClock
{
public:
    // The returned function holds a pointer to this clock, so the clock has to outlive whatever
    // schedules through it.
    PLMPaneScheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> block) {
            // Shared by the timer and its cancel function, so cancelling stays valid after the
            // timer has run and been erased. It then has no effect.
            auto cancelled = std::make_shared<bool>(false);
            m_timers.push_back(Timer{m_now + delay, std::move(block), cancelled});
            return [cancelled] { *cancelled = true; };
        };
    }
    // Runs every block due by now + `delay`, in order of due time.
    void advance(std::chrono::milliseconds delay)
    {
        // Fixed before any block runs, because m_now moves during the loop.
        const auto end = m_now + delay;
        // Searches from the start each time, since a block may add or cancel timers. With
        // advance(30), a block due at 10 that schedules another 10 later gets that one run at 20
        // in the same call.
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                // The strict comparison keeps the first match, so blocks due at the same time run
                // in the order they were scheduled.
                if (!*it->cancelled && it->due <= end && (next == m_timers.end() || it->due < next->due)) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                break;
            }
            // Moved to the due time first, so a delay requested by the block counts from there and
            // not from the end of the advance.
            m_now = next->due;
            // Taken out and erased before it runs, because a block that schedules another timer
            // can reallocate the vector and invalidate `next`.
            auto block = std::move(next->block);
            m_timers.erase(next);
            block();
        }
        m_now = end;
        // The search only skips cancelled timers, so they are swept out here, including those due
        // later.
        std::erase_if(m_timers, [](const Timer &timer) { return *timer.cancelled; });
    }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Timer {
        // A point on this clock, not a delay.
        std::chrono::milliseconds due;
        std::function<void()> block;
        std::shared_ptr<bool> cancelled;
    };
    std::chrono::milliseconds m_now{0};
    std::vector<Timer> m_timers;
};

// Setters keep the latest value and counters add up the calls. Sheets, editors and menus stay as
// they are until the test or the pane acts on them.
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
        // Stored before the hook runs, so a hook that acts in the middle of a pane's work already
        // sees the new text.
        status = text;
        if (statusHook) {
            statusHook();
        }
    }
    void setProgressVisible(bool visible) override { progressVisible = visible; }
    void setLoadingOverlayText(const QString &text) override
    {
        overlay = text;
        // An empty text hides the overlay and is left out of the history, so a test can still see
        // an overlay that came and went.
        if (!text.isEmpty()) {
            overlaysShown.append(text);
        }
    }
    void setGrantAccessButton(bool visible, const QString &, const QString &) override { grantVisible = visible; }
    bool hasWindow() const override { return true; }
    // otherSheetOpen lets a test pretend that a sheet is up which the pane did not begin through
    // this view.
    bool isSheetOpen() const override { return otherSheetOpen || !sheets.empty(); }
    void beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion) override
    {
        // sheets and completions are filled and emptied together, so the same index belongs to the
        // same sheet.
        sheets.push_back(sheet);
        completions.push_back(std::move(completion));
    }
    void endSheet(PLMAlertAnswer answer) override { respond(PLMPaneSheetResponse{answer, {}}); }
    void focusContentView() override { ++focusRequests; }
    void updateVisibleSelectionAppearance() override { ++appearanceUpdates; }
    // Requests are kept (a handler may close its editor while it runs).
    void beginInPlaceEditing(const PLMInPlaceEditRequest &request) override
    {
        // Each copy has its own heap block, so `editor` stays valid when the vector grows.
        editors.push_back(std::make_unique<PLMInPlaceEditRequest>(request));
        editor = editors.back().get();
    }
    void endInPlaceEditing() override
    {
        // Clears only the pointer to the open editor. The request itself remains in `editors`, so
        // a handler belonging to it can finish.
        editor = nullptr;
        ++editorsClosed;
    }
    void showHistoryMenu(const QList<PLMHistoryMenuEntry> &entries, std::function<void(const QUrl &)> choose) override
    {
        historyMenu = entries;
        // Kept so that the test can choose an entry later, as a user would.
        chooseHistoryEntry = std::move(choose);
    }
    void beep() override { ++beeps; }

    // Ends the oldest open sheet with `response`.
    void respond(PLMPaneSheetResponse response)
    {
        // Ending a sheet when none is open does nothing and is not counted.
        if (completions.empty()) {
            return;
        }
        // The sheet is removed before its completion is called, so a completion that asks
        // isSheetOpen() or begins the next sheet does not find this one still open.
        auto completion = std::move(completions.front());
        completions.erase(completions.begin());
        sheets.erase(sheets.begin());
        ++sheetsEnded;
        completion(std::move(response));
    }

    int reloads = 0;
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

// Activation, navigation, selection changes and commands go into one list, so their order can be
// checked. Drops and detached tabs have their own records, and the remaining calls leave no trace.
class PLMRecordingDelegate final : public PLMFilePaneDelegate
{
public:
    QStringList calls;
    // Drops handed over: (urls, destination, move).
    struct Drop {
        QList<QUrl> urls;
        QUrl directory;
        bool move = false;
    };
    std::vector<Drop> drops;
    // The answer given to a detach request. The state is recorded whether or not it is accepted.
    bool acceptsDetach = false;
    std::vector<QVariantMap> detachStates;

    void filePaneDidBecomeActive(PLMPane *) override { calls << "active"; }
    void filePaneDidNavigate(PLMPane *) override { calls << "navigate"; }
    void filePaneSelectionDidChange(PLMPane *) override { calls << "selection"; }
    void filePaneOpenSelection(PLMPane *) override { }
    bool filePaneCancelCutClipboardFromEscape(PLMPane *) override { return false; }
    void filePaneCopyTabURLToOtherPane(PLMPane *, const QUrl &) override { }
    bool filePaneDetachTabState(PLMPane *, const QVariantMap &state) override
    {
        detachStates.push_back(state);
        return acceptsDetach;
    }
    void filePaneDidRenameURL(PLMPane *, const QUrl &, const QUrl &) override { }
    // Commands record their number: "command 5".
    void filePaneRunCommand(PLMPane *, PLMCommand command, const QVariant &) override
    {
        calls << QStringLiteral("command %1").arg(command);
    }
    QList<QUrl> filePaneOppositeSelectionURLsForChatAttachment(PLMPane *) override { return {}; }
    void filePaneAcceptDroppedURLs(PLMPane *, const QList<QUrl> &urls, const QUrl &directory, bool move) override
    {
        drops.push_back(Drop{urls, directory, move});
    }
};

// A folder listing: ".." then the named children of `folder`.
inline PLMItemList PLMFolderListing(const QString &folder, const QStringList &names)
{
    PLMItemList items;
    // Drops the last part of the path: "/data/start" gives "/data", and "/data" gives an empty
    // string, which becomes "/" below. The folder is expected without a trailing slash, since one
    // is added before each name.
    const QString parent = folder.section(u'/', 0, -2);
    items.append(PLMItem::itemWithName(QStringLiteral(".."), QUrl::fromLocalFile(parent.isEmpty() ? "/" : parent),
                                       PLMItemKindParent, 0, {}, {}, QStringLiteral("folder")));
    for (const QString &name : names) {
        items.append(PLMItem::itemWithName(name, QUrl::fromLocalFile(folder + u'/' + name), PLMItemKindFile, 1, {}, {},
                                           QStringLiteral("file")));
    }
    return items;
}

inline QUrl fileURL(const QString &path)
{
    // The path is taken literally, so a percent sign in it is part of the name and not an escape.
    return QUrl::fromLocalFile(path);
}

inline QStringList PLMNamesOf(const PLMItemList &items)
{
    // Keeps the listing's order and includes "..", so expected lists have to name it too.
    QStringList names;
    for (const PLMItemRef &item : items) {
        names << item->name;
    }
    return names;
}
