// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMConversionProgressWindow.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <limits>

namespace {

// Shows the progress of a run in a window of its own and lets other code find the latest one
// again. Opening a window over a main window records it in a small holder object parented to that
// main window's top level, and the lookup goes through the same holder. The caller then drives the
// counter, the bar and the log separately, since none of them updates another.
constexpr char kCurrentWindowHolder[] = "plmCurrentConversionWindow";

// Kept on the main window: its latest progress window.
class CurrentWindowHolder final : public QObject
{
public:
    explicit CurrentWindowHolder(QWidget *mainWindow) : QObject(mainWindow)
    {
        setObjectName(QLatin1String(kCurrentWindowHolder));
    }
    QPointer<PLMConversionProgressWindow> window;
};

CurrentWindowHolder *holderOf(QWidget *mainWindow, bool create)
{
    if (mainWindow == nullptr) {
        return nullptr;
    }
    // Any widget inside a main window leads to the same top level, and so to the same holder.
    QWidget *top = mainWindow->window();
    // The holder has no Q_OBJECT, so it is found as a plain QObject by name and cast; no other
    // direct child may take that name.
    auto *holder = static_cast<CurrentWindowHolder *>(
        top->findChild<QObject *>(QLatin1String(kCurrentWindowHolder), Qt::FindDirectChildrenOnly));
    if (holder == nullptr && create) {
        holder = new CurrentWindowHolder(top);
    }
    return holder;
}

// QProgressBar counts in int.
int barValue(quint64 value)
{
    // 3,000,000,000 becomes 2,147,483,647 instead of turning negative.
    return int(std::min<quint64>(value, quint64(std::numeric_limits<int>::max())));
}

} // namespace

PLMConversionProgressWindow::PLMConversionProgressWindow(quint64 count) : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Converting"));
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    stack->setContentsMargins(18, 18, 18, 18);
    m_counter = new QLabel(QStringLiteral("0 of %1 converted").arg(count));
    m_bar = new QProgressBar;
    // A count of 0 gives the range 0 to 0, which Qt shows as a busy bar.
    m_bar->setRange(0, barValue(count));
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setFixedHeight(78);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    mono.setWeight(QFont::Normal);
    m_log->setFont(mono);
    stack->addWidget(m_counter);
    stack->addWidget(m_bar);
    stack->addWidget(m_log);
    resize(560, 190);
}

PLMConversionProgressWindow *PLMConversionProgressWindow::showConversionProgressForCount(quint64 count, QWidget *over)
{
    auto *window = new PLMConversionProgressWindow(count);
    if (over != nullptr) {
        const QRect frame = over->window()->frameGeometry();
        window->move(frame.center() - QPoint(window->width() / 2, window->height() / 2));
        // A later run replaces the earlier entry even while that window is still open.
        holderOf(over, true)->window = window;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

PLMConversionProgressWindow *PLMConversionProgressWindow::currentForWindow(QWidget *mainWindow)
{
    CurrentWindowHolder *holder = holderOf(mainWindow, false);
    return holder ? holder->window.data() : nullptr;
}

void PLMConversionProgressWindow::appendConversionLogLine(const QString &line)
{
    if (line.isEmpty()) {
        return;
    }
    QTextCursor end(m_log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(line + QLatin1Char('\n'));
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void PLMConversionProgressWindow::setCounterText(const QString &text)
{
    m_counter->setText(text);
}

void PLMConversionProgressWindow::setProgressValue(quint64 value)
{
    // QProgressBar ignores a value above its range, so a value past the end is cut to the maximum
    // and fills the bar.
    m_bar->setValue(std::min(barValue(value), m_bar->maximum()));
}
