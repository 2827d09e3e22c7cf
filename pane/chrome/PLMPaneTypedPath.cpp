// SPDX-License-Identifier: GPL-3.0-or-later
// The typed path: the breadcrumb row's field, opened by a click in its empty
// area in a local folder. Return goes to the typed folder (or reveals the
// typed file), Tab completes the last component, Escape closes it. Both
// resolving and completing read the disk, which may hang on a dead mount:
// they run as timed work (never on the global queue) and come back to the
// main queue through the lifetime, with the time-out error at the latest.
#include "pane/chrome/PLMPaneBreadcrumbs.h"

#include "pane/chrome/PLMPathCompletion.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"

void PLMPaneBreadcrumbs::beginSubpathEntry()
{
    if (!m_sources.currentURL().isLocalFile()) {
        Q_EMIT statusMessage(QStringLiteral("Breadcrumb path entry works in local folders."));
        Q_EMIT beepRequested();
        return;
    }
    if (!m_bar) {
        return;
    }
    m_state.subpathEditing = true;
    PLMBreadcrumbPathField *field = m_bar->pathField();
    field->clear();
    field->setPlaceholderText(QStringLiteral("subfolder"));
    m_bar->setPathFieldShown(true);
    field->setFocus(Qt::OtherFocusReason);
}

void PLMPaneBreadcrumbs::closePathField(PLMBreadcrumbPathField *field)
{
    // The focus goes to the pane's list before the field hides: hiding the
    // focused field would hand it to the next widget in the window's chain,
    // which may be the other pane. Editing has ended already, so the field
    // losing the focus commits nothing.
    if (field->window()->focusWidget() == field) {
        Q_EMIT listFocusRequested();
    }
    field->clear();
    m_bar->setPathFieldShown(false);
}

void PLMPaneBreadcrumbs::cancelSubpathEntry()
{
    PLMBreadcrumbPathField *field = m_bar ? m_bar->pathField() : nullptr;
    if (!m_state.subpathEditing && (field == nullptr || field->isHidden())) {
        return;
    }
    // Editing ends first: hiding the focused field ends its editing too,
    // which must not commit.
    m_state.subpathEditing = false;
    if (field == nullptr) {
        return;
    }
    closePathField(field);
}

void PLMPaneBreadcrumbs::commitSubpathEntry()
{
    if (!m_state.subpathEditing || !m_bar) {
        return;
    }
    PLMBreadcrumbPathField *field = m_bar->pathField();
    const QString text = field->text();
    m_state.subpathEditing = false;
    closePathField(field);
    if (text.isEmpty()) {
        return;
    }
    // The newest commit wins, and only while the pane still shows the
    // folder the text was typed in.
    const quint64 generation = ++m_state.typedPathGeneration;
    const QUrl typedIn = m_sources.currentURL();
    auto apply = m_lifetime.guard([this, generation, typedIn](const PLMTypedPathResolution &resolution) {
        if (generation != m_state.typedPathGeneration
            || PLMHistoryIdentityForURL(typedIn) != PLMHistoryIdentityForURL(m_sources.currentURL())) {
            return;
        }
        if (resolution.target) {
            if (resolution.target->isDirectory) {
                Q_EMIT navigationRequested(resolution.target->url);
            } else {
                Q_EMIT revealRequested(resolution.target->url);
            }
            return;
        }
        const QString message = resolution.error ? resolution.error->localizedDescription() : QString();
        Q_EMIT statusMessage(message.isEmpty() ? QStringLiteral("Path not found.") : message);
        Q_EMIT beepRequested();
    });
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [apply, text, typedIn]() -> PLMBlock {
            return [apply, resolution = PLMResolveTypedPath(text, typedIn)]() mutable { apply(resolution); };
        },
        [apply]() mutable {
            apply(PLMTypedPathResolution{std::nullopt, PLMLocalListingTimeoutError()});
        });
}

void PLMPaneBreadcrumbs::completeSubpathEntry()
{
    if (!m_bar) {
        return;
    }
    const QString text = m_bar->pathField()->text();
    Q_EMIT statusMessage(QStringLiteral("Completing path…"));
    auto apply = m_lifetime.guard([this](const PLMPathCompletion &completion) {
        PLMBreadcrumbPathField *field = m_bar ? m_bar->pathField() : nullptr;
        // The user typed on, or closed the entry: the answer is stale.
        if (field == nullptr || !m_state.subpathEditing || field->text() != completion.typedText) {
            return;
        }
        if (completion.completedText) {
            field->setText(*completion.completedText);
            field->setSelection(int(completion.selectionStart), int(completion.selectionLength));
        }
        Q_EMIT statusMessage(completion.statusText);
        if (completion.beep) {
            Q_EMIT beepRequested();
        }
    });
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [apply, text, url = m_sources.currentURL()]() -> PLMBlock {
            return [apply, completion = PLMCompleteTypedPath(text, url)]() mutable { apply(completion); };
        },
        [apply, text]() mutable {
            PLMPathCompletion timedOut;
            timedOut.typedText = text;
            timedOut.statusText = PLMLocalListingTimeoutError().localizedDescription();
            timedOut.beep = true;
            apply(timedOut);
        });
}
