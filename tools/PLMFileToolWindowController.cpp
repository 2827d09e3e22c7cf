// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMFileToolWindowController.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMFeatureTheme.h"

#include <QColor>
#include <QEvent>
#include <QFontDatabase>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace {

// Progress a person can follow; more only costs the GUI thread.
constexpr int kProgressPerSecond = 30;

} // namespace

// Gives the file tools' windows one frame for look, jobs and closing. A job's closures share a
// small state object with the window, made of a generation counter and a cancel flag; the worker
// polls it, and what it delivers is tested against it again on the main queue before it runs.
// Starting a job, closing the window and destroying the controller each advance the counter, which
// cuts off the older jobs. Blocks that touch the controller pass through the lifetime guard, which
// the destructor ends first.
PLMFileToolWindowController::PLMFileToolWindowController(const QString &title, QSize size, QSize minimumSize,
                                                         QObject *parent)
    : PLMWindowController(new QWidget, parent), m_progress(std::make_shared<PLMThrottle>(kProgressPerSecond))
{
    QWidget *w = window();
    w->setWindowTitle(title);
    w->resize(size);
    if (minimumSize.isEmpty()) {
        w->setFixedSize(size);
    } else {
        w->setMinimumSize(minimumSize);
    }
    // The block touches the window, so it is asked for on the main queue and guarded against a
    // controller that is already gone.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) { applyTheme(); }));
}

PLMFileToolWindowController::~PLMFileToolWindowController()
{
    // Ended before anything else, so that blocks still waiting on the main queue no longer reach
    // this object.
    m_lifetime.end();
    // A job still running stops at its next test.
    m_state->cancelRequested.store(true);
    // Workers hold the state through their own shared pointers, so this reaches them even after
    // the controller is gone.
    m_state->generation.fetch_add(1);
    m_progress->cancel();
}

void PLMFileToolWindowController::applyTheme()
{
    PLMApplySystemWindowAppearance(window());
}

PLMFileToolJob PLMFileToolWindowController::startJob()
{
    // fetch_add returns the old value: with the counter at 4 it becomes 5, and this job carries 5.
    const quint64 generation = m_state->generation.fetch_add(1) + 1;
    // Cleared only after the counter has moved: an older job that finds the flag down again then
    // finds a foreign generation and still stops.
    m_state->cancelRequested.store(false);
    m_progress->cancel();
    PLMFileToolJob job;
    job.generation = generation;
    // Captures the state and the number by value, not the controller, so a worker can ask at any
    // time.
    job.isCancelled = [state = m_state, generation] {
        return state->cancelRequested.load() || state->generation.load() != generation;
    };
    // Made here, on the main thread: the guard holds the lifetime's shared
    // state, never the window, so a worker may call it after the window died.
    auto current = m_lifetime.guard([state = m_state, generation](const PLMFileToolBlock &block) {
        // Tests the generation but not the flag. After a cancel the same job can still show its
        // outcome, while a close or a newer job silences it.
        if (state->generation.load() == generation) {
            block();
        }
    });
    job.deliver = [current, throttle = std::weak_ptr<PLMThrottle>(m_progress)](PLMFileToolBlock block) {
        PLMDispatch::async([current, throttle, block = std::move(block)]() mutable {
            // Older progress must not paint over a result.
            if (const std::shared_ptr<PLMThrottle> progress = throttle.lock()) {
                // Runs on the main queue just before the result, so progress scheduled up to that
                // moment is dropped too.
                progress->cancel();
            }
            current(block);
        });
    };
    // This closure owns a share of the throttle, so a worker can still call it after the
    // controller has gone.
    job.progress = [current, throttle = m_progress](PLMFileToolBlock block) {
        throttle->schedule([current, block = std::move(block)]() mutable { current(block); });
    };
    return job;
}

PLMFileToolDelivery PLMFileToolWindowController::windowDelivery()
{
    auto open = m_lifetime.guard([this](const PLMFileToolBlock &block) {
        // Asked when the block runs, not when it is posted, so a window closed in between gets
        // nothing.
        if (!m_closed) {
            block();
        }
    });
    return [open](PLMFileToolBlock block) {
        PLMDispatch::async([open, block = std::move(block)]() mutable { open(block); });
    };
}

void PLMFileToolWindowController::runInBackground(PLMBlock work)
{
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async(std::move(work));
}

bool PLMFileToolWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A second Close event before the next Show is passed over, so windowClosed is emitted once
    // for each closing.
    if (watched == window() && event->type() == QEvent::Close && !m_closed) {
        m_closed = true;
        requestCancel();
        // The flag alone would not do, since the next startJob clears it; the advanced counter
        // keeps the old job stopped.
        m_state->generation.fetch_add(1);
        m_progress->cancel();
        windowWillClose();
        Q_EMIT windowClosed();
    } else if (watched == window() && event->type() == QEvent::Show) {
        // A window shown again takes deliveries from windowDelivery() and handles its next close
        // in full.
        m_closed = false;
    }
    return PLMWindowController::eventFilter(watched, event);
}

QColor PLMFileToolRedColor()
{
    return QColor(255, 59, 48);
}

QColor PLMFileToolOrangeColor()
{
    return QColor(255, 149, 0);
}

QColor PLMFileToolGreenColor()
{
    return QColor(52, 199, 89);
}

QFont PLMFileToolMonospacedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    return font;
}

QString PLMFileToolPluralSuffix(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString PLMFileToolDisplayName(const QUrl &url)
{
    // Local names are decoded from their bytes as UTF-8; bytes that are not valid UTF-8 show as
    // replacement characters.
    QString name = url.isLocalFile() ? QString::fromUtf8(PLMLocalFileNameBytes(url)) : url.fileName();
    name.replace(u'\n', QChar(0x240A));
    name.replace(u'\r', QChar(0x240D));
    return name;
}

void PLMFileToolInstallButtonKeys(QWidget *window, QPushButton *button, QPushButton *cancel)
{
    const auto bind = [window](QPushButton *target, const QList<QKeySequence> &keys) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, window);
            shortcut->setContext(Qt::WindowShortcut);
            // The button is the context object, so the connection goes when the button does and
            // the captured pointer is not used after that.
            QObject::connect(shortcut, &QShortcut::activated, target, [target] {
                // click() would also press a hidden button, hence the test for visibility.
                if (target->isEnabled() && target->isVisible()) {
                    target->click();
                }
            });
        }
    };
    if (button) {
        button->setDefault(true);
        bind(button, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    }
    // Escape cancels a running job; with nothing to cancel it closes the
    // window, as the close box does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    // This connection lives as long as the window, which may outlast the button; the QPointer then
    // reads as null and Escape closes the window.
    QObject::connect(escape, &QShortcut::activated, window, [window, cancel = QPointer<QPushButton>(cancel)] {
        if (cancel && cancel->isEnabled() && cancel->isVisible()) {
            cancel->click();
        } else {
            // close() sends the Close event that eventFilter() turns into the cancellation of the
            // job.
            window->close();
        }
    });
}
