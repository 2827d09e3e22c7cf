// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// The progress window of a conversion or extraction run: a counter label, a
// bar from 0 to the number of items and a read-only log. Each run opens its
// own (an earlier one stays open); the window deletes itself when closed, so
// holders keep it in a QPointer. Main thread only.
class PLMConversionProgressWindow final : public QWidget
{
    Q_OBJECT

public:
    // Opens a new window for `count` items, titled "Converting", centred over
    // `over` when given, and brings it to the front.
    static PLMConversionProgressWindow *showConversionProgressForCount(quint64 count, QWidget *over = nullptr);

    // The latest progress window opened over `mainWindow` while it is open,
    // else none. A compression opens no window of its own: its tool's lines
    // go to this one, and nowhere when there is none.
    static PLMConversionProgressWindow *currentForWindow(QWidget *mainWindow);

    // Appends one line at the end of the log and scrolls there; an empty
    // line does nothing. The text already there is never set again, so a
    // long log costs only its new line.
    void appendConversionLogLine(const QString &line);

    void setCounterText(const QString &text);
    void setProgressValue(quint64 value);

    QLabel *counterLabel() const { return m_counter; }
    QProgressBar *progressBar() const { return m_bar; }
    QPlainTextEdit *logView() const { return m_log; }

private:
    explicit PLMConversionProgressWindow(quint64 count);

    QLabel *m_counter = nullptr;
    QProgressBar *m_bar = nullptr;
    QPlainTextEdit *m_log = nullptr;
};
