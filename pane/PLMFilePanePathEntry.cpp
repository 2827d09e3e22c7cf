// SPDX-License-Identifier: GPL-3.0-or-later
// The typed path: the breadcrumb row's field, opened by a click in its empty
// area in a local folder. Return goes to the typed folder (or reveals the
// typed file), Tab completes the last component, Escape closes it. Both
// resolving and completing read the disk, so they run on the global queue
// and come back to the main queue through the pane's lifetime.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMPathCompletion.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "platform/PLMDispatch.h"

void PLMFilePaneViewController::beginBreadcrumbSubpathEntry()
{
    if (!currentURL().isLocalFile()) {
        if (m_view != nullptr) {
            m_view->setStatusText(QStringLiteral("Breadcrumb path entry works in local folders."));
            m_view->beep();
        }
        return;
    }
    if (!m_breadcrumbBar) {
        return;
    }
    m_bars.breadcrumbSubpathEditing = true;
    PLMBreadcrumbPathField *field = m_breadcrumbBar->pathField();
    field->clear();
    field->setPlaceholderText(QStringLiteral("subfolder"));
    m_breadcrumbBar->setPathFieldShown(true);
    field->setFocus(Qt::OtherFocusReason);
}

void PLMFilePaneViewController::closeBreadcrumbPathField(PLMBreadcrumbPathField *field)
{
    // The focus goes to this pane's list before the field hides: hiding the
    // focused field would hand it to the next widget in the window's chain,
    // which may be the other pane. Editing has ended already, so the field
    // losing the focus commits nothing.
    if (field->window()->focusWidget() == field && m_view != nullptr) {
        m_view->focusFileList();
    }
    field->clear();
    m_breadcrumbBar->setPathFieldShown(false);
}

void PLMFilePaneViewController::cancelBreadcrumbSubpathEntry()
{
    PLMBreadcrumbPathField *field = m_breadcrumbBar ? m_breadcrumbBar->pathField() : nullptr;
    if (!m_bars.breadcrumbSubpathEditing && (field == nullptr || field->isHidden())) {
        return;
    }
    // Editing ends first: hiding the focused field ends its editing too,
    // which must not commit.
    m_bars.breadcrumbSubpathEditing = false;
    if (field == nullptr) {
        return;
    }
    closeBreadcrumbPathField(field);
}

void PLMFilePaneViewController::commitBreadcrumbSubpathEntry()
{
    if (!m_bars.breadcrumbSubpathEditing || !m_breadcrumbBar) {
        return;
    }
    PLMBreadcrumbPathField *field = m_breadcrumbBar->pathField();
    const QString text = field->text();
    m_bars.breadcrumbSubpathEditing = false;
    closeBreadcrumbPathField(field);
    if (text.isEmpty()) {
        return;
    }
    // The newest commit wins, and only while the pane still shows the
    // folder the text was typed in.
    const quint64 generation = ++m_bars.typedPathGeneration;
    const QUrl typedIn = currentURL();
    auto apply = m_lifetime.guard([this, generation, typedIn](const PLMTypedPathResolution &resolution) {
        if (generation != m_bars.typedPathGeneration
            || PLMHistoryIdentityForURL(typedIn) != PLMHistoryIdentityForURL(currentURL())) {
            return;
        }
        if (resolution.target) {
            if (resolution.target->isDirectory) {
                goToURL(resolution.target->url);
            } else {
                revealURL(resolution.target->url);
            }
            return;
        }
        if (m_view != nullptr) {
            const QString message = resolution.error ? resolution.error->localizedDescription() : QString();
            m_view->setStatusText(message.isEmpty() ? QStringLiteral("Path not found.") : message);
            m_view->beep();
        }
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([apply = std::move(apply), text, typedIn]() mutable {
            PLMTypedPathResolution resolution = PLMResolveTypedPath(text, typedIn);
            PLMDispatch::async(
                [apply = std::move(apply), resolution = std::move(resolution)]() mutable { apply(resolution); });
        });
}

void PLMFilePaneViewController::completeBreadcrumbSubpathEntry()
{
    if (!m_breadcrumbBar) {
        return;
    }
    const QString text = m_breadcrumbBar->pathField()->text();
    if (m_view != nullptr) {
        m_view->setStatusText(QStringLiteral("Completing path…"));
    }
    auto apply = m_lifetime.guard([this](const PLMPathCompletion &completion) {
        PLMBreadcrumbPathField *field = m_breadcrumbBar ? m_breadcrumbBar->pathField() : nullptr;
        // The user typed on, or closed the entry: the answer is stale.
        if (field == nullptr || !m_bars.breadcrumbSubpathEditing || field->text() != completion.typedText) {
            return;
        }
        if (completion.completedText) {
            field->setText(*completion.completedText);
            field->setSelection(int(completion.selectionStart), int(completion.selectionLength));
        }
        if (m_view != nullptr) {
            m_view->setStatusText(completion.statusText);
            if (completion.beep) {
                m_view->beep();
            }
        }
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([apply = std::move(apply), text, url = currentURL()]() mutable {
            PLMPathCompletion completion = PLMCompleteTypedPath(text, url);
            PLMDispatch::async(
                [apply = std::move(apply), completion = std::move(completion)]() mutable { apply(completion); });
        });
}
