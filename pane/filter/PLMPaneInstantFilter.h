// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/filter/PLMInstantFilterMode.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class PLMFilePaneView;
class PLMInstantFilterFoldRecorder;
class PLMInstantFilterRow;
struct PLMItem;
class PLMPaneListing;
struct PLMReloadOptions;

// One pane's instant filter: the row's query, mode and Subfolders switch,
// the filter stage every listing runs (listingFilter()), the debounced
// passes over the listing shown while the user types, and the count.
//
// Passes run off the GUI thread on copies of the listing; each takes the
// next generation, and a pass whose generation is no longer the latest, or
// that ends after the row closed, changes nothing. The names are folded
// once per listing (in the listing's filter stage) and reused by the passes.
// Subfolders borrows the listing's flattening while the filter owns it.
//
// The state (the dictionary of stateDictionary()) is remembered per tab and
// per location by the tabs, through the host's rememberState. A hosted
// PLMInstantFilterRow mirrors the state and reports the user's edits.
// Main thread only.
class PLMPaneInstantFilter final : public QObject
{
    Q_OBJECT

public:
    struct Host {
        std::function<QUrl()> currentURL;
        // Whether the current location can be flattened.
        std::function<bool()> canFlatten;
        // The drawing side; null while there is none.
        std::function<PLMFilePaneView *()> view;
        // Runs a block on the main thread after a delay (the pane's clock).
        std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> schedule;
        // The selection's URLs, the parent entry included.
        std::function<QList<QUrl>()> selectedURLs;
        // Keeps the state shown for the selected tab and its location.
        std::function<void(const QVariantMap &)> rememberState;
        // The pane's listing funnel and statistics line.
        std::function<void(PLMReloadOptions)> reload;
        std::function<void()> updateStatus;
    };
    enum class Focus { Keep, Field };
    enum class Relist { No, Yes };

    // `listing` outlives the filter.
    PLMPaneInstantFilter(Host host, PLMPaneListing &listing, QObject *parent = nullptr);
    ~PLMPaneInstantFilter() override;

    bool isVisible() const { return m_visible; }
    const QString &query() const { return m_query; }
    PLMInstantFilterMode mode() const { return m_mode; }
    bool subfolders() const { return m_subfolders; }
    bool isPatternInvalid() const { return m_patternInvalid; }
    const QString &countText() const { return m_countText; }
    // The compiler's message while the pattern is invalid.
    const QString &countToolTip() const { return m_countToolTip; }
    // Advanced by every pass, close and restored state.
    quint64 generation() const { return m_generation; }

    void toggle();
    void show(Focus focus);
    // Ends the filter: the whole listing again, and the filter's own
    // flattening ends.
    void close();
    // The row's edits: each keystroke, a mode, the Subfolders switch.
    void setQuery(const QString &text);
    void setMode(PLMInstantFilterMode mode);
    void setSubfolders(bool on);
    // A pass in a moment (typing filters once, after the last keystroke),
    // or now.
    void schedulePass();
    void runPass();

    // The stage a new listing runs; empty while the filter keeps everything.
    std::function<bool(const PLMItem &)> listingFilter() const;

    // The state as a dictionary (visible, query, mode, subfolders and the
    // flattening the user chose), and applying one: values out of range
    // fall back, Subfolders only where the location can be flattened.
    QVariantMap stateDictionary() const;
    void applyStateDictionary(const QVariantMap &state, Relist relist = Relist::No);
    // Remembers the state for the selected tab and the current location.
    void rememberStateForCurrentTab();

    // Connects the row's signals to the operations above and keeps it in
    // step with the state; the filter does not own it.
    void setRow(PLMInstantFilterRow *row);

private:
    quint64 advanceGeneration();
    void showEveryItemOfListing(const QList<QUrl> &selection);
    void markPatternInvalid(const QString &message);
    void updateCount();
    void listingDidReset();
    void listingDidApply();
    void syncRow();
    // The count follows every reset of the rows, from the first use on.
    void observeListings() const;

    Host m_host;
    PLMPaneListing &m_listing;

    bool m_visible = false;
    QString m_query;
    PLMInstantFilterMode m_mode = PLMInstantFilterMode::Contains;
    bool m_subfolders = false;
    bool m_ownsFlattenHierarchy = false;
    bool m_patternInvalid = false;
    QString m_countText;
    QString m_countToolTip;
    quint64 m_generation = 0;

    // The generation as passes on other threads read it, the folds of the
    // latest listing, the pending debounce, the hosted row.
    std::shared_ptr<std::atomic<quint64>> m_liveGeneration = std::make_shared<std::atomic<quint64>>(0);
    mutable std::shared_ptr<PLMInstantFilterFoldRecorder> m_folds;
    mutable bool m_observesListings = false;
    // The query and mode of the latest listing's filter step: a large
    // listing lands after the user may have typed on.
    mutable QString m_listingQuery;
    mutable PLMInstantFilterMode m_listingMode = PLMInstantFilterMode::Contains;
    std::function<void()> m_cancelPass;
    QPointer<PLMInstantFilterRow> m_row;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
