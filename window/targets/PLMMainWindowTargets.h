// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PLMCollectShelfSource;
class PLMPane;

// On what a window command acts: the active and target panes, the file
// action URLs and their destination, and the refusal of a target pane that
// cannot receive items. It reads the window's two panes and asks for the
// active one; a refusal goes to the window as a signal. Main thread only.
class PLMMainWindowTargets final : public QObject, public PLMWindowTargetsService
{
    Q_OBJECT

public:
    using ActivePaneSource = std::function<PLMPane *()>;
    explicit PLMMainWindowTargets(ActivePaneSource activePane, QObject *parent = nullptr);
    ~PLMMainWindowTargets() override;

    void setPanes(PLMPane *left, PLMPane *right);
    PLMPane *activePane() const;
    PLMPane *leftPane() const { return m_leftPane; }
    PLMPane *rightPane() const { return m_rightPane; }
    // The pane that is not active.
    PLMPane *targetPane() const;

    // The items a window command acts on: the shelf action's override, else
    // the shelf's selection (all its items when none is selected) while the
    // shelf has the focus, else the active pane's selection.
    QList<QUrl> fileActionURLs() const override;
    QUrl fileActionDestinationURL() const override;
    // The shelf action's destination alone; empty while none is set.
    QUrl fileActionDestinationOverride() const override { return m_fileActionDestinationOverride; }
    bool fileActionUsesApplicationsResource() const override;
    bool collectShelfHasKeyboardFocus() const;
    // Every item on the Collect Shelf; none without a shelf.
    QList<QUrl> collectShelfURLs() const override;
    // The shelf's rule for an action kind on the file action URLs, as they
    // are now (none while the shelf does not have the focus).
    std::function<bool(int kind)> collectShelfActionRule() const;
    // The first pane (left first) showing the local folder of `url`, else
    // `fallback`.
    PLMPane *paneDisplayingDirectoryURL(const QUrl &url, PLMPane *fallback) const override;

    // Set by a shelf action for its own duration.
    void setFileActionOverride(const QList<QUrl> &urls, const QUrl &destination);
    void clearFileActionOverride();
    // The Collect Shelf's panel; none by default (tests give a stand-in).
    void setCollectShelfSource(std::shared_ptr<PLMCollectShelfSource> shelf);
    PLMCollectShelfSource *collectShelf() const { return m_collectShelf.get(); }

private:
    ActivePaneSource m_activePane;
    PLMPane *m_leftPane = nullptr;
    PLMPane *m_rightPane = nullptr;
    std::optional<QList<QUrl>> m_fileActionURLOverride;
    QUrl m_fileActionDestinationOverride;
    std::shared_ptr<PLMCollectShelfSource> m_collectShelf;
};
