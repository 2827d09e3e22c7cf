// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class PLMCommandWindow;
class PLMMainWindowStaging;
class PLMPane;
class PLMStatusRow;

// Opening what the pane's opening rule (PLMPaneReveal::openPrimaryItem)
// leaves to the window: applications launched, local files opened with their
// default application, items of other locations through staged copies (an
// archive inside an archive is browsed). Every opening and launch runs in the
// helper program under its watchdog, so a hanging volume or application start
// never holds the window. It says what it does in the status row; errors and what is not
// offered yet go to the window as signals. Main thread only.
class PLMMainWindowOpener final : public QObject
{
    Q_OBJECT

public:
    // Items of archives, devices and connections are opened through local
    // copies that `staging` makes.
    PLMMainWindowOpener(PLMCommandWindow *window, PLMStatusRow *status, PLMMainWindowStaging &staging,
                        QObject *parent = nullptr);

    // The selected items of a pane whose rule said "open": never a folder.
    void openSelected(PLMPane *pane);
    // Linux has no bundles: a folder is entered, anything else opened.
    void showPackageContents(PLMPane *pane);
    // In the Applications catalogue: the pane shows the folder that holds
    // the first selected application's desktop entry, with the entry
    // selected; elsewhere nothing.
    void goToSelectedApplicationFolder(PLMPane *pane);
    // `action` begins the status message ("Opening").
    void openURLsWithDefaultApplications(const QList<QUrl> &urls, const QString &action);
    // Opens PLMFeedbackPageURL(); nothing when none is configured.
    void openFeedbackPage();

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);

private:
    // Says that no application is set to open the items; for a single item
    // it offers to choose one ("Open With…").
    void offerOpenWithForURLs(const QList<QUrl> &urls);
    void finishLaunchWithPendingStatus(const QString &status, const PLMOptionalError &error);
    void openVirtualItem(PLMPane *pane, const QUrl &url);

    QPointer<PLMCommandWindow> m_window;
    QPointer<PLMStatusRow> m_status;
    QPointer<PLMMainWindowStaging> m_staging;
    PLMLifetime m_lifetime; // last: guards the helper's answers
};
