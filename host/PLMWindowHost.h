// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "host/PLMMenuItemValidation.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>
#include <typeindex>
#include <typeinfo>

class PLMErrorValue;
class PLMJob;
class PLMPane;
class PLMWindowController;
class QKeyEvent;
class QObject;
class QWidget;

// What a job's starter shows in the job's progress window beyond the job's
// reports: the items done and the one under way under `detail`; after an
// item, the window's fraction, the line under its bar and the start, else
// the figures of the window's tasks.
struct PLMJobWindowItem {
    struct Ended {
        double fraction = 0;
        QString itemLine;
        QDateTime startedAt;
    };
    quint64 completedItems = 0;
    QString detail;
    QString currentItem;
    std::optional<Ended> ended;
};

// The jobs of one main window: each shows as a status task that follows its
// progress and ends with the job's last word; a job is cancelled when its
// window goes.
class PLMWindowJobs
{
public:
    virtual ~PLMWindowJobs() = default;

    // Shows `job` from now on, with `title` until its first report, and
    // starts it; the task list describes it by `description`, else by the
    // title.
    virtual void start(PLMJob *job, const QString &title, const QString &description = {}) = 0;
    // The same with a progress window of its own, titled `windowTitle`,
    // showing `detail` until the first report and counting `totalItems`;
    // `type`, when given, is the task's type word in place of the job's.
    virtual void startWithProgressWindow(PLMJob *job, const QString &title, const QString &windowTitle,
                                         const QString &detail, quint64 totalItems, const QString &type = {})
        = 0;
    // Shows `item` in the progress window of the job `identifier`; nothing
    // once that window is gone.
    virtual void showProgressWindowItem(const QString &identifier, const PLMJobWindowItem &item) = 0;
    // Starts `job`, which shows no task of its own (its carriers do); its
    // questions are asked on the window.
    virtual void follow(PLMJob *job) = 0;
    virtual qsizetype runningJobCount() const = 0;
};

// What a feature sees of the main window it works in: the panes, the status
// line and errors, utility windows, running commands, the window's jobs, the
// enabled state of commands, and the services other features offer. A
// feature registers its commands once (PLMCommandRegistrar) and gets the host
// with every run; it never sees the window's own classes. Main thread only.
class PLMWindowHost
{
public:
    // The window's top-level widget, over which sheets open.
    virtual QWidget *window() const = 0;
    // The window as an object: the parent of a feature's per-window objects
    // and the guard of its connections.
    virtual QObject *hostObject() = 0;

    // The panes. The target pane is the one that is not active.
    virtual PLMPane *activePane() const = 0;
    virtual PLMPane *leftPane() const = 0;
    virtual PLMPane *rightPane() const = 0;
    virtual PLMPane *targetPane() const = 0;
    virtual void setActivePane(PLMPane *pane) = 0;

    // An error as a sheet on the window.
    virtual void showError(const PLMErrorValue &error) = 0;
    // A feature's sheet just closed: the key that closed it must not open
    // the selection too, so Open waits a moment.
    virtual void suppressOpenCommandsBriefly() = 0;
    // The status line, flashed to draw the eye.
    virtual void setStatusMessage(const QString &message) = 0;
    // The status line without the flash: what a run says while it goes on.
    virtual void showProgressMessage(const QString &message) = 0;
    // Keeps a tool window until it closes; shows, centres and activates it.
    virtual void keepUtilityWindow(PLMWindowController *controller) = 0;

    // Runs a command of the registry; `event` is the key that asked, `value`
    // the menu item's own.
    virtual void handleCommand(PLMCommand command, QKeyEvent *event = nullptr, const QVariant &value = {}) = 0;
    // Whether a command can run now, its check mark and title, from one
    // snapshot of the window.
    virtual PLMMenuItemValidation validateCommand(PLMCommand command, const QVariant &value = {}) const = 0;

    // The window's jobs (status tasks).
    virtual PLMWindowJobs &jobs() = 0;

    // A service of this window (a small interface a feature or the window
    // offers), or null when none offers it.
    template<typename Service>
    Service *service() const
    {
        return static_cast<Service *>(findService(typeid(Service)));
    }
    // Offers `service` to the window's features until the window goes.
    template<typename Service>
    void offerService(Service &service)
    {
        addService(typeid(Service), &service);
    }

protected:
    virtual ~PLMWindowHost() = default;
    virtual void *findService(std::type_index type) const = 0;
    virtual void addService(std::type_index type, void *service) = 0;
};

// A window host that may go: false once its window is gone, for answers that
// come back later.
class PLMWindowHostPointer
{
public:
    explicit PLMWindowHostPointer(PLMWindowHost &host) : m_object(host.hostObject()), m_host(&host) { }

    explicit operator bool() const { return !m_object.isNull(); }
    PLMWindowHost &operator*() const { return *m_host; }
    PLMWindowHost *operator->() const { return m_host; }

private:
    QPointer<QObject> m_object;
    PLMWindowHost *m_host;
};
