// SPDX-License-Identifier: GPL-3.0-or-later
// Breadcrumbs: the segments of the shown location (PLMBreadcrumbSegments)
// in the pane's breadcrumb bar, and what clicks, drops and spring-loading on
// them do.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMBreadcrumbSegments.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMLocationIdentity.h"
#include "pane/widgets/PLMBreadcrumbBar.h"

void PLMFilePaneViewController::refreshBreadcrumbs()
{
    if (!m_breadcrumbBar) {
        return;
    }
    PLMBreadcrumbContext context;
    if (isProcessViewer()) {
        context.kind = PLMBreadcrumbContext::Kind::ProcessViewer;
    } else if (isApplicationsResource()) {
        context.kind = PLMBreadcrumbContext::Kind::Applications;
    } else if (isTrashResource()) {
        context.kind = PLMBreadcrumbContext::Kind::Trash;
    }
    m_breadcrumbBar->setSegments(PLMBreadcrumbSegmentsForURL(currentURL(), context));
}

PLMBreadcrumbBar *PLMFilePaneViewController::breadcrumbBarWidget()
{
    if (m_breadcrumbBar) {
        return m_breadcrumbBar;
    }
    auto *bar = new PLMBreadcrumbBar;
    m_breadcrumbBar = bar;
    connect(bar, &PLMBreadcrumbBar::segmentClicked, this, [this](const QUrl &url) {
        if (!url.isEmpty()) {
            goToURL(url);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentDropped, this, [this](const QUrl &url, const QList<QUrl> &urls, bool move) {
        if (!url.isEmpty() && m_wiring.delegate != nullptr) {
            m_wiring.delegate->filePaneAcceptDroppedURLs(this, urls, url, move);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentSpringOpened, this, [this](const QUrl &url) {
        if (!url.isEmpty() && PLMHistoryIdentityForURL(url) != PLMHistoryIdentityForURL(currentURL())) {
            goToURL(url);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentSpringCancelled, this, [this](const QUrl &url) {
        if (PLMHistoryIdentityForURL(url) == PLMHistoryIdentityForURL(currentURL()) && canGoBack()) {
            goBack();
        }
    });
    refreshBreadcrumbs();
    return bar;
}
